#pragma once
// The application object: title, main form and the message loop.
#include <windows.h>

#include <chrono>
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
  // The same once kMessageTurnInterval has passed since the last turn, else
  // nothing. Long work calls it after every piece, however small: the window
  // answers within a few milliseconds, and the work does not pay for a turn
  // after each piece.
  void ProcessMessagesWhenDue();
  // Ends the message loop once control is back in it.
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Shows an exception in the exception box. Called for every exception that
  // reaches a window procedure or the message loop.
  void HandleException(std::exception_ptr error);

 private:
  // A turn costs a tenth of a millisecond or more; every 10 ms keeps the
  // window answering at once to a person while costing the work about 1%.
  static constexpr std::chrono::milliseconds kMessageTurnInterval{10};

  HINSTANCE instance_ = nullptr;
  bool terminated_ = false;
  std::chrono::steady_clock::time_point lastTurn_{};
};

// The one application object of the program.
TApplication& Application();
