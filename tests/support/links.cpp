/*
 * On Windows builds, makes and removes symbolic links from the Linux side: each Windows path is
 * turned into a Linux path through Wine's wine_get_unix_file_name export, and ln or rm is run as a
 * Linux program from /bin. Because the program's end is not reliably awaited, each call then polls
 * the link's file attributes until it shows up or goes away. On other systems the POSIX symlink
 * and unlink calls do the work directly.
 */
#include "support/links.h"

#include "package/file_ops.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace test_support {

#ifdef _WIN32

std::string UnixPathOf(const std::string& windowsPath) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  // The export is looked up at run time. A null result means no Unix path can be had, so the empty
  // string is returned.
  const auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return {};
  wchar_t wide[MAX_PATH];
  // A path longer than MAX_PATH wide characters fails here and yields "".
  if (!MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH)) return {};
  char* name = unixName(wide);
  if (!name) return {};
  std::string result = name;
  // The returned name lives on the process heap; it is copied into result before being freed.
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

bool RunLinuxProgram(const std::string& commandLine) {
  // The program is named by its path on drive Z:, under the bin folder; commandLine goes on
  // unchanged as its arguments.
  std::string command = "Z:\\bin\\" + commandLine;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  // Waits at most 10000 ms. A program still running is left running, and the result is true once
  // it has started.
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Wine does not always wait for a Linux program's end: the effect is looked for.
template <typename Check>
bool WaitFor(Check check) {
  // 100 tries 50 ms apart: about five seconds before giving up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (check()) return true;
    Sleep(50);
  }
  return false;
}

}  // namespace

bool MakeSymbolicLink(const std::string& link, const std::string& target) {
  const std::string unixLink = UnixPathOf(link);
  const std::string unixTarget = UnixPathOf(target);
  if (unixLink.empty() || unixTarget.empty()) return false;
  // The outcome of RunLinuxProgram is ignored; only the poll for the link's presence decides the
  // result.
  RunLinuxProgram("ln -s " + Quoted(unixTarget) + " " + Quoted(unixLink));
  return WaitFor([&] { return GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

void RemoveSymbolicLink(const std::string& link) {
  const std::string unixLink = UnixPathOf(link);
  if (unixLink.empty()) return;
  RunLinuxProgram("rm -f " + Quoted(unixLink));
  // Nothing is reported: a link still present after the poll goes unnoticed.
  WaitFor([&] { return GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

#else

bool MakeSymbolicLink(const std::string& link, const std::string& target) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

void RemoveSymbolicLink(const std::string& link) { ::unlink(link.c_str()); }

#endif

}  // namespace test_support
