// The run button, the cancel command and the window's destruction, against
// the worker: as a table of states and answers where one call decides, and
// as whole modal runs with a worker where threads meet.

#include <gtest/gtest.h>

#include <atomic>

#include "host/host_services.h"
#include "engine/run_state.h"
#include "engine/update_run.h"
#include "host/win32_constants.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/scripted_window_services.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/fake_window_layer.h"
#include "tests/ui/recording_host.h"
#include "tests/ui/ui_test_support.h"
#include "ui/dialog_texts.h"
#include "ui/dialog_window_services.h"
#include "ui/update_app.h"
#include "ui/update_dialog.h"
#include "ui/window_messages.h"

namespace mirelune::testing {
namespace {

namespace msg = ui::msg;

// The texts as the user must see them, spelled out here on purpose.
constexpr char kRunConfirm[] = "ファイルを更新します。よろしいですか？";
constexpr char kRunConfirmCaption[] = "アップデート確認";
constexpr char kStopConfirm[] =
    "アップデートを中止してよろしいですか？\n（一部のみアップデートされた状態だと不具合が出る可能性があります）";
constexpr char kStopConfirmCaption[] = "アップデート処理の中止";
constexpr char kDone[] = "ファイル更新処理が終了しました";
constexpr char kUserStop[] = "ユーザーにより更新処理を中止しました。";
constexpr char kSourceMissing[] = "更新用ファイルが見つかりませんでした。更新処理を中止します。";

// Polls with a zero timeout, so it returns at once. It asks the native host directly and so stays
// out of the gate and the counters of RecordingHost.
bool Signalled(HostHandle event) {
  return NativeHost().WaitForSingleObject(event, 0) == win32::kWaitObject0;
}

// Puts the recording host, the fake window layer and the real DialogWindowServices in place for
// one test. The run state is global, so it is reset on both sides of each test; otherwise a stop
// flag or event left by one test would decide the next.
class RunControlTest : public ::testing::Test {
 protected:
  RunControlTest()
      : host_(NativeHost()), scopedHost_(host_), scopedLayer_(layer_), scopedWindows_(services_) {
    ResetRunState();
  }
  // The body of a destructor runs before the members go, so the run state is reset while the host,
  // layer and window services of this fixture are still installed.
  ~RunControlTest() override { ResetRunState(); }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const FakeBox& box : layer_.Boxes()) texts.push_back(box.text);
    return texts;
  }

  // Each scoped installer is declared after the object it installs. Members are destroyed in
  // reverse order, so every installer goes before the object it refers to.
  RecordingHost host_;
  ScopedHost scopedHost_;
  FakeWindowLayer layer_;
  ScopedLayer scopedLayer_;
  ui::DialogWindowServices services_;
  ScopedWindows scopedWindows_;
};

// --- One cancel command, state by state --------------------------------------

enum class EventAtStart { kNone, kSignalled };
// What the worker does while the confirmation is open. The box callback plays this part itself, by
// clearing g_bUpdating or by storing a new event, so these cases need no second thread.
enum class WhileAsking { kNothing, kWorkerEnds, kWorkerCreatesEvent };

// One row: the run state before the command, the answer and what happens during the box, then the
// expected outcome. asks is whether a box appears, closes whether the modal loop ends, and
// stopAfter the value left in m_bStop.
struct CancelCase {
  const char* name;
  uint8_t updating;
  uint8_t stop;
  EventAtStart event;
  int answer;  // to the stop confirmation
  WhileAsking whileAsking;
  bool asks;
  bool closes;
  uint8_t stopAfter;
  // Compared only if g_hPauseEvent is non-null at the end, so it has no effect in a row that
  // finishes without an event.
  bool eventSignalledAfter;  // when there is an event afterwards
};

constexpr int kOk = msg::kIdOk;
constexpr int kCancel = msg::kIdCancel;
using E = EventAtStart;
using W = WhileAsking;

// Read RunningAnsweredOkStops as: updating 1, stop 0, event signalled. One box appears and is
// answered OK; the loop goes on, the stop flag becomes 1 and the event ends signalled. In
// WorkerEndedMeanwhileOkCloses updating drops to 0 during the box, so the same answer also ends
// the loop: the dialog has to look at g_bUpdating again after asking.
const CancelCase kCancelCases[] = {
    // name                              upd stop event         answer   while asking         asks   closes stop signalled
    {"IdleCloses",                        0, 0, E::kNone,      kOk,     W::kNothing,          false, true,  0, true},
    {"EndingClosesEvenAfterAStop",        0, 1, E::kSignalled, kOk,     W::kNothing,          false, true,  1, true},
    {"RunningAnsweredCancelResumes",      1, 0, E::kSignalled, kCancel, W::kNothing,          true,  false, 0, true},
    {"RunningAnsweredOkStops",            1, 0, E::kSignalled, kOk,     W::kNothing,          true,  false, 1, true},
    {"StoppingIgnoresTheCommand",         1, 1, E::kSignalled, kOk,     W::kNothing,          false, false, 1, true},
    {"NoEventYetAnsweredOk",              1, 0, E::kNone,      kOk,     W::kNothing,          true,  false, 1, true},
    {"NoEventYetAnsweredCancel",          1, 0, E::kNone,      kCancel, W::kNothing,          true,  false, 0, true},
    {"WorkerEndedMeanwhileOkCloses",      1, 0, E::kSignalled, kOk,     W::kWorkerEnds,       true,  true,  1, true},
    {"WorkerEndedMeanwhileCancelStays",   1, 0, E::kSignalled, kCancel, W::kWorkerEnds,       true,  false, 0, true},
    {"EventCreatedMeanwhileCancelSetsIt", 1, 0, E::kNone,      kCancel, W::kWorkerCreatesEvent, true, false, 0, true},
    {"EventCreatedMeanwhileOkSetsIt",     1, 0, E::kNone,      kOk,     W::kWorkerCreatesEvent, true, false, 1, true},
};

class CancelCommandTest : public RunControlTest, public ::testing::WithParamInterface<CancelCase> {};

// Uses Create instead of DoModal, so a single cancel command runs on the test's own thread and its
// effects can be read as soon as PressEscape returns. The run state is set after the window exists
// and before the command.
TEST_P(CancelCommandTest, ActsAsTheStateRequires) {
  const CancelCase& c = GetParam();
  CUpdateDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_UPDATE_DIALOG));
  g_bUpdating = c.updating;
  g_updateThread.m_bStop = c.stop;
  if (c.event == E::kSignalled) g_hPauseEvent = NativeHost().CreateEventA(true, true, nullptr);

  bool heldWhileAsking = false;
  layer_.OnBox([&](const FakeBox&) {
    HostHandle event = g_hPauseEvent.load();
    // Taken before the simulated worker step below, since that step may replace the event. True
    // only if an event existed and was already reset when the box came up.
    heldWhileAsking = event != nullptr && !Signalled(event);
    if (c.whileAsking == W::kWorkerEnds) g_bUpdating = 0;
    if (c.whileAsking == W::kWorkerCreatesEvent) g_hPauseEvent = NativeHost().CreateEventA(true, false, nullptr);
    return c.answer;
  });

  layer_.PressEscape();

  std::vector<FakeBox> boxes = layer_.Boxes();
  ASSERT_EQ(boxes.size(), c.asks ? 1u : 0u);
  if (c.asks) {
    EXPECT_EQ(boxes[0].text, kStopConfirm);
    EXPECT_EQ(boxes[0].caption, kStopConfirmCaption);
    EXPECT_EQ(boxes[0].type, msg::kMbOkCancel);  // no icon
    EXPECT_EQ(boxes[0].owner, layer_.Dialog());
    EXPECT_TRUE(boxes[0].onDialogThread);
    if (c.event == E::kSignalled) {
      EXPECT_TRUE(heldWhileAsking) << "the worker must be held while asking";
    }
  }
  EXPECT_EQ(layer_.LoopEnded(), c.closes);
  EXPECT_EQ(g_updateThread.m_bStop.load(), c.stopAfter);
  // Rows that start without an event and get none during the box may leave the handle null; there
  // is then nothing to compare.
  if (HostHandle event = g_hPauseEvent.load()) {
    EXPECT_EQ(Signalled(event), c.eventSignalledAfter);
  }
  // The dialog only ever sets the flag after a box; it never clears it.
  for (const EventCall& call : host_.EventCalls()) {
    // Only set calls are checked: a reset comes before the answer, when the flag may still be 0.
    // With stopAfter 1, a set logged with flag 0 would mean a held worker could wake and carry on
    // before it saw the stop.
    if (call.what == "set" && c.stopAfter == 1) {
      EXPECT_EQ(call.stopFlag, 1) << "flag before the event";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(States, CancelCommandTest, ::testing::ValuesIn(kCancelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pins the exact sequence for a refused stop: one reset to hold the worker, one set to release it.
// The event is created through the native host, so the log holds nothing but the dialog's own
// calls.
TEST_F(RunControlTest, CancelDuringARunNeverResetsTheEventWithoutAsking) {
  CUpdateDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_UPDATE_DIALOG));
  g_bUpdating = 1;
  g_hPauseEvent = NativeHost().CreateEventA(true, true, nullptr);
  layer_.QueueAnswers({kCancel});
  layer_.PressEscape();
  std::vector<EventCall> calls = host_.EventCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "reset");
  EXPECT_EQ(calls[1].what, "set");
}

// --- The run button ---------------------------------------------------------

std::atomic<int> g_fakeWorkerRuns{0};
// Written on the worker's thread and read on the dialog's, hence atomic.
std::atomic<CUpdateDlg*> g_workerSawDialog{nullptr};
std::atomic<WindowHandle> g_workerSawWindow{nullptr};

// Stands for the worker where only the start matters: it records what the
// dialog handed over and ends without taking over the run state.
unsigned RecordingWorker(void*) {
  g_workerSawDialog = g_pUpdateDlg;
  g_workerSawWindow = g_hUpdateDlg;
  // Counted last: a test that has seen the count reach 1 can rely on both pointers above being
  // stored.
  ++g_fakeWorkerRuns;
  return 0;
}

// The click and the checks are separate user actions, so the checks run once the click and its box
// have been dealt with. Refusing must leave the controls as they were and start no thread; Escape
// then closes the idle dialog without a second box, which the box count of 1 confirms.
TEST_F(RunControlTest, RefusedConfirmationStartsNothing) {
  g_updateThread.m_pfnThreadProc = &RecordingWorker;
  CUpdateDlg dlg;
  layer_.QueueAnswers({kCancel});
  layer_.QueueUserAction([&] { layer_.Click(IDC_RUN); });
  layer_.QueueUserAction([&] {
    EXPECT_EQ(host_.ThreadStarts(), 0);
    EXPECT_EQ(g_updateThread.m_hThread, nullptr);
    EXPECT_EQ(g_pUpdateDlg, nullptr);
    EXPECT_FALSE(layer_.Control(IDC_PROGRESS).visible);
    EXPECT_TRUE(layer_.Control(IDC_BROWSE).enabled);
    EXPECT_TRUE(layer_.Control(IDC_RUN).enabled);
    EXPECT_TRUE(layer_.Control(IDC_FOLDER_EDIT).enableNotifications.empty());
    layer_.PressEscape();
  });
  EXPECT_EQ(dlg.DoModal(), msg::kIdCancel);
  ASSERT_EQ(layer_.Boxes().size(), 1u);
  FakeBox box = layer_.Boxes()[0];
  EXPECT_EQ(box.text, kRunConfirm);
  EXPECT_EQ(box.caption, kRunConfirmCaption);
  EXPECT_EQ(box.type, msg::kMbOkCancel);
  EXPECT_EQ(box.owner, layer_.Dialog());
}

TEST_F(RunControlTest, ConfirmedRunShowsTheRunningLookAndStartsTheWorkerOnce) {
  g_updateThread.m_pfnThreadProc = &RecordingWorker;
  // The counter is global and would otherwise keep the runs of an earlier test, so the wait for
  // exactly 1 could fail.
  g_fakeWorkerRuns = 0;
  CUpdateDlg dlg;
  layer_.QueueAnswers({kOk});
  layer_.QueueUserAction([&] { layer_.Click(IDC_RUN); });
  layer_.QueueUserAction([&] {
    layer_.ServeUntil([] { return g_fakeWorkerRuns.load() == 1; });
    EXPECT_EQ(g_workerSawDialog.load(), &dlg);
    EXPECT_EQ(g_workerSawWindow.load(), layer_.Dialog());
    FakeControl field = layer_.Control(IDC_FOLDER_EDIT);
    // The fake keeps enable notifications apart from the enabled state. Exactly one notification,
    // with false, is expected while the control itself stays enabled.
    EXPECT_EQ(field.enableNotifications, std::vector<bool>{false});
    EXPECT_TRUE(field.enabled) << "greyed by the notification only";
    EXPECT_TRUE(layer_.Control(IDC_PROGRESS).visible);
    EXPECT_FALSE(layer_.Control(IDC_BROWSE).enabled);
    EXPECT_FALSE(layer_.Control(IDC_RUN).enabled);
    EXPECT_TRUE(layer_.Control(msg::kIdCancel).enabled);
    EXPECT_FALSE(layer_.Control(msg::kIdOk).visible);
    EXPECT_FALSE(layer_.Control(msg::kIdOk).enabled);
    // The run button stays disabled: a second click reaches nothing.
    layer_.Click(IDC_RUN);
    // The worker never took over the run state, so the dialog is still idle.
    layer_.PressEscape();
  });
  EXPECT_EQ(dlg.DoModal(), msg::kIdCancel);
  EXPECT_EQ(host_.ThreadStarts(), 1);
  // Just the run confirmation: neither the second click nor the Escape of the idle dialog brought
  // up another box.
  EXPECT_EQ(layer_.Boxes().size(), 1u);
}

// The host returns a null thread handle. No worker sets g_bUpdating, so it stays 0 and Escape
// closes the dialog without the stop confirmation, even though the controls still show a run. The
// single box is the run confirmation.
TEST_F(RunControlTest, FailedThreadStartKeepsTheRunningLookAndCancelCloses) {
  host_.FailThreadStarts(true);
  CUpdateDlg dlg;
  layer_.QueueAnswers({kOk});
  layer_.QueueUserAction([&] { layer_.Click(IDC_RUN); });
  layer_.QueueUserAction([&] {
    EXPECT_EQ(g_updateThread.m_hThread, nullptr);
    EXPECT_EQ(g_bUpdating.load(), 0);
    EXPECT_TRUE(layer_.Control(IDC_PROGRESS).visible);
    EXPECT_FALSE(layer_.Control(IDC_RUN).enabled);
    layer_.PressEscape();
  });
  EXPECT_EQ(dlg.DoModal(), msg::kIdCancel);
  EXPECT_EQ(layer_.Boxes().size(), 1u) << "no message of its own";
}

// --- Whole runs with the real worker ----------------------------------------

class WorkerRunTest : public RunControlTest {
 protected:
  // Runs start with the bundle directory as the current one. It holds the new files and
  // UpDate.lst, while install_ is a separate, empty target, so a file found there was put there by
  // the run.
  WorkerRunTest() : cwd_(bundle_.Root()) {
    // Three copy rows: enough for a pause between two writes.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      EXPECT_TRUE(WriteFileBytes(bundle_.Path(name), std::string("new ") + name));
    }
    // Each row is the letter C, a tab and a file name, ended by a newline. Tests that need another
    // list overwrite this file before the run starts.
    EXPECT_TRUE(WriteFileBytes(bundle_.Path("UpDate.lst"), "C\ta.txt\nC\tb.txt\nC\tc.txt\n"));
  }

  // The user's steps before the run: the folder field, then the run button, confirmed.
  void StartRun() {
    layer_.SetDlgItemText(layer_.Dialog(), IDC_FOLDER_EDIT, install_.Root());
    layer_.Click(IDC_RUN);
  }
  bool Installed(const char* name) const { return FileExists(install_.Path(name)); }

  TempDir bundle_;
  TempDir install_;
  // Declared last because its initializer reads bundle_.Root(). It is also destroyed first, while
  // both directories objects still exist.
  ScopedCurrentDirectory cwd_;
};

// No Escape is queued, so the loop can end only through the close request the worker sends after
// its closing message. The two boxes are the run confirmation, on the dialog's thread, and that
// message, on the worker's.
TEST_F(WorkerRunTest, CompleteRunEndsWithItsClosingMessageAndClosesTheDialog) {
  CUpdateDlg dlg;
  layer_.QueueAnswers({kOk});
  layer_.QueueUserAction([&] { StartRun(); });
  EXPECT_EQ(dlg.DoModal(), msg::kIdCancel);
  ResetRunState();  // the worker has ended

  std::vector<FakeBox> boxes = layer_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, kDone);
  EXPECT_EQ(boxes[1].caption, "アップデート終了");
  EXPECT_EQ(boxes[1].owner, layer_.Dialog());
  EXPECT_FALSE(boxes[1].onDialogThread);
  EXPECT_EQ(layer_.CloseRequests(), 1);
  std::vector<intptr_t> positions = layer_.ProgressPositions();
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back(), 4000);
  EXPECT_TRUE(Installed("a.txt") && Installed("b.txt") && Installed("c.txt"));
  EXPECT_EQ(layer_.DialogsCreated(), 1);
}

TEST_F(WorkerRunTest, CancelAnsweredCancelHoldsTheWorkerThenLetsItFinish) {
  // With 2, the first wait passes and a.txt can be written; the second is held, so b.txt is still
  // missing when Escape is pressed.
  host_.CloseGate(GateKind::kPauseWait, 2);  // the wait before the second write
  CUpdateDlg dlg;
  bool heldWhileAsking = false;
  layer_.OnBox([&](const FakeBox& box) {
    // This callback also answers the worker's closing message. The OK/Cancel type singles out the
    // run confirmation, which gets OK; the plain message gets 0.
    if (box.text != kStopConfirm) return box.type == msg::kMbOkCancel ? kOk : 0;
    // Opened only now, when the dialog has already reset the event. Opened earlier, the worker
    // could pass a signalled event and write b.txt before the question was asked.
    host_.OpenGate();
    // The worker now reaches its wait on the reset event and stays there.
    heldWhileAsking = layer_.ServeUntil([&] { return host_.InPauseWait(); });
    EXPECT_FALSE(Signalled(g_hPauseEvent.load()));
    EXPECT_FALSE(Installed("b.txt")) << "nothing is written while the user is asked";
    // Refusing the stop makes the dialog set the event again, which releases the worker from its
    // wait, and the remaining files are written.
    return kCancel;
  });
  layer_.QueueUserAction([&] { StartRun(); });
  layer_.QueueUserAction([&] {
    layer_.ServeUntil([&] { return host_.GateReached(); });
    layer_.PressEscape();
  });
  EXPECT_EQ(dlg.DoModal(), msg::kIdCancel);
  ResetRunState();

  EXPECT_TRUE(heldWhileAsking);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kRunConfirm, kStopConfirm, kDone}));
  EXPECT_TRUE(Installed("a.txt") && Installed("b.txt") && Installed("c.txt"));
}

// The worker stays at the gate through both Escapes, so it cannot end between them. The first asks
// and sets the stop flag; the second finds the flag set and must add no box. Only then is the gate
// opened, and the worker sees the stop before writing b.txt.
TEST_F(WorkerRunTest, CancelAnsweredOkStopsAtTheNextWaitAndIgnoresASecondCancel) {
  host_.CloseGate(GateKind::kPauseWait, 2);
  CUpdateDlg dlg;
  layer_.OnBox([&](const FakeBox& box) { return box.type == msg::kMbOkCancel ? kOk : 0; });
  layer_.QueueUserAction([&] { StartRun(); });
  layer_.QueueUserAction([&] {
    layer_.ServeUntil([&] { return host_.GateReached(); });
    layer_.PressEscape();  // asked, answered OK: the worker is still held at the gate
    EXPECT_EQ(g_updateThread.m_bStop.load(), 1);
    EXPECT_TRUE(layer_.DialogExists()) << "the dialog waits for the worker's close request";
    layer_.PressEscape();  // a stop is on its way: nothing happens
    // The run confirmation and the first stop confirmation.
    EXPECT_EQ(layer_.Boxes().size(), 2u);
    host_.OpenGate();
  });
  EXPECT_EQ(dlg.DoModal(), msg::kIdCancel);
  ResetRunState();

  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kRunConfirm, kStopConfirm, kUserStop}));
  EXPECT_TRUE(Installed("a.txt"));
  EXPECT_FALSE(Installed("b.txt")) << "the stop takes effect before the next write";
  EXPECT_FALSE(Installed("c.txt"));
  // The flag was set before the event that released the worker.
  std::vector<EventCall> calls = host_.EventCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().what, "set");
  EXPECT_EQ(calls.back().stopFlag, 1);
}

struct EndsWhileAskingCase {
  const char* name;
  int answer;
};

// Runs the same scene with either answer, because the close request has already ended the loop by
// the time the answer is returned. This differs from the table row
// WorkerEndedMeanwhileCancelStays, where g_bUpdating drops but no close request arrives.
class WorkerEndsWhileAskingTest : public WorkerRunTest,
                                  public ::testing::WithParamInterface<EndsWhileAskingCase> {};

TEST_P(WorkerEndsWhileAskingTest, DialogClosesOnceTheConfirmationIsAnswered) {
  // A missing source: the worker aborts in its checks, which never wait on the event.
  ASSERT_TRUE(WriteFileBytes(bundle_.Path("UpDate.lst"), "C\tmissing.txt\n"));
  // Holds the worker at its first file lookup, so the run is under way when Escape is pressed and
  // the dialog really asks.
  host_.CloseGate(GateKind::kFindFirstFile, 1);
  CUpdateDlg dlg;
  layer_.OnBox([&](const FakeBox& box) {
    if (box.text == kRunConfirm) return kOk;
    if (box.text != kStopConfirm) return 0;  // the worker's abort message: OK
    host_.OpenGate();
    // The worker ends and its close request reaches the dialog inside this box.
    layer_.ServeUntil([&] { return layer_.LoopEnded(); });
    // The loop has ended, but DoModal is still waiting for this box to return, so the window must
    // not have been destroyed yet.
    EXPECT_TRUE(layer_.DialogExists());
    return GetParam().answer;
  });
  layer_.QueueUserAction([&] { StartRun(); });
  layer_.QueueUserAction([&] {
    layer_.ServeUntil([&] { return host_.GateReached(); });
    layer_.PressEscape();
  });
  EXPECT_EQ(dlg.DoModal(), msg::kIdCancel);
  ResetRunState();
  EXPECT_FALSE(layer_.DialogExists());
  // Boxes are listed as they were answered: the worker's abort message while
  // the confirmation was still open.
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kRunConfirm, kSourceMissing, kStopConfirm}));
  EXPECT_EQ(layer_.CloseRequests(), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, WorkerEndsWhileAskingTest,
                         ::testing::Values(EndsWhileAskingCase{"Ok", kOk}, EndsWhileAskingCase{"Cancel", kCancel}),
                         [](const auto& info) { return std::string(info.param.name); });

// Here the window goes without any question. The worker is held before its second wait so that the
// flag and the event log can be compared around DestroyWindow while it cannot move.
TEST_F(WorkerRunTest, DestroyingTheWindowDuringARunAsksTheWorkerToStop) {
  host_.CloseGate(GateKind::kPauseWait, 2);
  CUpdateDlg dlg;
  layer_.QueueAnswers({kOk});
  size_t eventCallsBefore = 0;
  layer_.QueueUserAction([&] { StartRun(); });
  layer_.QueueUserAction([&] {
    layer_.ServeUntil([&] { return host_.GateReached(); });
    eventCallsBefore = host_.EventCalls().size();
    EXPECT_TRUE(dlg.DestroyWindow());
    EXPECT_EQ(g_updateThread.m_bStop.load(), 1);
    // The event was not reset by a cancel command, so the worker needs no set to get past its
    // wait; the flag alone is enough to stop it.
    EXPECT_EQ(host_.EventCalls().size(), eventCallsBefore) << "the event is not touched";
    host_.OpenGate();
  });
  dlg.DoModal();
  ResetRunState();  // the worker ends by itself: its close request finds no window
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kRunConfirm, kUserStop}));
  // The request is counted by the layer although the window is already gone.
  EXPECT_EQ(layer_.CloseRequests(), 1);
  EXPECT_FALSE(Installed("b.txt"));
}

// --- The application and the modal run ------------------------------------------

TEST_F(RunControlTest, InitInstanceShowsOneDialogAsMainWindowAndReturnsFalse) {
  ui::CWnd* mainDuringRun = nullptr;
  layer_.QueueUserAction([&] {
    mainDuringRun = ui::AfxGetMainWnd();
    EXPECT_EQ(mainDuringRun->m_hWnd, layer_.Dialog());
    layer_.PressEscape();
  });
  EXPECT_FALSE(theApp.InitInstance());
  EXPECT_NE(mainDuringRun, nullptr);
  EXPECT_EQ(ui::AfxGetMainWnd(), nullptr);
  EXPECT_EQ(layer_.DialogsCreated(), 1);
  EXPECT_FALSE(layer_.DialogExists());
}

class CountingDlg : public CUpdateDlg {
 public:
  bool DestroyWindow() override {
    ++destroyCalls;
    // Saved before the base call, because m_hWnd is null once the window has been destroyed.
    windowAtDestroy = m_hWnd;
    return CUpdateDlg::DestroyWindow();
  }
  int destroyCalls = 0;
  WindowHandle windowAtDestroy = nullptr;
};

// A single counted call, made with a live handle, shows that DoModal goes through the override and
// that a derived dialog can add its own work there.
TEST_F(RunControlTest, DoModalDestroysTheWindowThroughTheVirtualDestroyWindow) {
  CountingDlg dlg;
  layer_.QueueUserAction([&] { layer_.PressEscape(); });
  EXPECT_EQ(dlg.DoModal(), msg::kIdCancel);
  EXPECT_EQ(dlg.destroyCalls, 1);
  EXPECT_EQ(dlg.windowAtDestroy, layer_.Dialog());
  EXPECT_FALSE(layer_.DialogExists());
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

// A failed creation gives -1, which differs from the kIdCancel of a closed dialog, and brings up
// no message.
TEST_F(RunControlTest, DoModalReturnsAtOnceWhenTheDialogCannotBeCreated) {
  layer_.SetCreationFails(true);
  CUpdateDlg dlg;
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_TRUE(layer_.Boxes().empty());
}

// The request itself only queues the cancel command, so the loop is still running when
// SendCloseRequest returns. Serving the queue then runs the command, which closes the dialog
// without a box as no run is active.
TEST_F(RunControlTest, CloseRequestBecomesTheCancelCommand) {
  CUpdateDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_UPDATE_DIALOG));
  EXPECT_TRUE(layer_.SendCloseRequest(layer_.Dialog()));
  EXPECT_FALSE(layer_.LoopEnded()) << "the command is queued behind the request";
  layer_.ServeUntil([&] { return layer_.LoopEnded(); });
}

// --- Painting -----------------------------------------------------------------

struct PaintCase {
  // Client size, side of the square icon, and the expected top left corner of the drawn icon.
  int clientWidth;
  int clientHeight;
  int icon;
  int x;
  int y;
};

// Each coordinate is (client - icon + 1) / 2 in integer division. For 160 by 24 with a 32 icon, x
// is 129 / 2 = 64 and y is -7 / 2 = -3, as C++ drops the fraction toward zero. Rounding down
// instead would give -4.
TEST_F(RunControlTest, MinimisedPaintCentresTheIconWithTheRoundingUp) {
  const PaintCase cases[] = {
      {33, 33, 32, 1, 1},  // one pixel wider than the icon: x = 1, not 0
      {32, 32, 32, 0, 0},  {34, 35, 32, 1, 2}, {160, 24, 32, 64, -3},
      {31, 30, 32, 0, 0},  // (-1 + 1) / 2 and (-2 + 1) / 2 round toward zero
      {29, 29, 32, -1, -1}, {48, 17, 16, 16, 1},
  };
  for (const PaintCase& c : cases) {
    // A fresh layer for each case, so the paint log compared below holds one paint only.
    FakeWindowLayer layer;
    ui::SetLayer(&layer);
    {
      // The inner block ends the dialog's life while its own layer is still installed.
      CUpdateDlg dlg;
      ASSERT_TRUE(dlg.Create(IDD_UPDATE_DIALOG));
      layer.SetIconic(true, {0, 0, c.clientWidth, c.clientHeight}, {c.icon, c.icon});
      EXPECT_TRUE(layer.DeliverPaint());
      std::string draw = "draw " + std::to_string(c.x) + "," + std::to_string(c.y) + " program";
      EXPECT_EQ(layer.PaintLog(), (std::vector<std::string>{"begin", "erase", draw, "end"}))
          << c.clientWidth << "x" << c.clientHeight;
    }
    // Puts the fixture's layer back before the local one goes out of scope, so no pointer to a
    // destroyed layer stays installed.
    ui::SetLayer(&layer_);
  }
}

// The window is not iconic here, so the handler reports the paint as not handled and draws nothing
// itself.
TEST_F(RunControlTest, PaintOfTheOpenDialogIsLeftToTheDefault) {
  CUpdateDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_UPDATE_DIALOG));
  EXPECT_FALSE(layer_.DeliverPaint());
  EXPECT_TRUE(layer_.PaintLog().empty());
}

TEST_F(RunControlTest, DragIconIsTheProgramIcon) {
  CUpdateDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_UPDATE_DIALOG));
  EXPECT_EQ(layer_.QueryDragIcon(), reinterpret_cast<intptr_t>(layer_.ProgramIcon()));
}

// --- The worker's way to the dialog -----------------------------------------

TEST_F(RunControlTest, WorkerMessagesReachTheLiveDialogAndNothingOnceItHasGone) {
  CUpdateDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_UPDATE_DIALOG));
  layer_.SetDlgItemText(layer_.Dialog(), IDC_FOLDER_EDIT, "D:\\Game\\");
  WindowHandle window = layer_.Dialog();
  std::atomic<int> step{0};
  std::string folder;
  std::thread worker([&] {
    folder = Windows().ReadDlgItemText(window, IDC_FOLDER_EDIT, 256);
    // Both calls come from a second thread. step changes only after they have returned, so the
    // dialog's thread goes on serving for as long as the worker may depend on it, and join comes
    // after that.
    Windows().SendProgressMessage(&dlg, win32::kPbmSetPos, 1234, 0);
    step = 1;
  });
  layer_.ServeUntil([&] { return step.load() == 1; });
  worker.join();
  EXPECT_EQ(folder, "D:\\Game\\");
  EXPECT_EQ(layer_.ProgressPositions(), std::vector<intptr_t>{1234});

  dlg.DestroyWindow();
  // Starts as true, and folder still holds the earlier path, so the expected false and empty text
  // can only come from the late calls.
  bool closed = true;
  std::thread late([&] {
    Windows().SendProgressMessage(&dlg, win32::kPbmSetPos, 99, 0);
    folder = Windows().ReadDlgItemText(window, IDC_FOLDER_EDIT, 256);
    closed = Windows().SendCloseRequest(window);
  });
  // Joined without serving the dialog: once the window is gone, these calls have to return without
  // its help. The join also makes folder and closed ready to read here.
  late.join();
  EXPECT_EQ(folder, "");
  EXPECT_FALSE(closed);
}

}  // namespace
}  // namespace mirelune::testing
