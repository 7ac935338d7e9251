/*
 * Makes uniquely named scratch folders under the system's temporary folder and removes folder
 * trees depth first, with separate Windows and POSIX versions of the temporary-folder lookup,
 * process number and single-name removal. RemoveTree lists a folder through EntriesOf, recurses
 * only into entries that are real folders and removes every other entry as a name, so a link is
 * never followed. ScratchFolder's destructor relies on RemoveTree; the whole-file helpers throw on
 * failure instead of returning a status.
 */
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

std::vector<Entry> EntriesOf(const std::string& folder) {
  std::vector<Entry> entries;
  for (const package::FolderEntry& entry : package::ListFolder(folder))
    entries.push_back({entry.name, entry.folder && !entry.link});
  return entries;
}

#ifdef _WIN32

std::string TemporaryFolder() {
  char path[MAX_PATH + 1] = {};
  // GetTempPathA returns the length without the terminator, or the size it would need when the
  // buffer is too small; both zero and that case give an empty string.
  const DWORD length = GetTempPathA(sizeof path, path);
  return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

std::string ProcessNumber() { return std::to_string(GetCurrentProcessId()); }

// A file, or a link or reparse point standing for a folder.
void RemoveName(const std::string& path) {
  package::SetReadOnly(path, false);
  // DeleteFileA fails on a link to a folder, which RemoveDirectoryA then removes as the link
  // itself.
  if (!DeleteFileA(path.c_str())) RemoveDirectoryA(path.c_str());
}

#else

std::string TemporaryFolder() { return std::filesystem::temp_directory_path().string(); }

std::string ProcessNumber() { return std::to_string(getpid()); }

void RemoveName(const std::string& path) { std::remove(path.c_str()); }

#endif

}  // namespace

ScratchFolder::ScratchFolder() {
  // Shared by every ScratchFolder in the process; with the process number in the base, names also
  // differ across parallel test processes, e.g. vur2-test-1234-0 then vur2-test-1234-1.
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
  // Closed before checking, so a failure to flush the bytes also throws.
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
  // The standard fixes mt19937's sequence, so a seed gives the same bytes on every platform; each
  // byte is the low eight bits of one draw.
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

}  // namespace test_support
