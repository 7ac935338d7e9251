#include "classlib/application.h"

#include <commctrl.h>

#include "classlib/dialogs.h"
#include "classlib/forms.h"

TApplication& Application() {
  static TApplication application;
  return application;
}

namespace {

constexpr char kSynchronizeClass[] = "Vur2Synchronize";
constexpr UINT kSynchronizeMessage = WM_APP + 0x100;

// One call of Synchronize, as the windows' thread receives it.
struct SynchronizedCall {
  const std::function<void()>* call;
  std::exception_ptr error;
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
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &TApplication::SynchronizeProc;
  windowClass.hInstance = instance_;
  windowClass.lpszClassName = kSynchronizeClass;
  RegisterClassA(&windowClass);
  synchronizeWindow_ =
      CreateWindowExA(0, kSynchronizeClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, nullptr);
}

LRESULT CALLBACK TApplication::SynchronizeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kSynchronizeMessage) return DefWindowProcA(window, message, wParam, lParam);
  auto* call = reinterpret_cast<SynchronizedCall*>(lParam);
  try {
    (*call->call)();
  } catch (...) {
    call->error = std::current_exception();
  }
  return 0;
}

void TApplication::Synchronize(const std::function<void()>& call) {
  if (!synchronizeWindow_ || GetCurrentThreadId() == windowsThread_) {
    call();
    return;
  }
  SynchronizedCall synchronized{&call, nullptr};
  SendMessageA(synchronizeWindow_, kSynchronizeMessage, 0, reinterpret_cast<LPARAM>(&synchronized));
  if (synchronized.error) std::rethrow_exception(synchronized.error);
}

namespace {

// What the work's thread shares with the windows' thread.
struct BackgroundWork {
  const std::function<void()>* work;
  std::exception_ptr error;
  HWND wake;
  volatile LONG done = 0;
};

DWORD WINAPI RunWork(void* parameter) {
  auto* background = static_cast<BackgroundWork*>(parameter);
  try {
    (*background->work)();
  } catch (...) {
    background->error = std::current_exception();
  }
  InterlockedExchange(&background->done, 1);
  // Wakes the windows' thread, which may be waiting for a message.
  PostMessageA(background->wake, WM_NULL, 0, 0);
  return 0;
}

}  // namespace

void TApplication::RunInBackground(const std::function<void()>& work) {
  if (!synchronizeWindow_ || GetCurrentThreadId() != windowsThread_) {
    work();
    return;
  }
  BackgroundWork background{&work, nullptr, synchronizeWindow_};
  const HANDLE thread = CreateThread(nullptr, 0, RunWork, &background, 0, nullptr);
  if (!thread) {
    work();
    return;
  }
  // The windows answer meanwhile; the calls the work makes through
  // Synchronize arrive as sent messages and run in GetMessage.
  bool quit = false;
  MSG message;
  while (InterlockedCompareExchange(&background.done, 0, 0) == 0) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      quit = true;
      continue;
    }
    Dispatch(message);
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  // The end of the application, asked for meanwhile, goes to the main loop.
  if (quit) PostQuitMessage(0);
  if (background.error) std::rethrow_exception(background.error);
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
  if (IsFormDialogMessage(MainForm, message)) return;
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
