#include "driver/disk.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "driver/owned.h"
#include "driver/wait.h"
#include "support/test_folders.h"

namespace e2e {

namespace {

std::string WithBackslash(std::string path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

std::string LastError() { return " (error " + std::to_string(GetLastError()) + ")"; }

// Calls `visit(relativeName, isFolder)` for everything below `folder`.
template <typename Visit>
void Walk(const std::string& folder, const std::string& prefix, Visit&& visit) {
  WIN32_FIND_DATAA found{};
  win::FindHandle search(FindFirstFileA((folder + "*").c_str(), &found));
  if (!search) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    visit(prefix + name, isFolder);
    if (isFolder) Walk(folder + name + "\\", prefix + name + "\\", visit);
  } while (FindNextFileA(search.get(), &found));
}

}  // namespace

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

void MakeFolders(const std::string& path) {
  const std::string full = WithBackslash(path);
  // Skip the drive ("C:\") and create each level below it.
  for (size_t cut = full.find('\\', 3); cut != std::string::npos; cut = full.find('\\', cut + 1)) {
    const std::string level = full.substr(0, cut);
    if (!FolderExists(level) && !CreateDirectoryA(level.c_str(), nullptr))
      throw DriverError("cannot create the folder " + level + LastError());
  }
}

void CopyOneFile(const std::string& from, const std::string& to) {
  if (!CopyFileA(from.c_str(), to.c_str(), FALSE))
    throw DriverError("cannot copy " + from + " to " + to + LastError());
}

void WriteTextFile(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DriverError("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw DriverError("cannot write " + path);
}

void RemoveTree(const std::string& folder, const std::string& guard) {
  const std::string root = WithBackslash(folder), fence = Lower(WithBackslash(guard));
  if (fence.size() < 4 || Lower(root).rfind(fence, 0) != 0)
    throw DriverError("refusing to remove " + root + ": it is not below " + guard);
  if (!FolderExists(root)) return;
  // The tests' one removal, which never enters a link.
  test_support::RemoveTree(root);
  if (FolderExists(root)) throw DriverError("cannot remove " + root + LastError());
}

std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  Walk(WithBackslash(folder), "", [&](const std::string& name, bool isFolder) {
    if (!isFolder) files.insert(Lower(name));
  });
  return files;
}

std::set<std::string> FoldersBelow(const std::string& folder) {
  std::set<std::string> folders;
  Walk(WithBackslash(folder), "", [&](const std::string& name, bool isFolder) {
    if (isFolder) folders.insert(Lower(name));
  });
  return folders;
}

bool RegistryKeyExists(HKEY root, const std::string& subKey, REGSAM view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return false;
  RegistryKey key(opened);
  return true;
}

std::optional<std::string> RegistryString(HKEY root, const std::string& subKey, const std::string& name,
                                          REGSAM view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return std::nullopt;
  RegistryKey key(opened);
  char value[1024] = {};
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
    throw DriverError("cannot delete the registry key " + subKey + " (error " + std::to_string(status) + ")");
}

std::vector<std::string> ListedPrograms() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw DriverError("cannot make a pipe");
  KernelHandle reader(readEnd);
  KernelHandle writer(writeEnd);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  char commandLine[] = "uninstaller.exe --list";
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process))
    throw DriverError("cannot start uninstaller.exe --list");
  KernelHandle processHandle(process.hProcess);
  KernelHandle threadHandle(process.hThread);
  writer.reset();  // the pipe ends when the client's copy of it closes
  std::string output;
  char chunk[4096];
  DWORD read = 0;
  while (ReadFile(readEnd, chunk, sizeof chunk, &read, nullptr) && read > 0) output.append(chunk, read);
  WaitForSingleObject(process.hProcess, 30000);
  std::vector<std::string> lines;
  size_t start = 0;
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

std::map<std::string, std::string> ReadKeyValueFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw DriverError("cannot read " + path);
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

}  // namespace e2e
