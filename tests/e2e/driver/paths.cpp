/*
 * Finds the folders the tests use: the build tree, from the compile-time VUR2_E2E_BUILD_DIR turned
 * into a Windows path, and folders below it; the running program's folder; and system folders read
 * through Win32 calls. The folder functions that follow end their paths in a backslash. Conversion
 * between host and Windows paths uses Wine's wine_get_dos_file_name and wine_get_unix_file_name,
 * looked up in kernel32 at run time, and falls back when they are absent.
 */
#include "driver/paths.h"

#include <shlobj.h>
#include <windows.h>

#include <stdexcept>

#ifndef VUR2_E2E_BUILD_DIR
#error "VUR2_E2E_BUILD_DIR must name the build tree"
#endif

namespace e2e {

namespace {

std::string WithBackslash(std::string path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

std::string FromWide(const wchar_t* text) {
  // Given a length of -1, the call returns the size needed including the terminator; the
  // terminator is cut off after the conversion. If the size call fails, the result is empty.
  int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(size > 0 ? static_cast<size_t>(size) : 1, '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, result.data(), size, nullptr, nullptr);
  result.resize(result.size() - 1);
  return result;
}

// Wine's own path conversions, present only when running under Wine. Their
// results come from the process heap.
using UnixName = char* (*)(const wchar_t*);
using DosName = wchar_t* (*)(const char*);

template <typename F>
F WineFunction(const char* name) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  // Casting through void* turns the FARPROC into the wanted function pointer type; the result is
  // null where the export does not exist.
  return kernel ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

}  // namespace

std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  // The returned length excludes the terminator; a longer path is cut at MAX_PATH.
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string full(path, length);
  // Keeps everything up to and including the last backslash; with no backslash, npos+1 wraps to 0
  // and gives an empty string.
  return full.substr(0, full.find_last_of('\\') + 1);
}

std::string WindowsPath(const std::string& hostPath) {
  // Only paths that start with '/' are treated as host paths.
  if (hostPath.empty() || hostPath.front() != '/') return hostPath;
  if (auto toDos = WineFunction<DosName>("wine_get_dos_file_name")) {
    if (wchar_t* dos = toDos(hostPath.c_str())) {
      std::string result = FromWide(dos);
      HeapFree(GetProcessHeap(), 0, dos);
      return result;
    }
  }
  // Wine's default drive Z: is the Unix root.
  std::string result = "Z:" + hostPath;
  for (char& c : result)
    if (c == '/') c = '\\';
  return result;
}

std::string HostPath(const std::string& windowsPath) {
  auto toUnix = WineFunction<UnixName>("wine_get_unix_file_name");
  if (!toUnix) return windowsPath;
  // The size includes the terminator, so the wide string holds one extra zero at its end, which
  // c_str() does not affect.
  int size = MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide.data(), size);
  char* unixName = toUnix(wide.c_str());
  if (!unixName) return windowsPath;
  std::string result(unixName);
  HeapFree(GetProcessHeap(), 0, unixName);
  return result;
}

std::string BuildFolder() { return WithBackslash(WindowsPath(VUR2_E2E_BUILD_DIR)); }
std::string DemoFolder() { return BuildFolder() + "demo\\"; }
std::string SecretsFile() { return BuildFolder() + "package-secrets.txt"; }
std::string ScreenshotsFolder() { return BuildFolder() + "screenshots\\"; }

std::string TempFolder() {
  char path[MAX_PATH + 1] = {};
  // GetTempPathA returns the length without the terminator, or the size needed when the buffer is
  // too small; a value above MAX_PATH is taken as failure.
  DWORD length = GetTempPathA(sizeof path, path);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
  return WithBackslash(std::string(path, length));
}

std::string SystemFolder() {
  char path[MAX_PATH] = {};
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  // Here a length of MAX_PATH or more means the buffer was too small.
  if (length == 0 || length >= MAX_PATH) throw std::runtime_error("no system folder");
  return WithBackslash(std::string(path, length));
}

std::string SystemWow64Folder() {
  char path[MAX_PATH] = {};
  UINT length = GetSystemWow64DirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) throw std::runtime_error("no 32-bit system folder");
  return WithBackslash(std::string(path, length));
}

std::string ProgramsFolder() {
  char path[MAX_PATH] = {};
  // FALSE means the folder is not created when it is missing.
  if (!SHGetSpecialFolderPathA(nullptr, path, CSIDL_PROGRAMS, FALSE))
    throw std::runtime_error("no Programs folder");
  return WithBackslash(path);
}

}  // namespace e2e
