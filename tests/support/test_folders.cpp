#include "support/test_folders.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include "package/file_ops.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#endif

namespace test_support {

namespace {

struct Entry {
  std::string name;
  bool folder;  // a real folder, to be entered; links and files are not
};

#ifdef _WIN32

std::string TemporaryFolder() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof path, path);
  return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

std::string ProcessNumber() { return std::to_string(GetCurrentProcessId()); }

std::vector<Entry> EntriesOf(const std::string& folder) {
  std::vector<Entry> entries;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(package::JoinPath(folder, "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    const DWORD attributes = data.dwFileAttributes;
    entries.push_back({name, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                 (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0});
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return entries;
}

// A file, or a link or reparse point standing for a folder.
void RemoveName(const std::string& path) {
  package::SetReadOnly(path, false);
  if (!DeleteFileA(path.c_str())) RemoveDirectoryA(path.c_str());
}

#else

std::string TemporaryFolder() { return std::filesystem::temp_directory_path().string(); }

std::string ProcessNumber() { return std::to_string(getpid()); }

std::vector<Entry> EntriesOf(const std::string& folder) {
  std::vector<Entry> entries;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return entries;
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    const bool folderEntry =
        lstat(package::JoinPath(folder, name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    entries.push_back({name, folderEntry});
  }
  closedir(dir);
  return entries;
}

void RemoveName(const std::string& path) { std::remove(path.c_str()); }

#endif

}  // namespace

ScratchFolder::ScratchFolder() {
  static std::atomic<unsigned> counter{0};
  const std::string base = package::JoinPath(TemporaryFolder(), "vur2-test-" + ProcessNumber() + "-");
  // A name nobody else holds: the folder and everything in it is the test's.
  do path_ = base + std::to_string(counter++);
  while (package::NameTaken(path_));
  if (!package::CreateFolder(path_)) throw std::runtime_error("cannot create the scratch folder " + path_);
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

std::string ScratchFolder::operator/(std::string_view name) const { return package::JoinPath(path_, name); }

std::set<std::string> ScratchFolder::Entries() const { return FolderEntries(path_); }

void RemoveTree(const std::string& folder) {
  const std::string path = package::WithoutTrailingSeparators(folder);
  if (path.empty() || !package::FolderExists(path)) return;
  // A folder without write permission (POSIX) keeps its entries.
  package::SetReadOnly(path, false);
  for (const Entry& entry : EntriesOf(path)) {
    const std::string child = package::JoinPath(path, entry.name);
    if (entry.folder)
      RemoveTree(child);
    else
      RemoveName(child);
  }
  package::RemoveFolder(path);
}

std::set<std::string> FolderEntries(const std::string& folder) {
  if (!package::FolderExists(folder)) throw std::runtime_error("no folder " + folder);
  std::set<std::string> names;
  for (const Entry& entry : EntriesOf(folder)) names.insert(entry.name);
  return names;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out.fail()) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) throw std::runtime_error("cannot read " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

}  // namespace test_support
