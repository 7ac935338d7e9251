/*
 * Sends every message box through ShowDialog, which either hands the request to a handler
 * installed for the whole program or shows a real MessageBoxA. MessageDlg and the two plain
 * helpers only fill in a DialogRequest (caption, text, icon, buttons) and pass it on.
 */
#include "classlib/dialogs.h"

#include <windows.h>

#include <utility>

#include "classlib/application.h"

namespace {

// The handler is created on first use and shared by every call; it starts empty, so real boxes
// show until one is installed.
DialogHandler& CurrentHandler() {
  static DialogHandler handler;
  return handler;
}

// DialogIcon::None falls through to 0, so no icon flag is added.
UINT IconStyle(DialogIcon icon) {
  switch (icon) {
    case DialogIcon::Information:
      return MB_ICONINFORMATION;
    case DialogIcon::Error:
      return MB_ICONERROR;
    case DialogIcon::Warning:
      return MB_ICONWARNING;
    case DialogIcon::Question:
      return MB_ICONQUESTION;
    case DialogIcon::None:
      break;
  }
  return 0;
}

}  // namespace

DialogHandler SetDialogHandler(DialogHandler handler) {
  // std::exchange stores the new handler and returns the old one, so a caller can put it back
  // afterwards.
  return std::exchange(CurrentHandler(), std::move(handler));
}

int ShowDialog(const DialogRequest& request) {
  // Any non-empty handler answers instead of a window, and its return value is taken as the
  // pressed button's id.
  if (const DialogHandler& handler = CurrentHandler()) return handler(request);
  // Owned by the active window, which gets the focus back afterwards; with
  // no window up yet the box is task-modal. Either way every window of the
  // program waits for it.
  HWND owner = GetActiveWindow();
  UINT modality = owner ? MB_APPLMODAL : MB_TASKMODAL;
  // MB_DEFBUTTON2 makes "No" the default of a Yes/No box; every other request gets one OK button.
  const UINT buttons = request.buttons == DialogButtons::YesNo ? MB_YESNO | MB_DEFBUTTON2 : MB_OK;
  return MessageBoxA(owner, request.text.c_str(), request.caption.c_str(),
                     buttons | modality | MB_SETFOREGROUND | IconStyle(request.icon));
}

int MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int /*helpContext*/) {
  DialogRequest request;
  request.text = message;
  // Both bits are needed: mbYes | mbNo (6) gives Yes/No, while mbYes alone keeps the OK box.
  if ((buttons & mbYes) && (buttons & mbNo)) request.buttons = DialogButtons::YesNo;
  switch (type) {
    case mtInformation:
      request.caption = "Information";
      request.icon = DialogIcon::Information;
      break;
    case mtError:
      request.caption = "Error";
      request.icon = DialogIcon::Error;
      break;
    case mtWarning:
      request.caption = "Warning";
      request.icon = DialogIcon::Warning;
      break;
    case mtConfirmation:
      request.caption = "Confirm";
      request.icon = DialogIcon::Question;
      break;
    case mtCustom:
      request.caption = Application().Title;
      break;
  }
  return ShowDialog(request);
}

// Fills caption, text and icon in that order; buttons stay Ok.
void ShowMessage(const std::string& message) { ShowDialog({Application().Title, message, DialogIcon::None}); }

void ShowExceptionMessage(const std::string& message) {
  ShowDialog({Application().Title, message, DialogIcon::None});
}
