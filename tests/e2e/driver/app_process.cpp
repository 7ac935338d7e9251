/*
 * Starts a program as a process of its own and keeps its handle, so that the driver can ask
 * whether it runs, read its exit code and look through its threads. A failed start throws a
 * DriverError. The destructor ends a process still running with exit code 99 and waits up to 5 s
 * for it. Waits that fail report through ThrowEnded or ThrowTimedOut; the latter lists the visible
 * top-level windows to show where the program stood.
 */
#include "driver/app_process.h"

#include <tlhelp32.h>

namespace e2e {

AppProcess::AppProcess(const std::string& program, const std::string& workingFolder,
                       const std::string& arguments) {
  // With no backslash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path becomes
  // the name.
  name_ = program.substr(program.find_last_of('\\') + 1);
  // Quoted so that a path with spaces stays one argument.
  std::string commandLine = "\"" + program + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessA may write into its command line, hence the non-const buffer from
  // commandLine.data().
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      workingFolder.c_str(), &startup, &info))
    throw DriverError("cannot start " + program + " (error " + std::to_string(GetLastError()) + ")");
  process_.reset(info.hProcess);
  // Only the process handle is kept; the thread's handle is closed when this wrapper leaves scope.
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
  // The wait succeeded, so the process has ended and ExitCode holds a value.
  return *ExitCode();
}

bool AppProcess::HasThreadNamed(const std::string& name) const {
  // Windows 10 and later, and Wine; looked up so that the driver still
  // starts where it is missing.
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  static const auto getDescription = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetThreadDescription")));
  if (!getDescription) throw DriverError("the system cannot tell the names of threads");
  const std::wstring wanted(name.begin(), name.end());  // the program's names are ASCII
  const win::FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) throw DriverError("cannot list the threads of " + name_);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID != id_) continue;
    const KernelHandle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID));
    PWSTR description = nullptr;
    // Threads that cannot be opened or described are skipped rather than ending the search.
    if (!thread || FAILED(getDescription(thread.get(), &description))) continue;
    const bool found = description && wanted == description;
    LocalFree(description);
    if (found) return true;
  }
  return false;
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
