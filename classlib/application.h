#pragma once
// The application object: title, main form and the message loop.
#include <windows.h>

#include <chrono>
#include <exception>
#include <functional>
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

  // Runs `work` on a thread of its own while this thread, the windows'
  // thread, keeps them answering; returns once the work has ended, and every
  // call it queued has run, and passes on what it threw. The work reaches the
  // windows only through Synchronize and Queue. The end is the end of the
  // work's thread, not a message: a loop that runs inside this one when the
  // work ends (a message box, the menu, a window being moved) takes nothing
  // from it, and this one returns once it has control again. The end of the
  // application asked for meanwhile reaches the main loop after the work.
  void RunInBackground(const std::function<void()>& work);
  // Runs `call` on the windows' thread and returns once it has run (at once
  // when called there); what it throws is passed on to the caller. The
  // calls of one thread through Synchronize and Queue run in the order they
  // were made.
  void Synchronize(const std::function<void()>& call);
  // Hands `call` to the windows' thread without waiting for it (runs it at
  // once when called there). What it throws is shown as any exception of a
  // window.
  void Queue(std::function<void()> call);

 private:
  // Hands a message to the main form's dialog manager or to its window.
  void Dispatch(MSG& message);
  // Dispatches the messages that wait; true when one was the end of the
  // application.
  bool DispatchWaiting();
  // Runs the calls of Synchronize and Queue that wait, in their order.
  void RunPostedCalls();
  static LRESULT CALLBACK SynchronizeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // A turn costs a tenth of a millisecond or more; every 10 ms keeps the
  // window answering at once to a person while costing the work about 1%.
  static constexpr std::chrono::milliseconds kMessageTurnInterval{10};

  HINSTANCE instance_ = nullptr;
  DWORD windowsThread_ = 0;
  HWND synchronizeWindow_ = nullptr;  // receives the calls of Synchronize
  bool terminated_ = false;
  std::chrono::steady_clock::time_point lastTurn_{};
};

// The one application object of the program.
TApplication& Application();
