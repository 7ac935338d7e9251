#include "classlib/application.h"

#include <commctrl.h>

#include "classlib/dialogs.h"
#include "classlib/forms.h"

TApplication& Application() {
  static TApplication application;
  return application;
}

void TApplication::Initialize() {
  instance_ = GetModuleHandleA(nullptr);
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);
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
    if (IsFormDialogMessage(MainForm, message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void TApplication::ProcessMessages() {
  lastTurn_ = std::chrono::steady_clock::now();
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      terminated_ = true;
      break;
    }
    if (IsFormDialogMessage(MainForm, message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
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
