#include "install/install_log.h"

#include <cryptopp/sha.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "install/filters.h"
#include "install/product_layout.h"
#include "install/programs_entry.h"
#include "install/shortcuts.h"
#include "package/file_names.h"
#include "package/file_ops.h"
#include "platform/handles.h"

namespace {

using product::kInstallLogHeader;
// The installed copy of the setup program: it runs the uninstall and stays.
using product::kSetupProgram;
// The log is saved beside itself first, then put in its place.
constexpr char kPendingSuffix[] = ".new";

using package::File;
using package::FileRemoval;
using package::FullPath;
using package::IsAsideName;
using package::OpenOutcome;
using package::SameText;
using package::WithoutTrailingSeparators;

std::string Join(const std::string& folder, const std::string& name) {
  return name.empty() ? folder : package::JoinPath(folder, name);
}

// One of the setup files in the install folder.
bool IsSetupFile(LogPlace place, const std::string& name) {
  if (place != LogPlace::kInstallFolder) return false;
  for (std::string_view setupFile : product::kSetupFiles)
    if (SameText(name, setupFile)) return true;
  return false;
}

bool IsFilterLibraryName(const std::string& name) {
  for (std::string_view library : product::kFilterLibraries)
    if (SameText(name, library)) return true;
  return false;
}

bool IsHexDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool IsAsideOf(const std::string& aside, const std::string& name) {
  return aside.size() == name.size() + 10 && SameText(std::string_view(aside).substr(0, name.size()), name) &&
         IsAsideName(aside);
}

bool IsBareName(const std::string& name) {
  return file_names::IsSafeRelativePath(name) && file_names::FindFirstSeparator(name) == std::string::npos;
}

bool IsShortcutName(const std::string& name) {
  constexpr std::string_view kSuffix = product::kShortcutSuffix;
  return IsBareName(name) && name.size() > kSuffix.size() &&
         SameText(std::string_view(name).substr(name.size() - kSuffix.size()), kSuffix);
}

bool IsValidRecord(const LogRecord& record) {
  if (record.change == LogChange::kProgramsEntry)
    return record.place == LogPlace::kInstallFolder && record.name.empty() &&
           (record.aside.empty() || record.aside == kEarlierProgramsEntry) &&
           (!record.earlierEntry || !record.aside.empty());
  if (record.earlierEntry) return false;
  if (record.change == LogChange::kAsideLeft) {
    // A file of an earlier version, left where it was set aside.
    if (!record.aside.empty() || !IsAsideName(record.name)) return false;
    switch (record.place) {
      case LogPlace::kInstallFolder:
        return file_names::IsSafeRelativePath(record.name);
      case LogPlace::kProgramGroup:
      case LogPlace::kSystemFolder:
      case LogPlace::kWindowsFolder:
        return IsBareName(record.name);
      case LogPlace::kTemporaryFolder:
        return false;
    }
    return false;
  }
  if (!record.aside.empty() && !IsAsideOf(record.aside, record.name)) return false;
  switch (record.place) {
    case LogPlace::kInstallFolder:
      if (record.name.empty()) return record.change == LogChange::kFolderCreated;
      return file_names::IsSafeRelativePath(record.name) && record.change != LogChange::kShortcutCreated &&
             record.change != LogChange::kLibraryPlaced;
    case LogPlace::kProgramGroup:
      if (record.name.empty()) return record.change == LogChange::kFolderCreated;
      return (record.change == LogChange::kShortcutCreated || record.change == LogChange::kFileReplaced) &&
             IsShortcutName(record.name);
    case LogPlace::kSystemFolder:
      if (record.change == LogChange::kLibraryPlaced) return IsFilterLibraryName(record.name);
      [[fallthrough]];
    case LogPlace::kWindowsFolder:
      // A payload item's file, by its bare name.
      return (record.change == LogChange::kFileCreated || record.change == LogChange::kFileReplaced) &&
             IsBareName(record.name);
    case LogPlace::kTemporaryFolder:
      return record.change == LogChange::kFolderCreated && IsScratchFolderName(record.name) &&
             record.aside.empty();
  }
  return false;
}

// --- The product's own names in their own places ---------------------------------

// A name of the product's in the install folder; the log is not a record of
// itself.
bool IsProductFileName(const std::string& name) {
  if (SameText(name, kManifestName)) return false;
  for (std::string_view product : product::ProductFiles())
    if (package::SamePath(product, name)) return true;
  return false;
}

bool IsProductShortcutName(const std::string& name) {
  for (const product::Shortcut& row : product::kShortcuts)
    if (SameText(name, ShortcutName(std::string(row.caption)))) return true;
  return false;
}

// A file's own name in `place` that the product puts there.
bool IsOwnFileName(LogPlace place, const std::string& name) {
  switch (place) {
    case LogPlace::kInstallFolder:
      return IsProductFileName(name);
    case LogPlace::kProgramGroup:
      return IsProductShortcutName(name);
    case LogPlace::kSystemFolder:
      return IsFilterLibraryName(name);
    case LogPlace::kWindowsFolder:
    case LogPlace::kTemporaryFolder:
      return false;
  }
  return false;
}

// Whether a record read back from a saved log is believed: only for the
// product's own names in their own places, whatever else the log says. An
// earlier version kept aside carries the name it was made from (checked with
// the record). The Windows folder holds nothing of the product's.
bool IsOwnRecord(const LogRecord& record) {
  const std::string& name = record.name;
  switch (record.change) {
    case LogChange::kProgramsEntry:
      return true;
    case LogChange::kFolderCreated:
      switch (record.place) {
        case LogPlace::kInstallFolder:
          return name.empty() || package::SamePath(name, product::kManualFolder);
        case LogPlace::kProgramGroup:
          return name.empty();
        case LogPlace::kTemporaryFolder:
          return IsScratchFolderName(name);
        case LogPlace::kSystemFolder:
        case LogPlace::kWindowsFolder:
          return false;
      }
      return false;
    case LogChange::kAsideLeft:
      return IsAsideName(name) && IsOwnFileName(record.place, name.substr(0, name.size() - 10));
    case LogChange::kShortcutCreated:
      return record.place == LogPlace::kProgramGroup && IsProductShortcutName(name);
    case LogChange::kLibraryPlaced:
      return record.place == LogPlace::kSystemFolder && IsFilterLibraryName(name);
    case LogChange::kFileCreated:
    case LogChange::kFileReplaced:
      return IsOwnFileName(record.place, name);
  }
  return false;
}

// --- What vouches for the saved log ------------------------------------------------
//
// The digests of the texts that this product's saves wrote, kept under
// kInstallLogsKey (install_log.h), where only administrators write. The
// digest is of the whole text, as it is on the disk.

// The 32-bit view, as the programs entry, whatever the bitness of the
// program reading or writing it.
constexpr REGSAM kLogsView = KEY_WOW64_32KEY;
constexpr std::size_t kDigestDigits = 2 * CryptoPP::SHA256::DIGESTSIZE;

std::string DigestOf(std::string_view text) {
  CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
  CryptoPP::SHA256().CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(text.data()),
                                     text.size());
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const CryptoPP::byte b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

// The digests kept for the log of `folder`; none when there is no value.
std::vector<std::string> VouchedDigests(const std::string& folder) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInstallLogsKey, 0, KEY_QUERY_VALUE | kLogsView, &opened) !=
      ERROR_SUCCESS)
    return {};
  const win::RegistryKey key(opened);
  // Two digests at most; a value far larger is not one of ours.
  char data[4 * (kDigestDigits + 1)];
  DWORD type = 0;
  DWORD size = sizeof data;
  if (RegQueryValueExA(key.get(), folder.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  const std::string text(data, strnlen(data, size));
  std::vector<std::string> digests;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string digest = text.substr(start, end - start);
    if (digest.size() == kDigestDigits && IsHexDigits(digest)) digests.push_back(digest);
    start = end + 1;
  }
  return digests;
}

bool IsVouchedFor(const std::string& folder, const std::string& digest) {
  const std::vector<std::string> digests = VouchedDigests(folder);
  return std::find(digests.begin(), digests.end(), digest) != digests.end();
}

// Keeps `digests` as the ones that vouch for the log of `folder`.
bool Vouch(const std::string& folder, const std::vector<std::string>& digests) {
  std::string text;
  for (const std::string& digest : digests)
    if (text.find(digest) == std::string::npos) text += (text.empty() ? "" : " ") + digest;
  HKEY created = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kInstallLogsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | kLogsView, nullptr, &created, nullptr) != ERROR_SUCCESS)
    return false;
  const win::RegistryKey key(created);
  return RegSetValueExA(key.get(), folder.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// Deletes the key `path` when it holds neither values nor keys.
void RemoveKeyWhenEmpty(const char* path) {
  DWORD keys = 0;
  DWORD values = 0;
  {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | kLogsView, &opened) != ERROR_SUCCESS)
      return;
    const win::RegistryKey key(opened);
    if (RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return;
  }
  if (keys == 0 && values == 0) RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path, kLogsView, 0);
}

// The log of `folder` is vouched for no more; the product's keys go when
// nothing else is left in them.
void Unvouch(const std::string& folder) {
  {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInstallLogsKey, 0, KEY_SET_VALUE | kLogsView, &opened) !=
        ERROR_SUCCESS)
      return;
    const win::RegistryKey key(opened);
    RegDeleteValueA(key.get(), folder.c_str());
  }
  RemoveKeyWhenEmpty(kInstallLogsKey);
  RemoveKeyWhenEmpty("Software\\Cantavia\\VUR2 Setup");
  RemoveKeyWhenEmpty("Software\\Cantavia");
}

// A log names a few dozen files; anything far larger is not ours.
constexpr DWORD kMaxLogSize = 1 << 20;

// The text of the saved log of `folder`, when it is a plain file there of a
// log's size, reached through no link.
std::optional<std::string> SavedLogText(const std::string& folder) {
  if (package::PassesThroughLink(folder, "")) return std::nullopt;
  File file = File::OpenChecked(folder, kManifestName, File::Use::kRead);
  if (!file.IsOpen()) return std::nullopt;
  std::string text(kMaxLogSize + 1, '\0');
  text.resize(file.ReadFully(text.data(), text.size()));
  if (text.size() > kMaxLogSize || file.Failed()) return std::nullopt;
  return text;
}

// --- The values of an earlier programs entry, as fields of a line ----------------

std::string Escaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '%' || byte == 0x7F) {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", byte);
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

bool Unescaped(const std::string& field, std::string& text) {
  text.clear();
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] != '%') {
      text += field[at];
      continue;
    }
    if (at + 2 >= field.size() || !IsHexDigits(std::string_view(field).substr(at + 1, 2))) return false;
    text += static_cast<char>(std::stoi(field.substr(at + 1, 2), nullptr, 16));
    at += 2;
  }
  return true;
}

constexpr std::size_t kEntryFields = 6;

std::vector<std::string> EntryFields(const ProgramsEntry& entry) {
  return {Escaped(entry.displayName), Escaped(entry.displayVersion),  Escaped(entry.installLocation),
          Escaped(entry.displayIcon), Escaped(entry.uninstallString), std::to_string(entry.estimatedSizeKiB)};
}

bool EntryOfFields(const std::vector<std::string>& fields, ProgramsEntry& entry) {
  if (fields.size() != kEntryFields) return false;
  const std::string& size = fields[5];
  if (size.empty() || size.size() > 10 || !std::all_of(size.begin(), size.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      }))
    return false;
  const unsigned long long kib = std::stoull(size);
  if (kib > UINT32_MAX) return false;
  entry.estimatedSizeKiB = static_cast<std::uint32_t>(kib);
  return Unescaped(fields[0], entry.displayName) && Unescaped(fields[1], entry.displayVersion) &&
         Unescaped(fields[2], entry.installLocation) && Unescaped(fields[3], entry.displayIcon) &&
         Unescaped(fields[4], entry.uninstallString);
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
  if (fields.size() == 3 + kEntryFields && record.change == LogChange::kProgramsEntry) {
    ProgramsEntry earlier;
    if (!EntryOfFields(std::vector<std::string>(fields.begin() + 3, fields.end()), earlier)) return false;
    record.earlierEntry = std::move(earlier);
    fields.resize(3);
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
    case LogChange::kAsideLeft:
      break;
    default:
      return false;
  }
  switch (record.place) {
    case LogPlace::kInstallFolder:
    case LogPlace::kProgramGroup:
    case LogPlace::kSystemFolder:
    case LogPlace::kWindowsFolder:
    case LogPlace::kTemporaryFolder:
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
  line += '\t' + record.name + '\t' + record.aside;
  if (record.earlierEntry)
    for (const std::string& field : EntryFields(*record.earlierEntry)) line += '\t' + field;
  return line + "\r\n";
}

// The change a record of `created` becomes when an earlier file stood at
// its name.
LogChange ReplacedChange(LogChange created) {
  return created == LogChange::kLibraryPlaced ? LogChange::kLibraryPlaced : LogChange::kFileReplaced;
}

// Folders of the install folder and the program group are stepped through
// name by name; the system and Windows folders hold bare names only.
bool ReachableWithoutLinks(const InstallLog& log, const LogRecord& record) {
  return !package::PassesThroughLink(log.FolderOf(record.place), record.name);
}

// Empties a run's scratch folder of the files extracted there; the folder is
// the run's own, made new under a name no one could plant.
void EmptyScratchFolder(const std::string& folder) {
  for (const package::FolderEntry& entry : package::ListFolder(folder))
    if (!entry.folder && !entry.link) package::RemoveFileChecked(folder, entry.name, false);
}

// Puts the earlier version of a record back at its name, in place of the
// plain file the run put there. False when the record has to stay: the name
// holds something else, or a file that is in use.
bool PutBack(const InstallLog& log, const LogRecord& record) {
  const std::string& folder = log.FolderOf(record.place);
  OpenOutcome outcome = OpenOutcome::kFailed;
  File earlier = File::OpenChecked(folder, record.aside, File::Use::kChange, &outcome);
  // With an earlier version named but no longer aside, the earlier file is
  // at its name: it was never moved, or it is back already.
  if (!earlier.IsOpen()) return outcome == OpenOutcome::kMissing;
  if (package::RemoveFileChecked(folder, record.name, false) != FileRemoval::kGone) return false;
  return earlier.Rename(package::NameOf(record.name), false);
}

// The entry of the install in `location`, written anew from the product
// table, when that folder holds an install of the product whose own log is
// vouched for. False, with nothing written, otherwise. Of the earlier entry
// only its folder is looked at, and only as the name to look for: the
// vouching value of a folder is there only where this product's install
// wrote it, under the folder's full path, so whatever else the folder field
// held (quotes, a command) finds none.
bool RewriteEntryOfInstallIn(const std::string& location) {
  if (!package::IsFullPath(location)) return false;
  const std::string folder = WithoutTrailingSeparators(FullPath(location));
  if (!HoldsOwnInstallLog(folder)) return false;
  std::uint64_t bytes = 0;
  for (std::string_view name : product::InstalledFiles()) {
    const std::int64_t size = package::FileSize(package::JoinPath(folder, name));
    if (size > 0) bytes += static_cast<std::uint64_t>(size);
  }
  try {
    WriteProgramsEntry(ProgramsEntryFor(folder, bytes));
  } catch (const EProgramsEntryError&) {
    // The entry of this run is gone all the same (the write replaces the key).
  }
  return true;
}

// The programs entry as it was before the run, as far as the product table
// can say it (install_log.h), or gone.
void UndoProgramsEntry(const InstallLog& log, const LogRecord& record, Removal which) {
  const std::string& folder = log.folders().installFolder;
  if (which == Removal::kRollBack && !record.aside.empty()) {
    // An earlier entry that named this same folder (or that an older setup
    // did not keep): it stays as the run left it, naming this folder, whose
    // earlier install comes back whole.
    if (!record.earlierEntry || package::SamePlace(record.earlierEntry->installLocation, folder)) return;
    if (RewriteEntryOfInstallIn(record.earlierEntry->installLocation)) return;
  }
  // Only the entry that names this install folder.
  const auto entry = ReadProgramsEntry();
  if (entry && package::SamePlace(entry->installLocation, folder)) RemoveProgramsEntry();
}

// Undoes one record. False when the record has to stay in the log;
// `atRestart` is set when a file goes only at the next restart.
bool Undo(InstallLog& log, LogRecord& record, Removal which, std::vector<std::string>& folders,
          bool& atRestart) {
  if (record.place == LogPlace::kTemporaryFolder) {
    // Known only to a run on the same account; elsewhere the record goes.
    if (log.folders().temporaryFolder.empty()) return true;
    if (!ReachableWithoutLinks(log, record)) return true;
    EmptyScratchFolder(log.PathOf(record));
    folders.push_back(log.PathOf(record));
    return true;
  }
  if (record.change == LogChange::kProgramsEntry) {
    UndoProgramsEntry(log, record, which);
    return true;
  }
  if (!ReachableWithoutLinks(log, record)) return false;
  if (record.change == LogChange::kFolderCreated) {
    // Removed once the files in it are gone, after the log itself.
    folders.push_back(log.PathOf(record));
    return true;
  }
  const bool systemPlace =
      record.place == LogPlace::kSystemFolder || record.place == LogPlace::kWindowsFolder;
  if (which == Removal::kUninstall) {
    // The uninstall takes only the filter libraries from the system folders,
    // and leaves the installed copy of the setup program.
    if (systemPlace && record.change != LogChange::kLibraryPlaced && record.change != LogChange::kAsideLeft)
      return true;
    if (record.place == LogPlace::kInstallFolder && SameText(record.name, kSetupProgram)) return true;
  }
  const std::string& folder = log.FolderOf(record.place);
  const bool library = record.change == LogChange::kLibraryPlaced;
  if (library) CallCheckedRegistrationEntry(folder, record.name, false);
  if (!record.aside.empty()) {
    if (!PutBack(log, record)) return false;
    if (library) CallCheckedRegistrationEntry(folder, record.name, true);
    return true;
  }
  std::string marked;
  switch (package::RemoveFileChecked(folder, record.name, which == Removal::kUninstall, &marked)) {
    case FileRemoval::kGone:
      return true;
    case FileRemoval::kAtRestart:
      atRestart = true;
      // Set aside: the log lists the name it goes under.
      if (!SameText(marked, record.name) && IsAsideName(package::NameOf(marked)))
        record = {LogChange::kAsideLeft, record.place, marked, "", true};
      return false;
    case FileRemoval::kInUse:
    case FileRemoval::kLeft:
      break;
  }
  return false;
}

}  // namespace

bool IsScratchFolderName(std::string_view name) {
  constexpr std::string_view kPrefix = kScratchFolderPrefix;
  return name.size() == kPrefix.size() + 24 && name.substr(0, kPrefix.size()) == kPrefix &&
         IsHexDigits(name.substr(kPrefix.size()));
}

InstallLog::InstallLog(LogFolders folders) : folders_(std::move(folders)) {
  for (std::string* folder : {&folders_.installFolder, &folders_.programGroup, &folders_.systemFolder,
                              &folders_.temporaryFolder, &folders_.windowsFolder})
    *folder = WithoutTrailingSeparators(FullPath(*folder));
}

void InstallLog::Load() {
  records_.clear();
  savedDigest_.clear();
  const std::optional<std::string> saved = SavedLogText(folders_.installFolder);
  // A log that this product's save did not write, as it stands, is no log.
  if (!saved) return;
  const std::string digest = DigestOf(*saved);
  if (!IsVouchedFor(folders_.installFolder, digest)) return;
  savedDigest_ = digest;
  const std::string& text = *saved;

  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  // Every save writes the first line; an older setup's manifest without it
  // was never vouched for.
  if (lines.empty() || lines.front() != kInstallLogHeader) return;
  for (size_t i = 1; i < lines.size(); ++i) {
    LogRecord record;
    if (ParseRecord(lines[i], record) && IsOwnRecord(record)) records_.push_back(std::move(record));
  }
}

bool InstallLog::NamesInInstallFolder(std::string_view name) const {
  return std::any_of(records_.begin(), records_.end(), [&](const LogRecord& record) {
    return record.place == LogPlace::kInstallFolder && package::SamePath(record.name, name);
  });
}

bool InstallLog::HasOpenRecords() const {
  return std::any_of(records_.begin(), records_.end(), [](const LogRecord& r) { return !r.closed; });
}

const std::string& InstallLog::FolderOf(LogPlace place) const {
  switch (place) {
    case LogPlace::kInstallFolder:
      break;
    case LogPlace::kProgramGroup:
      return folders_.programGroup;
    case LogPlace::kSystemFolder:
      return folders_.systemFolder;
    case LogPlace::kWindowsFolder:
      return folders_.windowsFolder;
    case LogPlace::kTemporaryFolder:
      return folders_.temporaryFolder;
  }
  return folders_.installFolder;
}

std::string InstallLog::PathOf(const LogRecord& record) const {
  return Join(FolderOf(record.place), record.name);
}

std::string InstallLog::AsidePathOf(const LogRecord& record) const {
  return Join(FolderOf(record.place), record.aside);
}

std::string InstallLog::AsideNameFor(const std::string& name) { return package::FreshAsideName(name); }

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

void InstallLog::TakeBackNewest() {
  if (records_.empty()) return;
  const LogRecord& newest = records_.back();
  if (!newest.aside.empty() && !newest.closed) {
    File earlier = File::OpenChecked(FolderOf(newest.place), newest.aside, File::Use::kChange);
    if (earlier.IsOpen() && !earlier.Rename(package::NameOf(newest.name), false)) return;
  }
  DropNewest();
}

bool InstallLog::MakeWayFor(LogChange created, LogPlace place, const std::string& relative) {
  LogRecord record{created, place, relative, ""};
  const std::string& folder = FolderOf(place);
  OpenOutcome outcome = OpenOutcome::kFailed;
  File earlier = File::OpenChecked(folder, relative, File::Use::kChange, &outcome);
  if (!earlier.IsOpen()) {
    // A dangling link, for one, is no file and still takes the name.
    if (outcome != OpenOutcome::kMissing || package::NameTaken(PathOf(record))) return false;
    Record(record);
    return true;
  }
  record.change = ReplacedChange(created);
  record.aside = AsideNameFor(relative);
  Record(record);
  if (!earlier.Rename(package::NameOf(record.aside), false)) {
    DropNewest();
    return false;
  }
  return true;
}

void InstallLog::Close() {
  std::vector<LogRecord> kept;
  struct Earlier {
    LogPlace place;
    std::string aside, own;  // names in the place's folder
  };
  std::vector<Earlier> earlier;
  for (LogRecord record : records_) {
    // The scratch folder goes with the run that made it.
    if (record.place == LogPlace::kTemporaryFolder) continue;
    if (!record.closed && !record.aside.empty() && record.change != LogChange::kProgramsEntry) {
      earlier.push_back({record.place, record.aside, record.name});
      record.aside.clear();
    }
    if (record.change == LogChange::kFileReplaced)
      record.change =
          record.place == LogPlace::kProgramGroup ? LogChange::kShortcutCreated : LogChange::kFileCreated;
    record.closed = true;
    if (record.change == LogChange::kProgramsEntry) {
      record.aside.clear();
      record.earlierEntry.reset();
    }
    if (record.change != LogChange::kProgramsEntry && !package::NameTaken(PathOf(record))) continue;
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
  bool leftAside = false;
  for (const Earlier& file : earlier) {
    const std::string& folder = FolderOf(file.place);
    // A file this run placed only on its way to its final name leaves the
    // name free again: the earlier file of that name goes back.
    if (!package::NameTaken(package::JoinPath(folder, file.own))) {
      File::OpenChecked(folder, file.aside, File::Use::kChange).Rename(package::NameOf(file.own), false);
      continue;
    }
    // An earlier setup file goes to the Recycle Bin, as a copy over it puts
    // it there; only the plain file this run set aside is taken.
    if (IsSetupFile(file.place, file.own) &&
        File::OpenChecked(folder, file.aside, File::Use::kInspect).IsOpen() &&
        package::DeleteToRecycleBin(package::JoinPath(folder, file.aside)))
      continue;
    std::string marked = file.aside;
    const FileRemoval removal = package::RemoveFileChecked(folder, file.aside, true, &marked);
    if (removal == FileRemoval::kAtRestart || removal == FileRemoval::kInUse) {
      LogRecord left{LogChange::kAsideLeft, file.place, marked, ""};
      left.closed = true;
      records_.push_back(std::move(left));
      leftAside = true;
    }
  }
  if (leftAside) {
    try {
      Save();
    } catch (const EInstallLogError&) {
      // The files are marked for removal at the restart all the same.
    }
  }
}

void InstallLog::Save() {
  const std::string& folder = folders_.installFolder;
  if (records_.empty()) {
    if (!package::PassesThroughLink(folder, "")) package::RemoveFileChecked(folder, kManifestName, false);
    // Whatever stays at the name now holds no record of an install.
    Unvouch(folder);
    savedDigest_.clear();
    return;
  }
  std::string text = std::string(kInstallLogHeader) + "\r\n";
  for (const LogRecord& record : records_) text += RecordLine(record);
  // The new text is vouched for before it is put in place, beside the one on
  // the disk when that is this log's own; once it is in place, alone.
  const std::string digest = DigestOf(text);
  std::vector<std::string> vouched{digest};
  if (!savedDigest_.empty()) vouched.insert(vouched.begin(), savedDigest_);
  // Written beside and then put in place at once: the log on the disk is
  // always whole, the old one or the new one. A rename replaces the name
  // itself, never what a link there leads to; the saved log must be a plain
  // file all the same.
  const std::string pending = std::string(kManifestName) + kPendingSuffix;
  const auto refuse = [&] { return EInstallLogError("Unable to write to " + Join(folder, kManifestName)); };
  if (package::PassesThroughLink(folder, "") || !Vouch(folder, vouched)) throw refuse();
  // A leftover of a save that was cut short.
  if (package::RemoveFileChecked(folder, pending, false) != FileRemoval::kGone) throw refuse();
  File file = File::CreateChecked(folder, pending);
  if (!file.IsOpen()) throw refuse();
  OpenOutcome saved = OpenOutcome::kFailed;
  File::OpenChecked(folder, kManifestName, File::Use::kInspect, &saved);
  if (!file.Write(text.data(), text.size()) || !file.Flush() ||
      (saved != OpenOutcome::kOpened && saved != OpenOutcome::kMissing) ||
      !file.Rename(kManifestName, true)) {
    file.Delete();
    throw refuse();
  }
  savedDigest_ = digest;
  if (!file.Close() || !Vouch(folder, {digest})) throw refuse();
}

bool InstallLog::SetAsideForRestart(std::string* marked) {
  const std::string& folder = folders_.installFolder;
  if (!package::SetAsideForRestart(folder, kManifestName, marked)) return false;
  Unvouch(folder);
  savedDigest_.clear();
  return true;
}

bool HoldsOwnInstallLog(const std::string& installFolder) {
  const std::optional<std::string> saved = SavedLogText(installFolder);
  return saved && IsVouchedFor(installFolder, DigestOf(*saved));
}

RemovalResult RemoveLoggedChanges(InstallLog& log, Removal which) {
  RemovalResult result;
  std::vector<LogRecord>& records = log.records();
  std::vector<LogRecord> kept;
  std::vector<std::string> folders;
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    const bool selected = which == Removal::kUninstall || !record->closed;
    if (!selected || !Undo(log, *record, which, folders, result.markedForRestart))
      kept.insert(kept.begin(), *record);
  }
  if (which == Removal::kUninstall) {
    // What stays by design is no longer part of an install: the setup
    // program, and the system folders' files other than the libraries.
    std::erase_if(kept, [](const LogRecord& r) {
      const bool systemPlace = r.place == LogPlace::kSystemFolder || r.place == LogPlace::kWindowsFolder;
      return (r.place == LogPlace::kInstallFolder && SameText(r.name, kSetupProgram)) ||
             (systemPlace && r.change != LogChange::kLibraryPlaced && r.change != LogChange::kAsideLeft);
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
    if (!package::IsLink(folder)) package::RemoveFolder(folder);
  }
  return result;
}
