#pragma once
// Modal message boxes of the class library.
//
// Every modal box of the program goes through ShowDialog, one seam that tests
// can take over: a handler installed with SetDialogHandler sees each box (its
// caption, text and icon kind) and answers it without a window being shown.
#include <functional>
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned { mbOK = 1, mbYes = 2, mbNo = 4 };
using TMsgDlgButtons = unsigned;

// The icon a box carries.
enum class DialogIcon { None, Information, Error, Warning, Question };

// The buttons a box offers. A question's default button is "No": Enter or
// Esc on it never says yes to a change.
enum class DialogButtons { Ok, YesNo };

struct DialogRequest {
  std::string caption;
  std::string text;
  DialogIcon icon = DialogIcon::None;
  DialogButtons buttons = DialogButtons::Ok;
};

// Answers one box; returns the id of the button pressed (IDOK = 1, IDYES = 6,
// IDNO = 7).
using DialogHandler = std::function<int(const DialogRequest&)>;

// Installs a handler for every later box; an empty handler restores real
// boxes. Returns the handler that was in place.
DialogHandler SetDialogHandler(DialogHandler handler);

// Shows one box through the current handler, or as a real task-modal box
// centred on the screen when none is installed.
int ShowDialog(const DialogRequest& request);

// A box captioned "Information" or "Error" (or by its kind), carrying the
// kind's icon, with one "OK" button, or "Yes" and "No" for mbYes | mbNo.
// Returns the id of the button pressed.
int MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);

// A plain box without icon, captioned with the application title.
void ShowMessage(const std::string& message);

// The box in which the application reports an exception: no icon, captioned
// with the application title.
void ShowExceptionMessage(const std::string& message);
