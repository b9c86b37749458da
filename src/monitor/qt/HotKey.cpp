/*
 * Recognises Ctrl+Alt+F12 in two ways and calls the given handler for each press. An
 * application-wide Qt event filter catches the key in this program's own windows. On X11 the key
 * is also grabbed on the root window, and a native event filter turns the grabbed presses into
 * calls. The few xcb functions are looked up at run time in the already loaded libxcb; when they
 * or the X connection are missing, only the in-program filter works. The constructor grabs and
 * installs the filters, and the destructor removes them before releasing the grab.
 */
#include "monitor/qt/HotKey.h"

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

#include <cstdlib>

#include "gui/Messages.h"

namespace kd {
namespace {

constexpr uint32_t kKeysymF12 = 0xFFC9;
// Control plus Mod1, the modifier bit that Alt sets on common keymaps.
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

  // The table is built once, on the first call. RTLD_NOLOAD only finds a library that is already
  // loaded, so no xcb is loaded on other platforms. The handle is never closed.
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
      return x;
    }();
    // Either all nine functions are there or the caller gets nullptr, so callers need no further
    // null checks.
    const bool complete = xcb.GetSetup && xcb.RootsIterator && xcb.GetKeyboardMapping &&
                          xcb.GetKeyboardMappingReply && xcb.KeyboardMappingKeysyms &&
                          xcb.GrabKeyChecked && xcb.UngrabKey && xcb.RequestCheck && xcb.Flush;
    return complete ? &xcb : nullptr;
  }
};

xcb_connection_t* X11Connection() {
  // On a platform other than X11 the native interface is null, and so is the connection.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootWindow(const TXcb& xcb, xcb_connection_t* connection) {
  // Uses the root window of the first screen in the setup.
  return xcb.RootsIterator(xcb.GetSetup(connection)).data->root;
}

// The key code that carries F12 on this keyboard, or 0.
xcb_keycode_t KeyCodeOf(const TXcb& xcb, xcb_connection_t* connection, uint32_t keysym) {
  const xcb_setup_t* setup = xcb.GetSetup(connection);
  const int first = setup->min_keycode;
  // Asks for the mapping of every key code in one request; for example, min 8 and max 255 gives a
  // count of 248, which fits the uint8_t.
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* reply = xcb.GetKeyboardMappingReply(
      connection,
      xcb.GetKeyboardMapping(connection, static_cast<xcb_keycode_t>(first),
                             static_cast<uint8_t>(count)),
      nullptr);
  if (!reply) return 0;
  const xcb_keysym_t* keysyms = xcb.KeyboardMappingKeysyms(reply);
  // The keysyms come in rows of perKey per key code, and row k belongs to key code first + k. With
  // perKey 7, key code first + 2 takes indexes 14 to 20.
  const int perKey = reply->keysyms_per_keycode;
  xcb_keycode_t found = 0;
  // The first key code that carries the keysym in any column wins, and the outer loop stops there.
  for (int k = 0; k < count && !found; ++k) {
    for (int j = 0; j < perKey; ++j) {
      if (keysyms[k * perKey + j] == keysym) {
        found = static_cast<xcb_keycode_t>(first + k);
        break;
      }
    }
  }
  // xcb replies are allocated with malloc, so the caller frees them with free.
  std::free(reply);
  return found;
}

}  // namespace

THotKey::THotKey(std::function<void()> pressed, QObject* parent)
    : QObject(parent), Pressed(std::move(pressed)) {
  // The Qt filter goes in whatever happens to the grab, so the key works in this program's windows
  // even without X. The native filter is installed only once a grab is in place.
  QCoreApplication::instance()->installEventFilter(this);
  Grab();
  if (Grabbed) QCoreApplication::instance()->installNativeEventFilter(this);
}

// The application may already be gone when this runs; then there are no filters left to remove.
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
  // One checked grab for each lock combination. For example, with Caps Lock on the press arrives
  // as Control|Mod1|Lock. Each RequestCheck waits for the server, so a grab that the server
  // refuses shows up here as an error.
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
  // A partial grab is undone completely. KeyCode is still set, so Ungrab releases all four
  // combinations.
  if (refused) Ungrab();
}

void THotKey::Ungrab() {
  const TXcb* xcb = TXcb::Get();
  // KeyCode 0 means Grab found no F12 key, so there is nothing to release.
  xcb_connection_t* connection = KeyCode ? X11Connection() : nullptr;
  if (!xcb || !connection) return;
  const xcb_window_t root = RootWindow(*xcb, connection);
  for (uint16_t ignored : kIgnoredModifiers) {
    xcb->UngrabKey(connection, static_cast<xcb_keycode_t>(KeyCode), root, kModifiers | ignored);
  }
  // Ungrab requests are unchecked and only queued, so the flush sends them now.
  xcb->Flush(connection);
  Grabbed = false;
}

bool THotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  // Gets every xcb event of the application; other event types pass through untouched.
  if (!Grabbed || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks an event sent by another client, and it is masked off so that such presses
  // count too.
  if ((event->response_type & 0x7F) != XCB_KEY_PRESS) return false;
  const auto* key = static_cast<const xcb_key_press_event_t*>(message);
  // Both Control and Mod1 must be set; lock bits in the state are allowed.
  if (key->detail != KeyCode || (key->state & kModifiers) != kModifiers) return false;
  // Only Ctrl and Alt (and the lock keys) may be held.
  if (key->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4)) return false;
  // Returning true keeps Qt from delivering the press any further.
  Guarded(Pressed);
  return true;
}

bool THotKey::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is dropped, and the modifiers must be exactly Ctrl and Alt, so
    // Shift+Ctrl+Alt+F12 does not count. Auto-repeats are skipped, so holding the key down toggles
    // only once.
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_F12 && modifiers == (Qt::ControlModifier | Qt::AltModifier) &&
        !key->isAutoRepeat()) {
      Guarded(Pressed);
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kd
