/*
 * Helpers for the program's own folder and for listing and deleting files that match a wildcard
 * pattern.
 */
#include "files.h"

#include <windows.h>

#include "file_names.h"
#include "handles.h"

std::string ProgramFolder() {
  std::string path(MAX_PATH, '\0');
  // The buffer doubles while the name fills it completely (n equals the size, so it may be cut
  // off), for example 260 to 520. A result of 0 gives an empty string.
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, file_names::FindLastSeparator(path)) + "\\";
}

std::vector<std::string> FindFiles(const std::string& pattern, unsigned attributeFilter) {
  constexpr unsigned kExcluding = faDirectory | faSysFile | faVolumeID;
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  win::FindHandle find(FindFirstFileA(pattern.c_str(), &data));
  if (!find) return names;
  do {
    std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    // A directory, system or volume entry is skipped unless the filter allows that attribute;
    // read-only, hidden and archive bits never exclude.
    if (data.dwFileAttributes & kExcluding & ~attributeFilter) continue;
    names.push_back(std::move(name));
  } while (FindNextFileA(find.get(), &data));
  return names;
}

bool DeleteFileForced(const std::string& path) {
  // Clearing the attributes lets a read-only file be deleted; failure of this call is ignored.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileA(path.c_str()) != FALSE;
}

void SweepFiles(const std::string& folder, const std::string& pattern) {
  // FindFiles returns bare names, so the folder is prefixed again; it must end in a separator.
  // Failed deletions are ignored.
  for (const std::string& name : FindFiles(folder + pattern, faReadOnly | faHidden | faArchive))
    DeleteFileForced(folder + name);
}
