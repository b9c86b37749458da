/*
 * Tests the base form and frame framework: frame creation and arrangement, the reload broadcast,
 * language reload on refresh, posted and sent messages, error routing, modal execution, window
 * restore and worker-thread messages. TCountingForm and TCountingFrame count refreshes and record
 * the messages they get, so each test can check what reached which view and in what order. Forms
 * are created with new and never deleted here, because the fixture's TearDown deletes every
 * top-level form still open.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/KDError.h"
#include "foundation/LanguageTables.h"
#include "gui/BroadcastReload.h"
#include "gui/GuiTestSupport.h"
#include "gui/KDBaseForm.h"
#include "gui/KDBaseFrame.h"
#include "gui/KDDeviceFrame.h"
#include "gui/MainThreadWake.h"
#include "gui/Messages.h"
#include "monitor/KDLongThreadExt.h"

namespace kd {

// Test views that count their refreshes and remember what they saw.
class TCountingForm : public TKDBaseForm {
 public:
  using TKDBaseForm::TKDBaseForm;
  // The caption is read after the base refresh, so it reflects the language file that refresh has
  // just opened.
  void UpdateView() override {
    TKDBaseForm::UpdateView();
    ++Refreshes;
    Caption = LangString(*Language, "HIDE FORM", "LNG_CLOSE");
    // The throw comes after the count, so a failed refresh still counts; across one failed and one
    // good refresh the count reaches 2.
    if (FailOnRefresh) throw EKDError("Device list lock error, wait time limit exceeded");
  }
  // Records every message in order of arrival and reports each one handled except
  // WM_SHOW_FEATURES. The thread-error payload must hold a std::string, or any_cast throws.
  bool HandleMessage(TKDMessageEvent& message) override {
    Received.push_back(message.Message());
    Names.push_back(message.DeviceName.toStdString());
    if (message.Message() == WM_THREAD_ERROR) {
      ErrorText = std::any_cast<std::string>(message.Payload);
    }
    return message.Message() != WM_SHOW_FEATURES;
  }
  int Refreshes = 0;
  bool FailOnRefresh = false;
  std::string Caption;
  std::vector<uint32_t> Received;
  std::vector<std::string> Names;
  std::string ErrorText;
};

class TCountingFrame : public TKDDeviceFrame {
 public:
  // With fill set, the frame follows its parent's size; without it, the frame keeps the design
  // size.
  TCountingFrame(QWidget* owner, std::string name, bool fill = false)
      : TKDDeviceFrame(owner, std::move(name)) {
    FillParent = fill;
  }
  void UpdateView() override {
    TKDDeviceFrame::UpdateView();
    ++Refreshes;
  }
  // Records the frame's visibility and parent at the moment it is arranged. This shows that frames
  // are arranged while still hidden and already placed under their parent.
  void ArrangeControls() override {
    VisibleWhileArranged = isVisible();
    ParentWhileArranged = parentWidget();
  }
  int Refreshes = 0;
  // Starts true, so a frame that is never arranged fails the check that it was hidden.
  bool VisibleWhileArranged = true;
  QWidget* ParentWhileArranged = nullptr;
};

namespace {

using guitest::ProcessEventsUntil;
using guitest::ProcessPendingEvents;

class Framework : public guitest::TGuiTest {};

// Two frames of one class for the same device under one owner must still get different object
// names.
TEST_F(Framework, FramesOfOneClassUnderOneOwnerGetDistinctNamesAndShowOnlyOnceArranged) {
  auto* form = new TCountingForm();
  form->resize(400, 300);
  form->show();
  auto* panel = new QWidget(form);
  panel->resize(200, 150);
  panel->show();
  auto* first = TKDDeviceFrame::CreateForDevice<TCountingFrame>(panel, "WDC WD10 123", form, true);
  auto* second = TKDDeviceFrame::CreateForDevice<TCountingFrame>(panel, "WDC WD10 123", form);

  EXPECT_NE(first->objectName(), second->objectName());
  EXPECT_TRUE(first->objectName().startsWith("CountingFrame"));
  EXPECT_EQ(first->DeviceName, "WDC WD10 123");
  for (TCountingFrame* frame : {first, second}) {
    EXPECT_FALSE(frame->VisibleWhileArranged);
    EXPECT_EQ(frame->ParentWhileArranged, panel);
    EXPECT_TRUE(frame->isVisible());
  }
  // A frame that fills its parent follows the parent's size.
  EXPECT_EQ(first->size(), QSize(200, 150));
  EXPECT_EQ(second->size(), QSize(TKDBaseFrame::DesignWidth, TKDBaseFrame::DesignHeight));
  panel->resize(260, 180);
  EXPECT_EQ(first->size(), QSize(260, 180));
}

// The closed form is expected to be deleted once events are processed, so a QPointer is used to
// observe it turning null.
TEST_F(Framework, BroadcastIsQueuedAndReachesWindowsAndNestedFramesButNotClosedWindows) {
  auto* form = new TCountingForm();
  auto* page = TKDBaseFrame::CreateInParent<TCountingFrame>(form, form, std::string("A"));
  // A frame inside a plain widget inside a frame (a device bar item inside the bar).
  auto* plain = new QWidget(page);
  auto* nested = TKDBaseFrame::CreateInParent<TCountingFrame>(plain, page, std::string("B"));
  auto* owned = new TCountingForm(form);  // a window that belongs to another window
  QPointer<TCountingForm> closed = new TCountingForm();
  closed->show();
  closed->close();

  BroadcastReload();
  // Posted, not delivered synchronously.
  EXPECT_EQ(form->Refreshes, 0);
  EXPECT_EQ(nested->Refreshes, 0);
  ProcessPendingEvents();
  EXPECT_EQ(form->Refreshes, 1);
  EXPECT_EQ(page->Refreshes, 1);
  EXPECT_EQ(nested->Refreshes, 1);
  EXPECT_EQ(owned->Refreshes, 1);  // reached once, although it is both a window and a child
  EXPECT_TRUE(closed.isNull());
}

TEST_F(Framework, RefreshReopensTheLanguageFileSoALanguageChangeShowsAtOnce) {
  const auto english = Folder / "Language/English/English.lng";
  const auto russian = Folder / "Language/Russian/Russian.lng";
  guitest::WriteText(english, "[HIDE FORM]\nLNG_CLOSE=Close\n");
  guitest::WriteText(russian, "[HIDE FORM]\nLNG_CLOSE=Закрыть\n");
  auto* form = new TCountingForm();
  form->UpdateView();
  EXPECT_EQ(form->Caption, "Close");

  guitest::WriteText(Folder / "Keldor.ini",
                     "[LANGUAGE SETTINGS]\nLANG_FILE_PATH=" + russian.string() + "\n");
  BroadcastReload();
  ProcessPendingEvents();
  EXPECT_EQ(form->Caption, "Закрыть");

  std::filesystem::remove(russian);  // a missing file reads every text as "Error"
  BroadcastReload();
  ProcessPendingEvents();
  EXPECT_EQ(form->Caption, "Error");
}

TEST_F(Framework, PostedMessagesWaitForTheLoopAndSentOnesArriveAtOnce) {
  auto* form = new TCountingForm();
  PostKDMessage(form, WM_SHOW_SMART, "ST3000 Z1F");
  EXPECT_TRUE(form->Received.empty());
  EXPECT_TRUE(SendKDMessage(form, WM_SHOW_OVERVIEW, "WDC WD10 123"));
  EXPECT_EQ(form->Received, std::vector<uint32_t>{WM_SHOW_OVERVIEW});
  ProcessPendingEvents();
  EXPECT_EQ(form->Received, (std::vector<uint32_t>{WM_SHOW_OVERVIEW, WM_SHOW_SMART}));
  EXPECT_EQ(form->Names, (std::vector<std::string>{"WDC WD10 123", "ST3000 Z1F"}));
  // A message the view does not handle is reported as not handled.
  EXPECT_FALSE(SendKDMessage(form, WM_SHOW_FEATURES));
  // Event numbers follow the message table.
  EXPECT_EQ(MessageEventType(WM_REFRESH_VIEWS), QEvent::User + 0x401);
}

// An exception thrown by a refresh is caught and passed to the error display, which the fixture
// captures in Errors. The form then refreshes normally on the next message.
TEST_F(Framework, AnErrorDuringARefreshGoesToTheErrorDisplayAndTheViewStaysUsable) {
  auto* form = new TCountingForm();
  form->FailOnRefresh = true;
  PostKDMessage(form, WM_REFRESH_VIEWS);
  ProcessPendingEvents();
  EXPECT_EQ(Errors, std::vector<std::string>{"Device list lock error, wait time limit exceeded"});
  form->FailOnRefresh = false;
  PostKDMessage(form, WM_REFRESH_VIEWS);
  ProcessPendingEvents();
  EXPECT_EQ(form->Refreshes, 2);
}

// The zero-delay timer sets modal result 2 as soon as ExecuteModal's loop starts. The destructor's
// flag shows that ExecuteModal deletes the form afterwards.
class TDestructionFlagForm : public TCountingForm {
 public:
  TDestructionFlagForm(QWidget* owner, bool* destroyed)
      : TCountingForm(owner), Destroyed(destroyed) {
    QTimer::singleShot(0, this, [this] { SetModalResult(2); });
  }
  ~TDestructionFlagForm() override { *Destroyed = true; }
  bool* Destroyed;
};

TEST_F(Framework, ExecuteModalShowsTheWindowUntilItHasAResultAndFreesIt) {
  bool destroyed = false;
  TKDBaseForm::ExecuteModal<TDestructionFlagForm>(nullptr, &destroyed);
  EXPECT_TRUE(destroyed);
}

TEST_F(Framework, RestoreAndActivateBringsBackAMinimisedWindow) {
  auto* form = new TCountingForm();
  form->showMinimized();
  // The minimised state may appear only after events are handled, so the test waits for it, for at
  // most 10 s.
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->isMinimized(); }));
  RestoreAndActivate(form);
  EXPECT_FALSE(form->isMinimized());
  EXPECT_TRUE(form->isVisible());
}

// A run that fails, reported to a window through the Qt event loop.
class TFailingRun : public TKDLongThreadExt {
 public:
  using TKDLongThreadExt::TKDLongThreadExt;
  // Waits for the run in the destructor, so leaving the test's scope ends the thread before the
  // object goes away.
  ~TFailingRun() override { StopAndWait(); }

 protected:
  void Run() override { throw EKDError("Read error"); }
};

// The wake hook is installed before the thread starts and removed only after it is destroyed. The
// worker's three messages reach the form only through the event loop, with the error arriving
// after the stop.
TEST_F(Framework, AWindowHearsItsWorkerThroughTheEventLoop) {
  InstallMainThreadWake();
  auto* form = new TCountingForm();
  {
    TFailingRun thread(form);
    thread.Start();
    thread.StartThread();
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Received.size() == 3; }));
  }
  RemoveMainThreadWake();
  EXPECT_EQ(form->Received,
            (std::vector<uint32_t>{WM_THREAD_STARTED, WM_THREAD_STOPPED, WM_THREAD_ERROR}));
  EXPECT_EQ(form->ErrorText, "Read error");
}

}  // namespace
}  // namespace kd
