/*
 * Helpers for the end-to-end scenarios to create folder chains, copy, read and write whole files,
 * remove a folder tree only below a guard folder, and list folder contents. Where a Win32 call
 * fails, the error is raised as a DriverError with the thread's last error code appended.
 * FilesBelow and FoldersBelow share the recursive Walk, which builds each relative name from a
 * prefix that grows by one folder at each level. RemoveTree checks the guard before it deletes
 * anything.
 */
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

// An empty path stays empty rather than becoming a lone backslash.
std::string WithBackslash(std::string path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

// Reads the thread's last error, so it must run straight after the failing call, before another
// call can replace that value.
std::string LastError() { return " (error " + std::to_string(GetLastError()) + ")"; }

// Calls `visit(relativeName, isFolder)` for everything below `folder`.
template <typename Visit>
void Walk(const std::string& folder, const std::string& prefix, Visit&& visit) {
  // Depth-first: a folder's own name is visited before its contents, and the recursion extends
  // both the absolute folder and the relative prefix, e.g. "manual" and then "manual\vur2.html".
  for (const package::FolderEntry& entry : package::ListFolder(folder)) {
    visit(prefix + entry.name, entry.folder);
    if (entry.folder) Walk(folder + entry.name + "\\", prefix + entry.name + "\\", visit);
  }
}

}  // namespace

std::string Lower(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

void MakeFolders(const std::string& path) {
  const std::string full = WithBackslash(path);
  // Skip the drive ("C:\") and create each level below it.
  for (size_t cut = full.find('\\', 3); cut != std::string::npos; cut = full.find('\\', cut + 1)) {
    // For "C:\a\b" the full path is "C:\a\b\", and the loop takes "C:\a" and then "C:\a\b"; levels
    // that already exist are passed over.
    const std::string level = full.substr(0, cut);
    if (!FolderExists(level) && !CreateDirectoryA(level.c_str(), nullptr))
      throw DriverError("cannot create the folder " + level + LastError());
  }
}

void CopyOneFile(const std::string& from, const std::string& to) {
  // FALSE lets the copy overwrite an existing target.
  if (!CopyFileA(from.c_str(), to.c_str(), FALSE))
    throw DriverError("cannot copy " + from + " to " + to + LastError());
}

void WriteTextFile(const std::string& path, const std::string& text) {
  // The bytes are written unchanged, because WriteBytes opens the file in binary mode and so no
  // line endings are converted.
  WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DriverError("cannot read " + path);
  // Reads up to end of file in binary mode, so CR LF pairs stay intact; an empty file gives an
  // empty vector.
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream's error state is sticky, so a failed open or write is also reported here.
  if (!out.flush()) throw DriverError("cannot write " + path);
}

void RemoveTree(const std::string& folder, const std::string& guard) {
  // Both paths end in a backslash before the prefix test, so guard "C:\t\x" does not admit
  // "C:\t\xy". The comparison is in lower case, so "C:\T\x" and "c:\t\x" count as the same.
  const std::string root = WithBackslash(folder), fence = Lower(WithBackslash(guard));
  // A fence shorter than 4 characters, such as a bare "c:\", is refused. A folder equal to the
  // guard passes the test.
  if (fence.size() < 4 || Lower(root).rfind(fence, 0) != 0)
    throw DriverError("refusing to remove " + root + ": it is not below " + guard);
  // A missing folder counts as already removed.
  if (!FolderExists(root)) return;
  // The tests' one removal, which never enters a link.
  test_support::RemoveTree(root);
  // Success is judged by whether the folder is gone afterwards.
  if (FolderExists(root)) throw DriverError("cannot remove " + root + LastError());
}

std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  Walk(WithBackslash(folder), "", [&](const std::string& name, bool isFolder) {
    // Names are stored in lower case, so a test can compare them without regard to case; the set
    // also sorts them.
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

std::map<std::string, std::string> ReadKeyValueFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw DriverError("cannot read " + path);
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(in, line);) {
    // Drops a CR left at the end of a line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    // Lines without '=' are skipped. Key and value are not trimmed, and a repeated key keeps its
    // last value.
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

}  // namespace e2e
