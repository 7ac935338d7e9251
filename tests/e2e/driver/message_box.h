#pragma once
// The system's message boxes (MessageBoxA) of another process: finding,
// reading and answering them.
#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

enum class BoxIcon { None, Information, Error, Warning, Question, Unknown };
const char* ToString(BoxIcon icon);

struct MessageBoxView {
  HWND handle = nullptr;
  std::string caption;
  std::string text;  // the message (control 0xFFFF)
  BoxIcon icon = BoxIcon::None;
  std::vector<std::string> buttons;  // visible push buttons, in window order
};

// A dialog of the system's dialog class ("#32770") with the message text
// control of a message box.
bool IsMessageBox(HWND window);

// Reads caption, message, icon and buttons. The icon is told by its picture:
// the box's icon control is compared on screen with the system's own icons,
// drawn here the same way. (The icon handle that STM_GETICON returns belongs
// to the other process; under Wine it differs from the handle that
// LoadIcon(nullptr, IDI_...) gives here, so handles cannot be compared.)
MessageBoxView ReadMessageBox(HWND box);

// Clicks the box's button with this id (IDOK for an "OK" box).
void AnswerMessageBox(HWND box, int buttonId = IDOK);

}  // namespace e2e
