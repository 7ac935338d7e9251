#include "classlib/application.h"

#include <commctrl.h>

#include <memory>

#include "classlib/dialogs.h"
#include "classlib/forms.h"
#include "package/thread_name.h"
#include "platform/exceptions.h"
#include "platform/handles.h"

TApplication& Application() {
  static TApplication application;
  return application;
}

namespace {

constexpr char kSynchronizeClass[] = "Vur2Synchronize";
// The calls of other threads, posted to the windows' thread in the order they
// are made: a call to carry out and wait for (Synchronize), and one to carry
// out without waiting (Queue). Any loop of the windows' thread runs them.
constexpr UINT kSynchronizeMessage = WM_APP + 0x100;
constexpr UINT kQueuedMessage = WM_APP + 0x101;

// One call of Synchronize, as the windows' thread receives it.
struct SynchronizedCall {
  const std::function<void()>* call;
  std::exception_ptr error;
  HANDLE done;  // set once the call has run
};

}  // namespace

void TApplication::Initialize() {
  instance_ = GetModuleHandleA(nullptr);
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);
  if (synchronizeWindow_) return;
  windowsThread_ = GetCurrentThreadId();
  package::NameThisThread("vur2-window");
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &TApplication::SynchronizeProc;
  windowClass.hInstance = instance_;
  windowClass.lpszClassName = kSynchronizeClass;
  RegisterClassA(&windowClass);
  synchronizeWindow_ =
      CreateWindowExA(0, kSynchronizeClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, nullptr);
}

LRESULT CALLBACK TApplication::SynchronizeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kSynchronizeMessage: {
      auto* call = reinterpret_cast<SynchronizedCall*>(lParam);
      try {
        (*call->call)();
      } catch (...) {
        call->error = std::current_exception();
      }
      SetEvent(call->done);
      return 0;
    }
    case kQueuedMessage: {
      const std::unique_ptr<std::function<void()>> call(reinterpret_cast<std::function<void()>*>(lParam));
      try {
        (*call)();
      } catch (...) {
        Application().HandleException(std::current_exception());
      }
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

void TApplication::Synchronize(const std::function<void()>& call) {
  if (!synchronizeWindow_ || GetCurrentThreadId() == windowsThread_) {
    call();
    return;
  }
  const win::KernelObject done(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!done) throw Exception("The program cannot reach its window.");
  SynchronizedCall synchronized{&call, nullptr, done.get()};
  if (!PostMessageA(synchronizeWindow_, kSynchronizeMessage, 0, reinterpret_cast<LPARAM>(&synchronized)))
    throw Exception("The program cannot reach its window.");
  WaitForSingleObject(done.get(), INFINITE);
  if (synchronized.error) std::rethrow_exception(synchronized.error);
}

void TApplication::Queue(std::function<void()> call) {
  if (!synchronizeWindow_ || GetCurrentThreadId() == windowsThread_) {
    call();
    return;
  }
  auto posted = std::make_unique<std::function<void()>>(std::move(call));
  if (PostMessageA(synchronizeWindow_, kQueuedMessage, 0, reinterpret_cast<LPARAM>(posted.get())))
    posted.release();  // the windows' thread deletes it once it has run
}

namespace {

// What the work's thread shares with the windows' thread.
struct BackgroundWork {
  const std::function<void()>* work;
  std::exception_ptr error;
};

DWORD WINAPI RunWork(void* parameter) {
  package::NameThisThread("vur2-work");
  auto* background = static_cast<BackgroundWork*>(parameter);
  try {
    (*background->work)();
  } catch (...) {
    background->error = std::current_exception();
  }
  // The end of the work is the end of this thread: the windows' thread waits
  // for its handle, whatever loop it runs meanwhile, and needs no message.
  return 0;
}

}  // namespace

void TApplication::RunInBackground(const std::function<void()>& work) {
  if (!synchronizeWindow_ || GetCurrentThreadId() != windowsThread_) {
    work();
    return;
  }
  BackgroundWork background{&work, nullptr};
  const win::KernelObject thread(CreateThread(nullptr, 0, RunWork, &background, 0, nullptr));
  if (!thread) {
    work();
    return;
  }
  // The windows answer meanwhile; the calls the work posts through
  // Synchronize and Queue run as their messages come, in order, in this
  // loop or in any loop that runs inside it (a message box, the menu, a
  // window being moved). Whichever loop runs when the work ends, this one
  // finds the thread's handle signalled once it has control again.
  bool quit = false;
  HANDLE ended = thread.get();
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjectsEx(1, &ended, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woken == WAIT_OBJECT_0) break;
    if (woken == WAIT_FAILED) {
      // Not for a handle this function owns; should the system refuse the
      // wait all the same, the work is waited for a turn at a time.
      while (WaitForSingleObject(ended, static_cast<DWORD>(kMessageTurnInterval.count())) == WAIT_TIMEOUT)
        quit |= DispatchWaiting();
      break;
    }
    // One message at a time: the work's end is looked at again after each.
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) continue;
    if (message.message == WM_QUIT) {
      quit = true;
      continue;
    }
    Dispatch(message);
  }
  // Calls the work posted just before its end that no loop has taken yet.
  RunPostedCalls();
  // The end of the application, asked for meanwhile, goes to the main loop.
  if (quit) PostQuitMessage(0);
  if (background.error) std::rethrow_exception(background.error);
}

bool TApplication::DispatchWaiting() {
  bool quit = false;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT)
      quit = true;
    else
      Dispatch(message);
  }
  return quit;
}

void TApplication::RunPostedCalls() {
  MSG message;
  while (PeekMessageA(&message, synchronizeWindow_, kSynchronizeMessage, kQueuedMessage, PM_REMOVE))
    DispatchMessageA(&message);
}

namespace {

// Lets the main form's dialog manager have keyboard input first, so that Tab
// moves between the controls of its pages.
bool IsFormDialogMessage(TForm* form, MSG& message) {
  return form && form->Handle() && IsWindowEnabled(form->Handle()) &&
         IsDialogMessageA(form->Handle(), &message);
}

}  // namespace

void TApplication::Run() {
  try {
    if (MainForm) MainForm->ShowForm();
  } catch (...) {
    HandleException(std::current_exception());
  }
  MSG message;
  while (!terminated_) {
    BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      terminated_ = true;
      break;
    }
    Dispatch(message);
  }
}

void TApplication::Dispatch(MSG& message) {
  if (IsFormDialogMessage(MainForm, message)) {
    // A key (Tab, an arrow) or a click may have moved the focus to or from
    // a push button: the button Enter presses is drawn as the default.
    if ((message.message == WM_KEYDOWN || message.message == WM_LBUTTONDOWN) && MainForm &&
        MainForm->Handle())
      MainForm->MarkDefaultButton();
    return;
  }
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

void TApplication::ProcessMessages() {
  lastTurn_ = std::chrono::steady_clock::now();
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      terminated_ = true;
      break;
    }
    Dispatch(message);
  }
}

void TApplication::ProcessMessagesWhenDue() {
  if (std::chrono::steady_clock::now() - lastTurn_ >= kMessageTurnInterval) ProcessMessages();
}

void TApplication::Terminate() {
  if (!terminated_) PostQuitMessage(0);
  terminated_ = true;
}

void TApplication::HandleException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    ShowExceptionMessage(e.what());
  } catch (...) {
    ShowExceptionMessage("Unknown error.");
  }
}
