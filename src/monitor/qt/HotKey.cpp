#include "monitor/qt/HotKey.h"

#include <dlfcn.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

#include <cstdlib>
#include <cstring>

#include "gui/Messages.h"

namespace kd {
namespace {

constexpr uint32_t kKeysymF12 = 0xFFC9;
constexpr uint16_t kModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// Caps Lock and Num Lock must not stop the key: grab it with each combination of them.
constexpr uint16_t kIgnoredModifiers[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                          XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// The few xcb calls needed, taken from the xcb library that the X11 platform plugin has already
// loaded; without it (another platform) there is no global grab.
struct TXcb {
  decltype(&xcb_get_setup) GetSetup;
  decltype(&xcb_setup_roots_iterator) RootsIterator;
  decltype(&xcb_get_keyboard_mapping) GetKeyboardMapping;
  decltype(&xcb_get_keyboard_mapping_reply) GetKeyboardMappingReply;
  decltype(&xcb_get_keyboard_mapping_keysyms) KeyboardMappingKeysyms;
  decltype(&xcb_grab_key_checked) GrabKeyChecked;
  decltype(&xcb_ungrab_key) UngrabKey;
  decltype(&xcb_request_check) RequestCheck;
  decltype(&xcb_flush) Flush;
  decltype(&xcb_get_modifier_mapping) GetModifierMapping;
  decltype(&xcb_get_modifier_mapping_reply) GetModifierMappingReply;
  decltype(&xcb_get_modifier_mapping_keycodes) ModifierMappingKeycodes;
  decltype(&xcb_query_extension) QueryExtension;
  decltype(&xcb_query_extension_reply) QueryExtensionReply;
  decltype(&xcb_send_request) SendRequest;

  static const TXcb* Get() {
    static const TXcb xcb = [] {
      TXcb x{};
      void* lib = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
      if (!lib) return x;
      x.GetSetup = reinterpret_cast<decltype(x.GetSetup)>(::dlsym(lib, "xcb_get_setup"));
      x.RootsIterator =
          reinterpret_cast<decltype(x.RootsIterator)>(::dlsym(lib, "xcb_setup_roots_iterator"));
      x.GetKeyboardMapping = reinterpret_cast<decltype(x.GetKeyboardMapping)>(
          ::dlsym(lib, "xcb_get_keyboard_mapping"));
      x.GetKeyboardMappingReply = reinterpret_cast<decltype(x.GetKeyboardMappingReply)>(
          ::dlsym(lib, "xcb_get_keyboard_mapping_reply"));
      x.KeyboardMappingKeysyms = reinterpret_cast<decltype(x.KeyboardMappingKeysyms)>(
          ::dlsym(lib, "xcb_get_keyboard_mapping_keysyms"));
      x.GrabKeyChecked =
          reinterpret_cast<decltype(x.GrabKeyChecked)>(::dlsym(lib, "xcb_grab_key_checked"));
      x.UngrabKey = reinterpret_cast<decltype(x.UngrabKey)>(::dlsym(lib, "xcb_ungrab_key"));
      x.RequestCheck =
          reinterpret_cast<decltype(x.RequestCheck)>(::dlsym(lib, "xcb_request_check"));
      x.Flush = reinterpret_cast<decltype(x.Flush)>(::dlsym(lib, "xcb_flush"));
      x.GetModifierMapping = reinterpret_cast<decltype(x.GetModifierMapping)>(
          ::dlsym(lib, "xcb_get_modifier_mapping"));
      x.GetModifierMappingReply = reinterpret_cast<decltype(x.GetModifierMappingReply)>(
          ::dlsym(lib, "xcb_get_modifier_mapping_reply"));
      x.ModifierMappingKeycodes = reinterpret_cast<decltype(x.ModifierMappingKeycodes)>(
          ::dlsym(lib, "xcb_get_modifier_mapping_keycodes"));
      x.QueryExtension =
          reinterpret_cast<decltype(x.QueryExtension)>(::dlsym(lib, "xcb_query_extension"));
      x.QueryExtensionReply = reinterpret_cast<decltype(x.QueryExtensionReply)>(
          ::dlsym(lib, "xcb_query_extension_reply"));
      x.SendRequest = reinterpret_cast<decltype(x.SendRequest)>(::dlsym(lib, "xcb_send_request"));
      return x;
    }();
    const bool complete = xcb.GetSetup && xcb.RootsIterator && xcb.GetKeyboardMapping &&
                          xcb.GetKeyboardMappingReply && xcb.KeyboardMappingKeysyms &&
                          xcb.GrabKeyChecked && xcb.UngrabKey && xcb.RequestCheck && xcb.Flush &&
                          xcb.GetModifierMapping && xcb.GetModifierMappingReply &&
                          xcb.ModifierMappingKeycodes && xcb.QueryExtension &&
                          xcb.QueryExtensionReply && xcb.SendRequest;
    return complete ? &xcb : nullptr;
  }
};

xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootWindow(const TXcb& xcb, xcb_connection_t* connection) {
  return xcb.RootsIterator(xcb.GetSetup(connection)).data->root;
}

// The key code that carries F12 on this keyboard, or 0.
xcb_keycode_t KeyCodeOf(const TXcb& xcb, xcb_connection_t* connection, uint32_t keysym) {
  const xcb_setup_t* setup = xcb.GetSetup(connection);
  const int first = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* reply = xcb.GetKeyboardMappingReply(
      connection,
      xcb.GetKeyboardMapping(connection, static_cast<xcb_keycode_t>(first),
                             static_cast<uint8_t>(count)),
      nullptr);
  if (!reply) return 0;
  const xcb_keysym_t* keysyms = xcb.KeyboardMappingKeysyms(reply);
  const int perKey = reply->keysyms_per_keycode;
  xcb_keycode_t found = 0;
  for (int k = 0; k < count && !found; ++k) {
    for (int j = 0; j < perKey; ++j) {
      if (keysyms[k * perKey + j] == keysym) {
        found = static_cast<xcb_keycode_t>(first + k);
        break;
      }
    }
  }
  std::free(reply);
  return found;
}

// The modifier bits of each key code, from the server's modifier map.
std::array<uint8_t, 256> ModifierBits(const TXcb& xcb, xcb_connection_t* connection) {
  std::array<uint8_t, 256> bits{};
  xcb_get_modifier_mapping_reply_t* reply =
      xcb.GetModifierMappingReply(connection, xcb.GetModifierMapping(connection), nullptr);
  if (!reply) return bits;
  const xcb_keycode_t* keycodes = xcb.ModifierMappingKeycodes(reply);
  const int perModifier = reply->keycodes_per_modifier;
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int j = 0; j < perModifier; ++j) {
      const xcb_keycode_t code = keycodes[modifier * perModifier + j];
      if (code) bits[code] |= static_cast<uint8_t>(1u << modifier);
    }
  }
  std::free(reply);
  return bits;
}

// The major opcode of the X Input extension, or 0 when the server lacks it.
uint8_t XInputOpcode(const TXcb& xcb, xcb_connection_t* connection) {
  static constexpr char kName[] = "XInputExtension";
  xcb_query_extension_reply_t* reply = xcb.QueryExtensionReply(
      connection, xcb.QueryExtension(connection, sizeof kName - 1, kName), nullptr);
  if (!reply) return 0;
  const uint8_t opcode = reply->present ? reply->major_opcode : 0;
  std::free(reply);
  return opcode;
}

// Asks for the raw key events of the master keyboards on the root window (XISelectEvents). Raw
// events reach every client that selected them, before the server's own keyboard actions and
// regardless of grabs, so a key that the keymap binds to a server action (the default X keymaps
// bind Ctrl+Alt+F1..F12 to switching virtual terminals, which swallows the key press) is still
// seen. The X Input library is not among the libraries the platform plugin loads, so the
// request is put together here.
// With `on` false the selection is withdrawn.
bool SelectRawKeyEvents(const TXcb& xcb, xcb_connection_t* connection, xcb_window_t root,
                        bool on) {
  constexpr uint8_t kXISelectEvents = 46;
  constexpr uint16_t kAllMasterDevices = 1;
  constexpr uint32_t kRawKeyPress = 13;
  constexpr uint32_t kRawKeyRelease = 14;
  static xcb_extension_t extension = {"XInputExtension", 0};
  struct {
    uint8_t MajorOpcode;
    uint8_t MinorOpcode;
    uint16_t Length;
    uint32_t Window;
    uint16_t MaskCount;
    uint16_t Pad;
  } request{};
  struct {
    uint16_t DeviceId;
    uint16_t MaskLength;  // in 4-byte units
    uint32_t Mask;
  } mask{kAllMasterDevices, 1, on ? (1u << kRawKeyPress) | (1u << kRawKeyRelease) : 0u};
  request.Window = root;
  request.MaskCount = 1;
  iovec parts[4] = {};
  parts[2] = {&request, sizeof request};
  parts[3] = {&mask, sizeof mask};
  xcb_protocol_request_t protocol = {2, &extension, kXISelectEvents, 1};
  const xcb_void_cookie_t cookie{
      xcb.SendRequest(connection, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
  xcb_generic_error_t* error = xcb.RequestCheck(connection, cookie);
  if (!error) return true;
  std::free(error);
  return false;
}

}  // namespace

THotKey::THotKey(std::function<void()> pressed, QObject* parent)
    : QObject(parent), Pressed(std::move(pressed)) {
  QCoreApplication::instance()->installEventFilter(this);
  Grab();
  if (Grabbed || RawKeys) QCoreApplication::instance()->installNativeEventFilter(this);
}

THotKey::~THotKey() {
  if (auto* app = QCoreApplication::instance()) {
    app->removeNativeEventFilter(this);
    app->removeEventFilter(this);
  }
  Ungrab();
}

void THotKey::Grab() {
  const TXcb* xcb = TXcb::Get();
  xcb_connection_t* connection = X11Connection();
  if (!xcb || !connection) return;
  KeyCode = KeyCodeOf(*xcb, connection, kKeysymF12);
  if (KeyCode == 0) return;
  const xcb_window_t root = RootWindow(*xcb, connection);
  bool refused = false;
  for (uint16_t ignored : kIgnoredModifiers) {
    xcb_generic_error_t* error = xcb->RequestCheck(
        connection, xcb->GrabKeyChecked(connection, 1, root, kModifiers | ignored,
                                        static_cast<xcb_keycode_t>(KeyCode), XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC));
    if (error) {
      refused = true;
      std::free(error);
    }
  }
  Grabbed = !refused;
  if (refused) Ungrab();
  // The grab alone is not enough: where the keymap gives the key a server action the press
  // never reaches a client. The raw events are the trigger wherever the server offers them.
  XInputOpcode_ = XInputOpcode(*xcb, connection);
  if (XInputOpcode_ && SelectRawKeyEvents(*xcb, connection, root, true)) {
    RawKeys = true;
    ModifierOf = ModifierBits(*xcb, connection);
  }
}

void THotKey::Ungrab() {
  const TXcb* xcb = TXcb::Get();
  xcb_connection_t* connection = KeyCode ? X11Connection() : nullptr;
  if (!xcb || !connection) return;
  const xcb_window_t root = RootWindow(*xcb, connection);
  for (uint16_t ignored : kIgnoredModifiers) {
    xcb->UngrabKey(connection, static_cast<xcb_keycode_t>(KeyCode), root, kModifiers | ignored);
  }
  if (RawKeys) SelectRawKeyEvents(*xcb, connection, root, false);
  RawKeys = false;
  xcb->Flush(connection);
  Grabbed = false;
}

bool THotKey::RawKeyEvent(const void* message) {
  // xXIRawEvent: evtype at byte 8, detail (the key code) at byte 16.
  const auto* bytes = static_cast<const uint8_t*>(message);
  if (bytes[1] != XInputOpcode_) return false;
  uint16_t type = 0;
  uint32_t detail = 0;
  std::memcpy(&type, bytes + 8, sizeof type);
  std::memcpy(&detail, bytes + 16, sizeof detail);
  constexpr uint16_t kRawKeyPress = 13;
  constexpr uint16_t kRawKeyRelease = 14;
  if ((type != kRawKeyPress && type != kRawKeyRelease) || detail > 255) return false;
  const bool press = type == kRawKeyPress;
  const bool wasHeld = HeldKeys.test(detail);
  HeldKeys.set(detail, press);
  if (!press || wasHeld || detail != KeyCode) return true;
  uint16_t held = 0;
  for (size_t code = 0; code < HeldKeys.size(); ++code) {
    if (HeldKeys.test(code)) held |= ModifierOf[code];
  }
  // Only Ctrl and Alt (and the lock keys) may be held.
  if ((held & kModifiers) == kModifiers && !(held & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4))) {
    Guarded(Pressed);
  }
  return true;
}

bool THotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if ((!Grabbed && !RawKeys) || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if (RawKeys && (event->response_type & 0x7F) == XCB_GE_GENERIC) return RawKeyEvent(message);
  if ((event->response_type & 0x7F) != XCB_KEY_PRESS) return false;
  const auto* key = static_cast<const xcb_key_press_event_t*>(message);
  if (key->detail != KeyCode || (key->state & kModifiers) != kModifiers) return false;
  // Only Ctrl and Alt (and the lock keys) may be held.
  if (key->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4)) return false;
  // With raw events the same press has been acted on already.
  if (!RawKeys) Guarded(Pressed);
  return true;
}

bool THotKey::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_F12 && modifiers == (Qt::ControlModifier | Qt::AltModifier) &&
        !key->isAutoRepeat()) {
      if (!RawKeys) Guarded(Pressed);
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kd
