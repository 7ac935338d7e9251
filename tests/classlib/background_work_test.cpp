// What TApplication promises about work on a thread of its own: the calls
// the work makes through Queue and Synchronize run on the windows' thread in
// the order it made them, every one of them before RunInBackground returns;
// an exception travels back to the thread that made the call; the end of the
// application asked for meanwhile comes after the work; and RunInBackground
// returns also when the work ends while another loop runs on the windows'
// thread (a loop of the program's own, a message box, the menu), once that
// loop has ended.
//
// The work's thread is held at each step by events that the windows' thread
// sets, never by time; a loop that must outlast the work waits for the
// work's thread itself to end. Each case runs in its own process.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "classlib/application.h"
#include "classlib/forms.h"
#include "platform/exceptions.h"
#include "platform/handles.h"

namespace {

win::KernelObject NewEvent() { return win::KernelObject(CreateEventA(nullptr, TRUE, FALSE, nullptr)); }

// The main form; its close is one of the calls the windows' thread sees.
class MainForm : public TForm {
 public:
  std::function<void()> onClose;
  MainForm() : TForm("Main", {.Caption = "Background work", .ClientWidth = 200, .ClientHeight = 100}) {}

 protected:
  void FormClose(TCloseAction& /*action*/) override {
    if (onClose) onClose();
  }
};

// Runs code from inside whatever loop runs on this thread, once it takes
// its next message.
class Later {
 public:
  Later() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam)
                                  CALLBACK -> LRESULT {
      if (message != WM_APP) return DefWindowProcA(window, message, wParam, lParam);
      reinterpret_cast<Later*>(GetWindowLongPtrA(window, GWLP_USERDATA))->actions_[wParam]();
      return 0;
    };
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "BackgroundWorkTestLater";
    RegisterClassA(&windowClass);
    window_ = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Later() { DestroyWindow(window_); }
  void Post(std::function<void()> action) {
    actions_.push_back(std::move(action));
    PostMessageA(window_, WM_APP, actions_.size() - 1, 0);
  }

 private:
  HWND window_ = nullptr;
  std::vector<std::function<void()>> actions_;
};

// What a case's work has at hand. The calls the windows' thread sees are
// noted there, in the order it runs them; the work notes through Queue and
// Synchronize.
class Harness {
 public:
  explicit Harness(MainForm& form) : form(form), windowsThread_(GetCurrentThreadId()) {
    form.onClose = [this] {
      Note("form closed");
      SetEvent(formClosed.get());
    };
  }
  ~Harness() {
    if (closer_.joinable()) closer_.join();
  }

  // On the windows' thread.
  void Note(const std::string& call) {
    if (GetCurrentThreadId() != windowsThread_) wrongThread = true;
    calls.push_back(call);
  }
  // From the work.
  void Queued(const std::string& call) {
    Application().Queue([this, call] { Note(call); });
  }
  void Synchronized(const std::string& call) {
    Application().Synchronize([this, call] { Note(call); });
  }

  // A loop of the windows' thread's own that runs until the work's thread
  // has ended, dispatching all that comes, and then what is left waiting.
  void LoopUntilWorkEnds(DWORD workThread) {
    Note("loop begins");
    const win::KernelObject work(OpenThread(SYNCHRONIZE, FALSE, workThread));
    ASSERT_TRUE(work);
    SetEvent(nestedLoopRunning.get());
    HANDLE ended = work.get();
    MSG message;
    while (MsgWaitForMultipleObjects(1, &ended, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchOne(message);
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchOne(message);
    Note("loop ends after the work");
  }

  // A message box of the system, answered only once the work's thread has
  // ended.
  void BoxUntilWorkEnds(DWORD workThread) {
    Note("box opens");
    AnswerBoxAfterWork(workThread);
    MessageBoxA(nullptr, "Open while the work ends", "Background work", MB_OK);
    Note("box closed after the work");
  }

  // Once the box that is about to open runs its loop: notes its text and has
  // it answered once the work's thread has ended.
  void AnswerBoxAfterWork(DWORD workThread) {
    later_.Post([this, workThread] {
      HWND box = nullptr;
      EnumThreadWindows(
          GetCurrentThreadId(),
          [](HWND window, LPARAM found) CALLBACK -> BOOL {
            char name[16] = {};
            GetClassNameA(window, name, sizeof name);
            if (std::string(name) != "#32770" || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&box));
      char text[256] = {};
      if (box) GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
      Note(std::string("box shows: ") + text);
      AnswerAfterWork(workThread, [box] { PostMessageA(box, WM_COMMAND, IDOK, 0); });
      SetEvent(nestedLoopRunning.get());
    });
  }

  // The menu of the main form's window, entered as the keyboard enters it,
  // left with Esc only once the work's thread has ended.
  void MenuUntilWorkEnds(DWORD workThread) {
    Note("menu opens");
    later_.Post([this, workThread] {
      // Inside the menu's own loop.
      GUITHREADINFO info{};
      info.cbSize = sizeof info;
      const bool inMenuMode = GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & GUI_INMENUMODE);
      Note(inMenuMode ? "in menu mode" : "not in menu mode");
      HWND window = form.Handle();
      AnswerAfterWork(workThread, [window] { PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0); });
      SetEvent(nestedLoopRunning.get());
    });
    SendMessageA(form.Handle(), WM_SYSCOMMAND, SC_KEYMENU, 0);
    Note("menu closed after the work");
  }

  MainForm& form;
  std::vector<std::string> calls;
  bool wrongThread = false;
  const win::KernelObject formClosed = NewEvent();
  const win::KernelObject nestedLoopRunning = NewEvent();

 private:
  static void DispatchOne(MSG& message) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // Another thread carries out `answer` once the work's thread has ended.
  void AnswerAfterWork(DWORD workThread, std::function<void()> answer) {
    win::KernelObject work(OpenThread(SYNCHRONIZE, FALSE, workThread));
    ASSERT_TRUE(work);
    closer_ = std::thread([work = std::move(work), answer = std::move(answer)] {
      WaitForSingleObject(work.get(), INFINITE);
      answer();
    });
  }

  DWORD windowsThread_;
  Later later_;
  std::thread closer_;
};

struct ContractCase {
  const char* name;
  std::function<void(Harness&)> work;  // on the work's thread
  // The calls as the windows' thread ran them, all before RunInBackground
  // returned.
  std::vector<std::string> calls;
  const char* workError;  // what RunInBackground passes on; null for nothing
  bool quitAfterTheWork;  // the end of the application waits for the main loop
};

void PrintTo(const ContractCase& c, std::ostream* out) { *out << c.name; }

void AwaitEvent(const win::KernelObject& event) { WaitForSingleObject(event.get(), INFINITE); }

const ContractCase kCases[] = {
    {"QueuedAndSynchronizedCallsRunInTheirOrder",
     [](Harness& h) {
       h.Queued("queued 1");
       h.Synchronized("synchronized 2");
       h.Queued("queued 3");
       h.Queued("queued 4");
       h.Synchronized("synchronized 5");
       h.Queued("queued 6, just before the end");
     },
     {"queued 1", "synchronized 2", "queued 3", "queued 4", "synchronized 5",
      "queued 6, just before the end"},
     nullptr,
     false},
    {"WhatASynchronizedCallThrowsReachesTheWork",
     [](Harness& h) {
       try {
         Application().Synchronize([&] {
           h.Note("synchronized call throws");
           throw Exception("from the window");
         });
         h.Queued("nothing thrown");
       } catch (const Exception& error) {
         h.Queued(std::string("the work caught: ") + error.what());
       }
     },
     {"synchronized call throws", "the work caught: from the window"},
     nullptr,
     false},
    {"WhatTheWorkThrowsReachesTheCaller",
     [](Harness& h) {
       h.Queued("queued before the throw");
       throw Exception("from the work");
     },
     {"queued before the throw"},
     "from the work",
     false},
    {"ACloseOfTheMainFormDuringTheWorkEndsTheApplicationAfterIt",
     [](Harness& h) {
       PostMessageA(h.form.Handle(), WM_CLOSE, 0, 0);
       AwaitEvent(h.formClosed);
       h.Queued("queued after the close");
       h.Synchronized("synchronized after the close");
     },
     {"form closed", "queued after the close", "synchronized after the close"},
     nullptr,
     true},
    {"TheWorkEndsWhileALoopOfTheProgramsOwnRuns",
     [](Harness& h) {
       const DWORD self = GetCurrentThreadId();
       Application().Queue([&h, self] { h.LoopUntilWorkEnds(self); });
       AwaitEvent(h.nestedLoopRunning);
       h.Queued("queued during the loop");
       h.Synchronized("synchronized during the loop");
       h.Queued("queued last");
     },
     {"loop begins", "queued during the loop", "synchronized during the loop", "queued last",
      "loop ends after the work"},
     nullptr,
     false},
    {"TheWorkEndsWhileAMessageBoxOfAQueuedCallIsOpen",
     [](Harness& h) {
       const DWORD self = GetCurrentThreadId();
       Application().Queue([&h, self] { h.BoxUntilWorkEnds(self); });
       AwaitEvent(h.nestedLoopRunning);
       h.Queued("queued while the box is open");
       h.Synchronized("synchronized while the box is open");
     },
     {"box opens", "box shows: Open while the work ends", "queued while the box is open",
      "synchronized while the box is open", "box closed after the work"},
     nullptr,
     false},
    {"TheWorkEndsWhileTheWindowIsInMenuMode",
     [](Harness& h) {
       const DWORD self = GetCurrentThreadId();
       Application().Queue([&h, self] { h.MenuUntilWorkEnds(self); });
       AwaitEvent(h.nestedLoopRunning);
       h.Queued("queued in menu mode");
       h.Synchronized("synchronized in menu mode");
     },
     {"menu opens", "in menu mode", "queued in menu mode", "synchronized in menu mode",
      "menu closed after the work"},
     nullptr,
     false},
    {"TheWorkEndsWhileTheExceptionBoxOfAQueuedCallIsOpen",
     [](Harness& h) {
       const DWORD self = GetCurrentThreadId();
       // What a queued call throws is shown in the exception box, a box of
       // the windows' thread like any other.
       Application().Queue([&h, self] {
         h.Note("queued call throws");
         h.AnswerBoxAfterWork(self);
         throw Exception("from a queued call");
       });
       AwaitEvent(h.nestedLoopRunning);
       h.Queued("queued while the box is open");
       h.Synchronized("synchronized while the box is open");
     },
     {"queued call throws", "box shows: from a queued call", "queued while the box is open",
      "synchronized while the box is open"},
     nullptr,
     false},
};

class BackgroundWork : public ::testing::TestWithParam<ContractCase> {
 protected:
  void SetUp() override { Application().Initialize(); }
};

TEST_P(BackgroundWork, KeepsItsContract) {
  const ContractCase& c = GetParam();
  MainForm form;
  ASSERT_EQ(Application().MainForm, &form);
  form.ShowForm();
  Harness harness(form);

  std::string error;
  try {
    Application().RunInBackground([&] { c.work(harness); });
  } catch (const Exception& e) {
    error = e.what();
  }
  // Returned: every call the work made has run.
  EXPECT_EQ(harness.calls, c.calls);
  EXPECT_FALSE(harness.wrongThread) << "a call ran on another thread than the windows'";
  EXPECT_EQ(error, c.workError ? c.workError : "");

  // The end of the application, asked for during the work, is left to the
  // main loop, which ends once it has handled what waits; nothing else ends
  // it. (Whether the system's quit message is still queued at this point
  // depends on which of the two threads came first, so the outcome is
  // judged by the loop's end.)
  Application().ProcessMessages();
  EXPECT_EQ(Application().Terminated(), c.quitAfterTheWork);
}

INSTANTIATE_TEST_SUITE_P(Cases, BackgroundWork, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ContractCase>& info) { return info.param.name; });

}  // namespace
