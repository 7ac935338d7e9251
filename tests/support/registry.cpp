/*
 * Reads, checks and deletes registry keys through the Win32 registry calls, and gets the system's
 * list of installed programs by running uninstaller.exe --list with its output piped back. Each
 * registry function opens its key itself, so they share no state and may be called in any order.
 * ListedPrograms blocks until the child's output pipe closes.
 */
#include "support/registry.h"

#include <stdexcept>

#include "platform/handles.h"

namespace test_support {

bool RegistryKeyExists(HKEY root, const std::string& subKey, REGSAM view) {
  HKEY opened = nullptr;
  // A key that exists but cannot be opened for reading in the chosen view also counts as missing.
  if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return false;
  win::RegistryKey key(opened);
  return true;
}

std::optional<std::string> RegistryString(HKEY root, const std::string& subKey, const std::string& name,
                                          REGSAM view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return std::nullopt;
  win::RegistryKey key(opened);
  char value[1024] = {};
  // One byte less than the buffer, so the zeroed last byte still ends the string when the stored
  // data has no terminator; a longer value makes the query fail and gives nullopt, as does a value
  // that is not a string type.
  DWORD size = sizeof value - 1, type = 0;
  if (RegQueryValueExA(key.get(), name.empty() ? nullptr : name.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::nullopt;
  return std::string(value);
}

void DeleteRegistryTree(HKEY root, const std::string& subKey) {
  LSTATUS status = RegDeleteTreeA(root, subKey.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    throw std::runtime_error("cannot delete the registry key " + subKey + " (error " +
                             std::to_string(status) + ")");
}

std::vector<std::string> ListedPrograms() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw std::runtime_error("cannot make a pipe");
  win::KernelObject reader(readEnd);
  win::KernelObject writer(writeEnd);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  // A writable array, as CreateProcessA takes a non-const command line.
  char commandLine[] = "uninstaller.exe --list";
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process))
    throw std::runtime_error("cannot start uninstaller.exe --list");
  win::KernelObject processHandle(process.hProcess);
  win::KernelObject threadHandle(process.hThread);
  writer.reset();  // the pipe ends when the client's copy of it closes
  std::string output;
  char chunk[4096];
  DWORD read = 0;
  while (ReadFile(readEnd, chunk, sizeof chunk, &read, nullptr) && read > 0) output.append(chunk, read);
  WaitForSingleObject(process.hProcess, 30000);
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits on newlines, drops a trailing carriage return and skips blank lines: "a\r\n\r\nb" gives
  // {"a", "b"}.
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace test_support
