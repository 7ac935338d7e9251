/*
 * Keeps a journal of files an install placed inside its install folder, removes them again, and
 * writes and reads back a manifest of them. Paths are stored as full paths and compared without
 * regard to letter case. RelativeToFolder decides whether a path lies below the install folder,
 * and recording, removal and the manifest all skip any path for which it returns empty.
 * IsSafeManifestEntry filters names both when the manifest is written and when it is read. Removal
 * walks the journal from its last entry back.
 */
#include "install_journal.h"

#include <windows.h>

#include <algorithm>

#include "files.h"
#include "handles.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Equal apart from letter case, as the file system compares names.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Two empty strings are equal without a call to CompareStringA.
  if (a.empty()) return true;
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                        static_cast<int>(b.size())) == CSTR_EQUAL;
}

std::string WithoutTrailingSeparators(std::string path) {
  while (!path.empty() && IsSeparator(path.back())) path.pop_back();
  return path;
}

std::string FolderPart(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Only backslashes count; the folders measured come from FullPathOf, whose result uses
// backslashes.
size_t Depth(const std::string& path) { return std::count(path.begin(), path.end(), '\\'); }

}  // namespace

std::string FullPathOf(const std::string& path) {
  if (path.empty()) return {};
  std::string full(MAX_PATH, '\0');
  for (;;) {
    DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // On failure the path is handed back unchanged.
    if (n == 0) return path;
    // GetFullPathNameA returns the length without the terminator when it fits, otherwise the size
    // needed with it, so the loop grows the buffer once and retries.
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n + 1);
  }
}

std::string RelativeToFolder(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty()) return {};
  const std::string base = WithoutTrailingSeparators(FullPathOf(folder));
  const std::string full = FullPathOf(path);
  // The character right after the base must be a backslash and something must follow it: with base
  // "C:\App", "C:\Apps\x" and "C:\App" itself both give empty.
  if (base.empty() || full.size() <= base.size() + 1 || full[base.size()] != '\\') return {};
  if (!SameText(std::string_view(full).substr(0, base.size()), base)) return {};
  return full.substr(base.size() + 1);
}

void RecordPlacedFile(std::vector<std::string>& journal, const std::string& installFolder,
                      const std::string& path) {
  // Paths outside the install folder are never recorded.
  if (RelativeToFolder(installFolder, path).empty()) return;
  const std::string full = FullPathOf(path);
  // A path already listed, in any letter case, is not added twice.
  for (const std::string& listed : journal)
    if (SameText(listed, full)) return;
  journal.push_back(full);
}

void RemovePlacedFiles(const std::vector<std::string>& journal, const std::string& installFolder) {
  std::vector<std::string> folders;
  for (auto placed = journal.rbegin(); placed != journal.rend(); ++placed) {
    const std::string relative = RelativeToFolder(installFolder, *placed);
    if (relative.empty()) continue;
    // Only existing files that are neither folders nor system files are deleted; a missing one is
    // passed over.
    const DWORD attributes = GetFileAttributesA(placed->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM)))
      DeleteFileForced(*placed);
    // A file in a subfolder adds its folder for removal; files directly in the install folder add
    // none, so the install folder itself stays.
    if (relative.find('\\') != std::string::npos) folders.push_back(FolderPart(FullPathOf(*placed)));
  }
  // Deepest first, so that a folder emptied by its subfolder's removal goes too.
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return Depth(a) > Depth(b); });
  // RemoveDirectoryA fails on a folder that still holds anything, which leaves it in place.
  for (const std::string& folder : folders) RemoveDirectoryA(folder.c_str());
}

bool IsSafeManifestEntry(std::string_view entry) {
  if (entry.empty() || IsSeparator(entry.front())) return false;
  size_t start = 0;
  // Going on to start == size makes a trailing separator yield an empty last part: "a\" is
  // refused.
  while (start <= entry.size()) {
    size_t end = entry.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = entry.size();
    const std::string_view part = entry.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    // A part ending in a dot or a space, or holding a control character or one of : * ? " < > |,
    // is refused.
    if (part.back() == '.' || part.back() == ' ') return false;
    for (unsigned char c : part)
      if (c < 0x20 || std::string_view(":*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
        return false;
    start = end + 1;
  }
  return true;
}

void WriteInstallManifest(const std::string& installFolder, const std::vector<std::string>& journal) {
  const std::string manifestPath = installFolder + "\\" + kManifestName;
  std::vector<std::string> names;
  auto add = [&names](const std::string& name) {
    for (const std::string& listed : names)
      if (SameText(listed, name)) return;
    names.push_back(name);
  };
  for (const std::string& placed : journal) {
    const std::string relative = RelativeToFolder(installFolder, placed);
    // Only safe relative names of files that still exist are written.
    if (!relative.empty() && IsSafeManifestEntry(relative) && FileExists(placed)) add(relative);
  }
  // The manifest lists itself, once.
  add(kManifestName);

  std::string text;
  for (const std::string& name : names) text += name + "\r\n";
  win::FileHandle file(CreateFileA(manifestPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  // A failed open, a short write or a failed close all raise the error.
  if (!file || !WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size() || !CloseHandle(file.release()))
    throw EInstallManifestError("Unable to write to " + manifestPath);
}

std::vector<std::string> ReadInstallManifest(const std::string& installFolder) {
  // A manifest names a few dozen files; anything far larger is not ours.
  constexpr DWORD kMaxManifestSize = 1 << 20;
  std::vector<std::string> entries;
  const std::string manifestPath = installFolder + "\\" + kManifestName;
  win::FileHandle file(CreateFileA(manifestPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return entries;
  LARGE_INTEGER size{};
  // A missing, unreadable or oversized manifest gives an empty list.
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > kMaxManifestSize) return entries;
  std::string text(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!text.empty() && !ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr))
    return entries;
  text.resize(read);

  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Lines may end in CRLF or a bare LF; unsafe lines are dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsSafeManifestEntry(line)) entries.push_back(std::move(line));
    start = end + 1;
  }
  return entries;
}
