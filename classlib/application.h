#pragma once
// The application object: title, main form and the message loop.
#include <windows.h>

#include <exception>
#include <string>

class TForm;

class TApplication {
 public:
  // Caption of plain message boxes and of the taskbar button.
  std::string Title;
  TForm* MainForm = nullptr;

  void Initialize();
  HINSTANCE Instance() const { return instance_; }

  // Shows the main form and runs the message loop until the application ends.
  void Run();
  // Handles the messages that are waiting, then returns. Long work calls it
  // so that the window is repainted and answers input meanwhile.
  void ProcessMessages();
  // Ends the message loop once control is back in it.
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Shows an exception in the exception box. Called for every exception that
  // reaches a window procedure or the message loop.
  void HandleException(std::exception_ptr error);

 private:
  HINSTANCE instance_ = nullptr;
  bool terminated_ = false;
};

// The one application object of the program.
TApplication& Application();
