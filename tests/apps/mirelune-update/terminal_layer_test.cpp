// The terminal layer's side of the window-layer contract: the dialog's thread
// serves the worker's hand-overs, a close request becomes the cancel command,
// boxes become prompts, and Ctrl-C is the cancel button or, in front of a box
// owned by the dialog, that box's Cancel.

#include "apps/mirelune-update/terminal_layer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/win32_constants.h"
#include "tests/apps/mirelune-update/scripted_input.h"
#include "ui/window_messages.h"

namespace mirelune::cli {
namespace {

namespace w = win32;
using namespace std::chrono_literals;

// The dialog as the framework would be: records what it receives; IDCANCEL
// runs onCancel (by default: end the modal loop, as CDialog::OnCancel does).
class FakeDialog final : public ui::DialogMessageSink {
 public:
  // The layer is kept by reference because the default cancel handling calls back into it, so it
  // must outlive the dialog.
  explicit FakeDialog(TerminalLayer& layer) : layer_(layer) {}

  void OnWindowCreated(WindowHandle window) override {
    handle = window;
    Note("created");
  }
  bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t, intptr_t* result) override {
    if (result != nullptr) *result = 0;
    threads.push_back(std::this_thread::get_id());
    if (message == ui::msg::kWmInitDialog) {
      Note("init");
      return true;
    }
    if (message == ui::msg::kWmClose) {
      Note("close");
      return false;  // left to the layer, as CUpdateDlg leaves it
    }
    // The low 16 bits of wParam hold the command's control ID; the mask drops the notification
    // code in the high bits.
    if (message == ui::msg::kWmCommand && (wParam & 0xFFFF) == ui::msg::kIdCancel) {
      Note("cancel");
      if (onCancel) {
        onCancel();
      } else {
        // Without this the modal loop would keep running after a cancel. A test that sets onCancel
        // takes over the duty of ending it.
        layer_.EndModalLoop(handle);
      }
      return true;
    }
    return false;
  }
  void OnWindowDestroyed() override { Note("destroyed"); }

  // Returns a copy made under the lock, so a test can compare it while another thread is still
  // adding notes.
  std::vector<std::string> Notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }

  WindowHandle handle = nullptr;
  std::function<void()> onCancel;
  std::vector<std::thread::id> threads;  // dialog's thread only

 private:
  void Note(const char* what) {
    std::lock_guard lock(mutex_);
    notes_.push_back(what);
  }
  TerminalLayer& layer_;
  std::mutex mutex_;
  std::vector<std::string> notes_;
};

class TerminalLayerTest : public ::testing::Test {
 protected:
  // The writer's callback may run on whichever thread prints, so it appends under outputMutex_.
  // Output() takes the same lock and returns a copy.
  TerminalLayerTest()
      : writer_([this](bool, std::string_view text) {
          std::lock_guard lock(outputMutex_);
          output_ += text;
        }, false),
        prompts_(input_.Reader()),
        layer_(writer_, prompts_, nullptr, {true, false}),
        dialog_(layer_) {}

  std::string Output() {
    std::lock_guard lock(outputMutex_);
    return output_;
  }
  // Waits until the output holds text `count` times.
  bool WaitForOutput(const std::string& text, int count = 1) {
    // Up to 500 tries 10 ms apart, about five seconds. The output is searched from its start each
    // time, so text printed before the call counts too.
    for (int i = 0; i < 500; ++i) {
      std::string now = Output();
      int found = 0;
      for (size_t at = now.find(text); at != std::string::npos; at = now.find(text, at + 1)) ++found;
      if (found >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  WindowHandle Create() { return layer_.CreateDialogWindow(102, nullptr, dialog_); }

  // The order of these members matters: the prompts read from input_, the writer fills output_
  // under outputMutex_, the layer uses writer and prompts, and the dialog uses the layer.
  // Destruction runs the other way, so each one outlives its users.
  ScriptedInput input_;
  std::mutex outputMutex_;
  std::string output_;
  ConsoleWriter writer_;
  PromptBoard prompts_;
  TerminalLayer layer_;
  FakeDialog dialog_;
};

TEST_F(TerminalLayerTest, CreationTellsTheDialogItsWindowThenInitialisesIt) {
  WindowHandle window = Create();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(dialog_.handle, window);
  EXPECT_EQ(dialog_.Notes(), (std::vector<std::string>{"created", "init"}));
  EXPECT_TRUE(layer_.DestroyWindow(window));
  EXPECT_FALSE(layer_.DestroyWindow(window));
  EXPECT_EQ(dialog_.Notes().back(), "destroyed");
}

TEST_F(TerminalLayerTest, ACloseRequestFromTheWorkerBecomesTheCancelCommandOnTheDialogsThread) {
  WindowHandle window = Create();
  bool sent = false;
  // The request comes from a second thread while this one runs the loop that serves it. The loop
  // has to run before the join, and sent is read only after it.
  std::thread worker([&] { sent = layer_.SendCloseRequest(window); });
  layer_.RunModalLoop(window);  // ends through the cancel command
  worker.join();
  EXPECT_TRUE(sent);
  // FakeDialog returns false for the close message, and the layer answers that with the cancel
  // command, hence "close" before "cancel".
  EXPECT_EQ(dialog_.Notes(), (std::vector<std::string>{"created", "init", "close", "cancel"}));
  for (std::thread::id thread : dialog_.threads) EXPECT_EQ(thread, std::this_thread::get_id());
  layer_.DestroyWindow(window);
  EXPECT_FALSE(layer_.SendCloseRequest(window)) << "the window has gone";
}

TEST_F(TerminalLayerTest, HandOversRunOnTheDialogsThreadUntilTheWindowGoes) {
  WindowHandle window = Create();
  layer_.SetDlgItemText(window, 1000, "C:\\Games\\");
  std::thread::id ranOn;
  std::string folder;
  bool sent = false;
  std::thread worker([&] {
    sent = layer_.SendToDialogThread(window, [&] {
      ranOn = std::this_thread::get_id();
      folder = layer_.GetDlgItemText(window, 1000, 256);
    });
    // Sent after the hand-over, this ends the loop through the cancel command; without it
    // RunModalLoop would have no reason to return.
    layer_.SendCloseRequest(window);
  });
  layer_.RunModalLoop(window);
  worker.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(folder, "C:\\Games\\");
  // Capacity 4 leaves room for three bytes and a terminator, so "C:\Games\" is cut to "C:\".
  EXPECT_EQ(layer_.GetDlgItemText(window, 1000, 4), "C:\\") << "at most capacity - 1 bytes";
  layer_.DestroyWindow(window);
  bool ran = false;
  // sent is still true from the first hand-over, so finding it false afterwards shows that this
  // call reported the missing window.
  std::thread late([&] { sent = layer_.SendToDialogThread(window, [&] { ran = true; }); });
  late.join();
  EXPECT_FALSE(sent);
  EXPECT_FALSE(ran);
}

TEST_F(TerminalLayerTest, AnOkBoxIsPrintedWithoutAskingAndTheOthersAsk) {
  WindowHandle window = Create();
  EXPECT_EQ(layer_.MessageBox(window, "done", "アップデート終了", w::kMbOk), w::kIdOk);
  // Both lines wait in the input before the box opens. "what" is refused and the question
  // repeated, then "r" is taken as Retry.
  input_.Feed("what");
  input_.Feed("r");
  EXPECT_EQ(layer_.MessageBox(nullptr, "line 1\nline 2\r\n", "Copy File Access Error",
                              w::kMbRetryCancel | w::kMbIconError),
            w::kIdRetry);
  // One line of text follows its caption directly; several lines are indented below it, and the
  // trailing line break adds no empty line. The lines read are echoed after the question.
  EXPECT_EQ(Output(),
            "[アップデート終了] done\n"
            "[Copy File Access Error]\n  line 1\n  line 2\n"
            "Retry or Cancel? [r/c] what\n"
            "Please answer with one of the letters. Retry or Cancel? [r/c] r\n");
  std::vector<ShownBox> shown = layer_.Boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].answer, w::kIdRetry);
  EXPECT_EQ(shown[1].type, w::kMbRetryCancel | w::kMbIconError);
  layer_.DestroyWindow(window);
}

TEST_F(TerminalLayerTest, AnAutomaticAnswerIsShownAndNotAsked) {
  // Returning no value leaves the box to be asked in the usual way; a value answers it without
  // reading input, and none is fed here.
  layer_.SetAutoAnswer([](std::string_view text, uint32_t) -> std::optional<int> {
    if (text == "run?") return w::kIdOk;
    return std::nullopt;
  });
  EXPECT_EQ(layer_.MessageBox(nullptr, "run?", "confirm", w::kMbOkCancel), w::kIdOk);
  EXPECT_NE(Output().find("OK or Cancel? [o/c] ok (--yes)"), std::string::npos);
}

TEST_F(TerminalLayerTest, CtrlCInFrontOfABoxOwnedByTheDialogAnswersItCancel) {
  WindowHandle window = Create();
  // MessageBox blocks this thread until it is answered, so the interrupt needs another. It waits
  // for the question because Ctrl-C with no box open would press the cancel button instead.
  std::thread user([&] {
    WaitForOutput("OK or Cancel?");
    layer_.Interrupt();
  });
  EXPECT_EQ(layer_.MessageBox(window, "stop?", "stop", w::kMbOkCancel), w::kIdCancel);
  user.join();
  EXPECT_NE(Output().find("cancel (Ctrl-C)"), std::string::npos);
  EXPECT_EQ(dialog_.Notes(), (std::vector<std::string>{"created", "init"})) << "no cancel command";
  layer_.DestroyWindow(window);
}

TEST_F(TerminalLayerTest, CtrlCBesideTheWorkersBoxIsTheCancelButtonAndItsBoxGoesInFront) {
  WindowHandle window = Create();
  int stopAnswer = 0;
  // The dialog's cancel logic asks in a box of its own, as CUpdateDlg::OnCancel does.
  dialog_.onCancel = [&] { stopAnswer = layer_.MessageBox(window, "stop?", "stop", w::kMbOkCancel); };
  int workerAnswer = 0;
  std::thread worker([&] {
    workerAnswer = layer_.MessageBox(nullptr, "failed", "Copy File Access Error", w::kMbRetryCancel);
    // The replaced onCancel does not end the loop, so the worker does so once its own box is
    // answered.
    layer_.EndModalLoop(window);
  });
  std::thread user([&] {
    WaitForOutput("Retry or Cancel?");
    layer_.Interrupt();
    WaitForOutput("OK or Cancel?");
    input_.Feed("ok");  // for the box in front: the dialog's
    // A second showing of the question means the dialog's box has closed and the worker's is in
    // front again, so the next line is meant for it.
    WaitForOutput("Retry or Cancel?", 2);
    input_.Feed("retry");
  });
  layer_.RunModalLoop(window);
  worker.join();
  user.join();
  EXPECT_EQ(stopAnswer, w::kIdOk);
  EXPECT_EQ(workerAnswer, w::kIdRetry);
  EXPECT_EQ(dialog_.Notes(), (std::vector<std::string>{"created", "init", "cancel"}));
  layer_.DestroyWindow(window);
}

TEST_F(TerminalLayerTest, CtrlCWithoutAnyBoxIsTheCancelButton) {
  WindowHandle window = Create();
  std::thread user([&] {
    // A short pause gives the modal loop time to start, so the interrupt normally arrives while it
    // is waiting.
    std::this_thread::sleep_for(20ms);
    layer_.Interrupt();
  });
  layer_.RunModalLoop(window);  // ended by the cancel command
  user.join();
  EXPECT_EQ(dialog_.Notes().back(), "cancel");
  layer_.DestroyWindow(window);
}

TEST_F(TerminalLayerTest, TheProgressBarReportsThroughItsOwnControlOnly) {
  layer_.SetRowCount([] { return 1; });
  WindowHandle bar = layer_.ProgressControl();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(layer_.GetDlgItem(nullptr, 1003), bar);
  // The range packs its low limit into the lower 16 bits and its high limit into the upper ones,
  // so 4000 << 16 means 0 to 4000.
  layer_.SendProgressMessage(bar, w::kPbmSetRange, 0, 4000 << 16);
  layer_.SendProgressMessage(bar, w::kPbmSetPos, 0, 0);
  // A position sent to another control must be ignored. Were it taken, a second progress line
  // would follow in the output.
  layer_.SendProgressMessage(layer_.GetDlgItem(nullptr, 1000), w::kPbmSetPos, 2000, 0);
  EXPECT_EQ(Output(), "pass 1/4  row 0/1  [..............................]   0%\n");
}

}  // namespace
}  // namespace mirelune::cli
