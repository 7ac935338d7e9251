#include "driver/app_process.h"

namespace e2e {

AppProcess::AppProcess(const std::string& program, const std::string& workingFolder,
                       const std::string& arguments) {
  name_ = program.substr(program.find_last_of('\\') + 1);
  std::string commandLine = "\"" + program + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      workingFolder.c_str(), &startup, &info))
    throw DriverError("cannot start " + program + " (error " + std::to_string(GetLastError()) + ")");
  process_.reset(info.hProcess);
  KernelHandle thread(info.hThread);
  id_ = info.dwProcessId;
}

AppProcess::~AppProcess() {
  if (process_ && Running()) {
    TerminateProcess(process_.get(), 99);
    WaitForSingleObject(process_.get(), 5000);
  }
}

bool AppProcess::Running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

std::optional<DWORD> AppProcess::ExitCode() const {
  if (Running()) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

DWORD AppProcess::WaitForExit(Millis timeout) const {
  if (WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    ThrowTimedOut("its end", timeout);
  return *ExitCode();
}

void AppProcess::ThrowEnded(const std::string& what, DWORD code) const {
  throw DriverError(name_ + " ended with exit code " + std::to_string(code) +
                    " while the driver waited for " + what);
}

void AppProcess::ThrowTimedOut(const std::string& what, Millis timeout) const {
  std::string shown;
  for (HWND window : Windows())
    if (IsWindowVisible(window)) shown += (shown.empty() ? "" : ", ") + Describe(window);
  throw DriverError(name_ + ": waited " + std::to_string(timeout.count()) + " ms for " + what +
                    " in vain; visible windows: " + (shown.empty() ? "none" : shown));
}

}  // namespace e2e
