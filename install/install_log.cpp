#include "install/install_log.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <ntsecapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "classlib/handles.h"
#include "install/filters.h"
#include "install/programs_entry.h"
#include "package/file_names.h"
#include "package/file_ops.h"

namespace {

constexpr char kHeader[] = "VUR2 install log";
// The only files the install puts into the system folder.
constexpr const char* kSystemFolderFiles[] = {"cvpro.ax", "cvpro2.ax"};
// The installed copy of the setup program: it runs the uninstall and stays.
constexpr char kSetupProgram[] = "setup.exe";

using package::FullPath;
using package::SameText;

using package::WithoutTrailingSeparators;

std::string Join(const std::string& folder, const std::string& name) {
  return name.empty() ? folder : package::JoinPath(folder, name);
}

DWORD AttributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

bool Exists(const std::string& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool IsFilterLibraryName(const std::string& name) {
  for (const char* library : kSystemFolderFiles)
    if (SameText(name, library)) return true;
  return false;
}

// An aside name is the record's name, ".~" and eight hexadecimal digits.
bool IsAsideOf(const std::string& aside, const std::string& name) {
  if (aside.size() != name.size() + 10 || !SameText(std::string_view(aside).substr(0, name.size()), name))
    return false;
  if (aside.compare(name.size(), 2, ".~") != 0) return false;
  return std::all_of(aside.begin() + static_cast<long>(name.size()) + 2, aside.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool IsHexDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool IsValidRecord(const LogRecord& record) {
  if (record.change == LogChange::kProgramsEntry)
    return record.place == LogPlace::kInstallFolder && record.name.empty() &&
           (record.aside.empty() || record.aside == kEarlierProgramsEntry);
  if (!record.aside.empty() && !IsAsideOf(record.aside, record.name)) return false;
  switch (record.place) {
    case LogPlace::kInstallFolder:
      if (record.name.empty()) return record.change == LogChange::kFolderCreated;
      return file_names::IsSafeRelativePath(record.name) && record.change != LogChange::kShortcutCreated &&
             record.change != LogChange::kLibraryPlaced;
    case LogPlace::kProgramGroup:
      if (record.name.empty()) return record.change == LogChange::kFolderCreated;
      return (record.change == LogChange::kShortcutCreated || record.change == LogChange::kFileReplaced) &&
             file_names::IsSafeRelativePath(record.name) &&
             file_names::FindFirstSeparator(record.name) == std::string::npos && record.name.size() > 4 &&
             SameText(record.name.substr(record.name.size() - 4), ".LNK");
    case LogPlace::kSystemFolder:
      return record.change == LogChange::kLibraryPlaced && IsFilterLibraryName(record.name);
    case LogPlace::kTemporaryFolder:
      return record.change == LogChange::kFolderCreated && IsScratchFolderName(record.name) &&
             record.aside.empty();
  }
  return false;
}

bool ParseRecord(const std::string& line, LogRecord& record) {
  if (line.size() < 4 || (line[0] != '+' && line[0] != '*')) return false;
  record.closed = line[0] == '+';
  record.change = static_cast<LogChange>(line[1]);
  if (line[2] != '\t') return false;
  std::vector<std::string> fields;
  size_t start = 3;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  if (fields.size() != 3 || fields[0].size() != 1) return false;
  record.place = static_cast<LogPlace>(fields[0][0]);
  record.name = fields[1];
  record.aside = fields[2];
  switch (record.change) {
    case LogChange::kFileCreated:
    case LogChange::kFileReplaced:
    case LogChange::kFolderCreated:
    case LogChange::kShortcutCreated:
    case LogChange::kLibraryPlaced:
    case LogChange::kProgramsEntry:
      break;
    default:
      return false;
  }
  return IsValidRecord(record);
}

std::string RecordLine(const LogRecord& record) {
  std::string line;
  line += record.closed ? '+' : '*';
  line += static_cast<char>(record.change);
  line += '\t';
  line += static_cast<char>(record.place);
  line += '\t' + record.name + '\t' + record.aside + "\r\n";
  return line;
}

std::string RandomTag() {
  unsigned char bytes[4] = {};
  if (!RtlGenRandom(bytes, sizeof bytes)) {
    const DWORD mixed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    std::memcpy(bytes, &mixed, sizeof bytes);
  }
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

// Writes `text` to a new file at `path`, flushed to the disk. A name that is
// taken by something other than a plain file is not written through.
bool WriteNewFile(const std::string& path, const std::string& text) {
  const DWORD attributes = AttributesOf(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    // A leftover of a save that was cut short, or a link planted there:
    // deleting the name never touches what a link points to.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
  }
  win::FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return false;
  DWORD written = 0;
  if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size() || !FlushFileBuffers(file.get()))
    return false;
  return CloseHandle(file.release()) != FALSE;
}

// Moves a file back to its own name, replacing what this run put there.
bool PutBack(const std::string& aside, const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return false;
  if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return MoveFileExA(aside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
         FALSE;
}

bool IsInUse(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_USER_MAPPED_FILE;
}

// The place's folder when nothing on the way to the record's name is a link.
bool ReachableWithoutLinks(const InstallLog& log, const LogRecord& record) {
  const LogFolders& folders = log.folders();
  switch (record.place) {
    case LogPlace::kInstallFolder:
      return !PassesThroughLink(folders.installFolder, record.name);
    case LogPlace::kProgramGroup:
      return !PassesThroughLink(folders.programGroup, record.name);
    case LogPlace::kSystemFolder:
    case LogPlace::kTemporaryFolder:
      return !package::IsLink(log.PathOf(record));
  }
  return false;
}

// Empties a run's scratch folder of the files extracted there; the folder is
// the run's own, made new under a name no one could plant.
void EmptyScratchFolder(const std::string& folder) {
  WIN32_FIND_DATAA data;
  win::FindHandle find(FindFirstFileA((folder + "\\*").c_str(), &data));
  if (!find) return;
  do {
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    DeleteOwnFile(folder + "\\" + data.cFileName);
  } while (FindNextFileA(find.get(), &data));
}

// Undoes one record. False when the record has to stay in the log.
bool Undo(InstallLog& log, const LogRecord& record, Removal which, std::vector<std::string>& folders) {
  if (record.place == LogPlace::kTemporaryFolder) {
    // Known only to a run on the same account; elsewhere the record goes.
    if (log.folders().temporaryFolder.empty()) return true;
    if (!ReachableWithoutLinks(log, record)) return true;
    EmptyScratchFolder(log.PathOf(record));
    folders.push_back(log.PathOf(record));
    return true;
  }
  if (!ReachableWithoutLinks(log, record)) return false;
  const std::string path = log.PathOf(record);
  const std::string aside = record.aside.empty() ? std::string() : log.AsidePathOf(record);
  const bool earlierKept = !aside.empty() && Exists(aside);

  if (record.change == LogChange::kProgramsEntry) {
    // Only the entry that names this install folder; an earlier install's
    // entry that this run rewrote names the same folder and stays.
    if (which == Removal::kRollBack && !record.aside.empty()) return true;
    const auto entry = ReadProgramsEntry();
    if (entry && package::SamePlace(entry->installLocation, log.folders().installFolder))
      RemoveProgramsEntry();
    return true;
  }
  if (record.change == LogChange::kFolderCreated) {
    // Removed once the files in it are gone, after the log itself.
    folders.push_back(path);
    return true;
  }
  // With an earlier version named but no longer aside, the earlier file is
  // at its name: it was never moved, or it is back already.
  if (!record.aside.empty() && !earlierKept) return true;
  const bool ownLibrary = record.change == LogChange::kLibraryPlaced && Exists(path);
  if (ownLibrary) CallRegistrationEntry(path, false);
  if (earlierKept) {
    if (!PutBack(aside, path)) return false;
    if (record.change == LogChange::kLibraryPlaced) CallRegistrationEntry(path, true);
    return true;
  }
  if (which == Removal::kUninstall && record.place == LogPlace::kInstallFolder &&
      SameText(record.name, kSetupProgram))
    return true;
  // Nothing there any more counts as removed.
  if (DeleteOwnFile(path)) return true;
  const DWORD error = GetLastError();
  if (which == Removal::kUninstall && IsInUse(error) && !package::IsLink(path)) {
    // The way the system removes a file in use: at the next restart.
    MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  return false;
}

}  // namespace

std::string RelativeToFolder(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty()) return {};
  // Without any separator at its end, a root too ("C:"): the path goes on
  // with one.
  std::string base = FullPath(folder);
  while (package::EndsWithSeparator(base)) base.pop_back();
  const std::string full = FullPath(path);
  if (base.empty() || full.size() <= base.size() + 1 || full[base.size()] != '\\') return {};
  if (!SameText(std::string_view(full).substr(0, base.size()), base)) return {};
  return full.substr(base.size() + 1);
}

bool IsScratchFolderName(std::string_view name) {
  constexpr std::string_view kPrefix = kScratchFolderPrefix;
  return name.size() == kPrefix.size() + 24 && name.substr(0, kPrefix.size()) == kPrefix &&
         IsHexDigits(name.substr(kPrefix.size()));
}

bool PassesThroughLink(const std::string& base, const std::string& relative) {
  std::string path = WithoutTrailingSeparators(base);
  if (package::IsLink(path)) return true;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = file_names::FindFirstSeparator(relative, start);
    if (end == std::string::npos) end = relative.size();
    path = Join(path, relative.substr(start, end - start));
    if (package::IsLink(path)) return true;
    start = end + 1;
  }
  return false;
}

bool DeleteOwnFile(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileA(path.c_str())) return true;
  win::PreservingLastError([&] { SetFileAttributesA(path.c_str(), attributes); });
  return false;
}

InstallLog::InstallLog(LogFolders folders) : folders_(std::move(folders)), runTag_(RandomTag()) {
  for (std::string* folder :
       {&folders_.installFolder, &folders_.programGroup, &folders_.systemFolder, &folders_.temporaryFolder})
    *folder = WithoutTrailingSeparators(FullPath(*folder));
}

void InstallLog::Load() {
  records_.clear();
  // A log names a few dozen files; anything far larger is not ours.
  constexpr DWORD kMaxLogSize = 1 << 20;
  const std::string path = Join(folders_.installFolder, kManifestName);
  if (PassesThroughLink(folders_.installFolder, kManifestName)) return;
  win::FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > kMaxLogSize) return;
  std::string text(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!text.empty() && !ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr))
    return;
  text.resize(read);

  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  const bool typed = !lines.empty() && lines.front() == kHeader;
  for (size_t i = typed ? 1 : 0; i < lines.size(); ++i) {
    LogRecord record;
    if (typed) {
      if (ParseRecord(lines[i], record)) records_.push_back(std::move(record));
    } else if (file_names::IsSafeRelativePath(lines[i]) && !SameText(lines[i], kManifestName)) {
      // An older manifest: the files of a finished install.
      record.name = lines[i];
      record.closed = true;
      records_.push_back(std::move(record));
    }
  }
}

bool InstallLog::HasOpenRecords() const {
  return std::any_of(records_.begin(), records_.end(), [](const LogRecord& r) { return !r.closed; });
}

std::string InstallLog::PathOf(const LogRecord& record) const {
  switch (record.place) {
    case LogPlace::kInstallFolder:
      return Join(folders_.installFolder, record.name);
    case LogPlace::kProgramGroup:
      return Join(folders_.programGroup, record.name);
    case LogPlace::kSystemFolder:
      return Join(folders_.systemFolder, record.name);
    case LogPlace::kTemporaryFolder:
      return Join(folders_.temporaryFolder, record.name);
  }
  return {};
}

std::string InstallLog::AsidePathOf(const LogRecord& record) const {
  LogRecord aside = record;
  aside.name = record.aside;
  return PathOf(aside);
}

std::string InstallLog::AsideNameFor(const std::string& name) {
  return name + ".~" + runTag_.substr(0, 4) + [this] {
    char count[5];
    std::snprintf(count, sizeof count, "%04x", (++asideCount_) & 0xFFFF);
    return std::string(count);
  }();
}

void InstallLog::Record(LogRecord record) {
  record.closed = false;
  records_.push_back(std::move(record));
  Save();
}

void InstallLog::DropNewest() {
  if (records_.empty()) return;
  records_.pop_back();
  Save();
}

void InstallLog::Close() {
  std::vector<LogRecord> kept;
  std::vector<std::pair<std::string, std::string>> earlier;  // aside, own path
  for (LogRecord record : records_) {
    // The scratch folder goes with the run that made it.
    if (record.place == LogPlace::kTemporaryFolder) continue;
    if (!record.closed && !record.aside.empty() && record.change != LogChange::kProgramsEntry) {
      earlier.emplace_back(AsidePathOf(record), PathOf(record));
      record.aside.clear();
    }
    if (record.change == LogChange::kFileReplaced)
      record.change =
          record.place == LogPlace::kProgramGroup ? LogChange::kShortcutCreated : LogChange::kFileCreated;
    record.closed = true;
    if (record.change == LogChange::kProgramsEntry) record.aside.clear();
    if (record.change != LogChange::kProgramsEntry && !Exists(PathOf(record))) continue;
    const bool listed = std::any_of(kept.begin(), kept.end(), [&](const LogRecord& k) {
      return k.place == record.place && SameText(k.name, record.name) &&
             (k.change == LogChange::kProgramsEntry) == (record.change == LogChange::kProgramsEntry);
    });
    if (!listed) kept.push_back(std::move(record));
  }
  const std::vector<LogRecord> open = std::move(records_);
  records_ = std::move(kept);
  try {
    Save();
  } catch (...) {
    records_ = open;
    throw;
  }
  for (const auto& [aside, own] : earlier) {
    // A file this run placed only on its way to its final name leaves the
    // name free again: the earlier file of that name goes back.
    if (!Exists(own))
      MoveFileExA(aside.c_str(), own.c_str(), MOVEFILE_WRITE_THROUGH);
    else
      DeleteOwnFile(aside);
  }
}

void InstallLog::Save() {
  const std::string path = Join(folders_.installFolder, kManifestName);
  if (records_.empty()) {
    if (!PassesThroughLink(folders_.installFolder, kManifestName)) DeleteOwnFile(path);
    return;
  }
  std::string text = std::string(kHeader) + "\r\n";
  for (const LogRecord& record : records_) text += RecordLine(record);
  // Written beside and then put in place at once: the log on the disk is
  // always whole, the old one or the new one.
  const std::string pending = path + ".new";
  if (PassesThroughLink(folders_.installFolder, "") || !WriteNewFile(pending, text) ||
      !MoveFileExA(pending.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteOwnFile(pending);
    throw EInstallLogError("Unable to write to " + path);
  }
}

void RemoveLoggedChanges(InstallLog& log, Removal which) {
  std::vector<LogRecord>& records = log.records();
  std::vector<LogRecord> kept;
  std::vector<std::string> folders;
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    const bool selected = which == Removal::kUninstall || !record->closed;
    if (!selected || !Undo(log, *record, which, folders)) kept.insert(kept.begin(), *record);
  }
  if (which == Removal::kUninstall) {
    // The setup program stays by design; it is no longer part of an install.
    std::erase_if(kept, [](const LogRecord& r) {
      return r.place == LogPlace::kInstallFolder && SameText(r.name, kSetupProgram);
    });
  }
  records = std::move(kept);
  try {
    log.Save();
  } catch (const EInstallLogError&) {
    // The saved log still names what was undone: undoing it again later
    // finds nothing left to do.
  }
  // Newest first, which is deepest first: a folder made inside another comes
  // after it in the log.
  for (const std::string& folder : folders) {
    if (!package::IsLink(folder)) RemoveDirectoryA(folder.c_str());
  }
}
