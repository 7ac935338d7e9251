#pragma once
// One run of a program under test, started as a separate process.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/owned.h"
#include "driver/ui.h"
#include "driver/wait.h"

namespace e2e {

class AppProcess {
 public:
  // Starts `program` (a full path) with `workingFolder` as its current
  // folder and `arguments` as its command line after the program name.
  AppProcess(const std::string& program, const std::string& workingFolder, const std::string& arguments = "");
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;
  // A program still running when the test is over (a failed test) is ended,
  // so that it cannot stand in the way of the next one.
  ~AppProcess();

  DWORD Id() const { return id_; }
  const std::string& Name() const { return name_; }
  bool Running() const;
  std::optional<DWORD> ExitCode() const;  // empty while running
  // Waits until the program has ended and returns its exit code.
  DWORD WaitForExit(Millis timeout = kDefaultTimeout) const;

  std::vector<HWND> Windows() const { return TopLevelWindows(id_); }
  // Whether a thread of the program runs under `name`, the name the program
  // gave it (its description); false once that thread has ended.
  bool HasThreadNamed(const std::string& name) const;
  HWND FindWindow(const WindowQuery& query) const { return FindTopLevel(id_, query); }

  // Asks `probe` until it answers with something true, `pause` apart. Fails
  // with a DriverError naming `what` when the time is up or the program ends
  // first.
  template <typename Probe>
  auto WaitFor(const std::string& what, Probe&& probe, Millis timeout = kDefaultTimeout,
               Millis pause = kPollInterval) const {
    Deadline deadline(timeout);
    for (;;) {
      auto answer = probe();
      if (answer) return answer;
      if (auto code = ExitCode()) ThrowEnded(what, *code);
      if (deadline.Passed()) ThrowTimedOut(what, timeout);
      // The pause doubles as a wait for the program's end.
      WaitForSingleObject(process_.get(), static_cast<DWORD>(pause.count()));
    }
  }

  HWND WaitForWindow(const std::string& what, const WindowQuery& query,
                     Millis timeout = kDefaultTimeout) const {
    return WaitFor(
        what, [&] { return FindWindow(query); }, timeout);
  }

 private:
  [[noreturn]] void ThrowEnded(const std::string& what, DWORD code) const;
  [[noreturn]] void ThrowTimedOut(const std::string& what, Millis timeout) const;

  std::string name_;
  KernelHandle process_;
  DWORD id_ = 0;
};

}  // namespace e2e
