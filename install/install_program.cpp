#include "install/install_program.h"

#include <hidden_texts.h>
#include <windows.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "archive/zip_builder.h"
#include "classlib/application.h"
#include "classlib/controls.h"
#include "classlib/dialogs.h"
#include "classlib/exceptions.h"
#include "classlib/files.h"
#include "classlib/handles.h"
#include "install/filters.h"
#include "install/programs_entry.h"
#include "install/settings.h"
#include "install/setup_lock.h"
#include "install/shortcuts.h"
#include "package/file_names.h"
#include "package/file_ops.h"
#include "package/hidden_text.h"
#include "package/payload_item.h"
#include "package/program_texts.h"

namespace {

// Payload items in install order; each is the package entry "<item>.cry".
constexpr const char* kItems[] = {"license", "readme", "release", "vur2i", "cve",    "vur2_hlp", "vur2_cnt",
                                  "vur2t",   "vur2",   "back05",  "cvpro", "cvpro2", "cvr2t"};

// Files that take their final name in the install folder, or move into the
// system folder.
struct Replacement {
  const char* source;  // in the install folder
  const char* target;
  bool toSystemFolder;  // target in the system folder instead of the install folder
};
constexpr Replacement kReplacements[] = {
    {"vur2t.exe", "vur2.exe", false},    {"cvr2t.exe", "cvr2.exe", false},
    {"vur2_hlp.hlp", "vur2.hlp", false}, {"vur2_cnt.cnt", "vur2.cnt", false},
    {"cvpro.ax", "cvpro.ax", true},      {"cvpro2.ax", "cvpro2.ax", true},
};

// The setup program, its package and the unzip engine: the installed copy
// from which the product is later uninstalled.
constexpr const char* kSetupFiles[] = {"setup.exe", "cvpinst.ilb", "UnzDll.dll"};

struct Shortcut {
  const char* file;  // in the install folder
  const char* caption;
};
constexpr Shortcut kShortcuts[] = {
    {"vur2.exe", "Cantavia Player II"},   {"cve.exe", "Cantavia Editor II"},
    {"cvr2.exe", "Cantavia PROducer II"}, {"vur2.hlp", "Help"},
    {"release.txt", "Release notes"},     {"readme.txt", "Readme"},
    {"setup.exe", "Uninstall"},
};

// The working file of every item, in the destination folder.
constexpr char kWorkingFile[] = "xxx.tmp";
constexpr char kSettingsFile[] = "vur2.ini";

// One step of the bar per payload item and per setup file.
constexpr int kProgressSteps = static_cast<int>(std::size(kItems) + std::size(kSetupFiles));

bool Contains(const std::vector<std::string>& paths, const std::string& path) {
  for (const std::string& listed : paths)
    if (package::SamePlace(listed, path)) return true;
  return false;
}

// The destination as the product joins file names to it ("\vur2.exe"):
// without a trailing backslash, so a drive root is "C:".
std::string DestinationFolderOf(const std::string& path) {
  std::string folder = package::FullPath(path);
  while (package::EndsWithSeparator(folder)) folder.pop_back();
  return folder;
}

// A folder of the destination, with a drive root taken as "C:\".
bool IsFolder(const std::string& folder) { return package::FolderExists(package::JoinPath(folder, "")); }

void ShowItemFailure() {
  const std::string message = DecipherText(hidden_texts::kItemFailureMessage);
  MessageDlg(message, mtError, mbOK, 0);
}

}  // namespace

Installation::Installation(InstallInputs inputs, TZipBuilder& zip, TProgressBar& progress)
    : inputs_(std::move(inputs)), zip_(zip), progress_(progress) {
  // Stored and recorded as a full path: a relative destination or a drive
  // alone names the same folder wherever the program runs later.
  folder_ = DestinationFolderOf(inputs_.destination);
}

Installation::~Installation() = default;

InstallOutcome Installation::Run() {
  progress_.Hide();
  const SetupLock lock;
  if (!lock.Held()) {
    // The other setup's work is left whole: nothing here has been touched.
    MessageDlg(kAnotherSetupRunning, mtError, mbOK, 0);
    const std::string message = DecipherText(hidden_texts::kInstallFailureMessage);
    MessageDlg(message, mtError, mbOK, 0);
    return InstallOutcome::kFailed;
  }
  try {
    if (!FoldersReady() || !PackageReady()) {
      // A folder this run made for nothing goes again.
      Undo();
      return InstallOutcome::kStopped;
    }
    CreateProgramGroup();
    ShowProgress();
    bool complete = UnpackItems();
    if (complete) complete = PlaceFiles();
    if (complete) RegisterPlacedFilters();
    if (complete) complete = CopySetupFiles();
    if (complete) CreateShortcuts();
    if (complete) WriteSettingsAndClose();
    if (complete) {
      scratch_.Remove();
      return InstallOutcome::kCompleted;
    }
  } catch (...) {
    // A file, log or settings error ends the work and is shown; then the
    // failure ending undoes the run.
    Application().HandleException(std::current_exception());
  }
  FailureEnding();
  return InstallOutcome::kFailed;
}

bool Installation::PrepareForItems() { return FoldersReady() && PackageReady(); }

void Installation::Keep() {
  if (log_) log_->Close();
}

void Installation::Undo() {
  if (log_) RemoveLoggedChanges(*log_, Removal::kRollBack);
  if (entryWritten_) RestoreProgramsEntry(entryBefore_);
  entryWritten_ = false;
  scratch_.Remove();
}

// The scratch folder is made new; the destination folder exists (made one
// level deep when missing), and what a killed run left there is undone.
bool Installation::FoldersReady() {
  if (!scratch_.Create(inputs_.temporaryFolder)) {
    MessageDlg("Can't create temp directory!", mtError, mbOK, 0);
    return false;
  }
  zip_.TempDir = scratch_.path();

  const LogFolders folders{folder_, package::WithoutTrailingSeparators(inputs_.groupDir),
                           package::WithoutTrailingSeparators(inputs_.systemDir),
                           package::WithoutTrailingSeparators(inputs_.temporaryFolder)};
  log_ = std::make_unique<InstallLog>(folders);
  if (IsFolder(folder_) && !package::IsLink(folder_)) {
    log_->Load();
    if (log_->HasOpenRecords()) RemoveLoggedChanges(*log_, Removal::kRollBack);
  }
  const bool existed = IsFolder(folder_);
  if (!existed) CreateDirectoryA(folder_.c_str(), nullptr);
  // A destination that is a link leads elsewhere than the user sees.
  if (!IsFolder(folder_) || package::IsLink(folder_)) {
    MessageDlg("Can't create directory!", mtError, mbOK, 0);
    return false;
  }
  if (!existed) log_->Record({LogChange::kFolderCreated, LogPlace::kInstallFolder, "", ""});
  // A run ended from outside leaves its scratch folder to the next one.
  log_->Record({LogChange::kFolderCreated, LogPlace::kTemporaryFolder,
                package::NameOf(package::WithoutTrailingSeparators(scratch_.path())), ""});
  // Read again from the running program, not trusted from start-up: the
  // setup files are copied from where this program really is.
  inputs_.setupDir = ProgramFolder();
  return true;
}

// The program group exists, unless it is a link (then it gets no shortcut).
void Installation::CreateProgramGroup() {
  const std::string group = package::WithoutTrailingSeparators(inputs_.groupDir);
  if (IsFolder(group) || package::IsLink(group)) return;
  log_->Record({LogChange::kFolderCreated, LogPlace::kProgramGroup, "", ""});
  if (!CreateDirectoryA(group.c_str(), nullptr)) log_->DropNewest();
}

// The archive component is set up for the install package, which lists at
// least one entry.
bool Installation::PackageReady() {
  zip_.Password = DecipherText(hidden_texts::kArchivePassword);
  // Set again, as when the folders were made: the component reads its
  // folders anew for each operation, and this step must stand on its own.
  zip_.TempDir = scratch_.path();
  zip_.ExtrBaseDir = scratch_.path();
  zip_.ExtrOptions.Clear();
  zip_.ExtrOptions << ExtrOverWrite;
  zip_.List();
  if (zip_.GetCount() < 1) {
    MessageDlg("INTERNAL ERROR E03", mtError, mbOK, 0);
    return false;
  }
  return true;
}

void Installation::ShowProgress() {
  progress_.SetMin(0);
  progress_.SetMax(kProgressSteps);
  progress_.SetPosition(0);
  progress_.Show();
}

// Unpacks the items in order while each succeeds; UnpackItem has told the
// user about the one that failed.
bool Installation::UnpackItems() {
  for (const char* item : kItems)
    if (!UnpackItem(item)) return false;
  return true;
}

bool Installation::UnpackItem(const std::string& item) {
  // The bar counts every item begun, also one that fails.
  progress_.SetPosition(progress_.Position() + 1);

  const std::string entryName = item + ".cry";
  const std::string workingFile = package::JoinPath(folder_, kWorkingFile);
  if (!workingFileLogged_) {
    // A file of that name that this run did not make is never used.
    if (package::NameTaken(workingFile)) {
      ShowItemFailure();
      return false;
    }
    log_->Record({LogChange::kFileCreated, LogPlace::kInstallFolder, kWorkingFile, ""});
    workingFileLogged_ = true;
  }

  std::string targetFile;
  bool extracted = false;
  bool passed = false;
  {
    // The window keeps answering while a large item is deciphered.
    package::SetWorkPulse([] { Application().ProcessMessagesWhenDue(); });
    win::ScopeExit stopPulse([]() noexcept { package::SetWorkPulse({}); });
    // The entry is deciphered as the archive component reads it, in one
    // pass: nothing of it is written outside the working file, which becomes
    // the item's file once everything has checked out.
    package::ItemInstall install =
        ProgramItemInstall(workingFile, [this](const std::string& path) { return BeforeTarget(path); });
    zip_.ExtractStream(entryName, [&](const void* data, std::size_t size) { install.Put(data, size); });
    extracted = zip_.ExtractedCount() != 0;
    if (extracted) passed = install.Finish(&targetFile);
  }
  if (!extracted) {
    MessageDlg("INTERNAL ERROR E01", mtError, mbOK, 0);
    return false;
  }
  if (passed) {
    passedFiles_.push_back(package::FullPath(targetFile));
    return true;
  }
  ShowItemFailure();
  return false;
}

// Before an item's file is written: the change goes into the log, an earlier
// file of that name is put aside, and a name that is a link, or that lies
// beyond one, is refused.
bool Installation::BeforeTarget(const std::string& path) {
  std::string relative = RelativeToFolder(folder_, path);
  LogPlace place = LogPlace::kInstallFolder;
  std::string base = folder_;
  if (relative.empty()) {
    // Only the install folder and the system folder take the product's files.
    relative = RelativeToFolder(inputs_.systemDir, path);
    if (relative.empty() || file_names::FindFirstSeparator(relative) != std::string::npos) return false;
    place = LogPlace::kSystemFolder;
    base = inputs_.systemDir;
  }
  if (!file_names::IsSafeRelativePath(relative) || PassesThroughLink(base, relative)) return false;
  const std::string folderPart = package::FolderOf(relative);
  if (!folderPart.empty() && !IsFolder(package::JoinPath(base, folderPart))) {
    // The manual folder; made by the item, one level deep.
    if (package::FolderOf(folderPart) != "") return false;
    log_->Record({LogChange::kFolderCreated, place, folderPart, ""});
  }
  return MakeRoomFor(place, relative, LogChange::kFileCreated);
}

bool Installation::MakeRoomFor(LogPlace place, const std::string& relative, LogChange created) {
  LogRecord record{created, place, relative, ""};
  const std::string path = log_->PathOf(record);
  if (!package::NameTaken(path)) {
    log_->Record(record);
    return true;
  }
  // Only a plain file of its own is replaced; a link, a reparse point or a
  // second name of another file is left as it is.
  if (!package::IsPlainFile(path)) return false;
  record.change = LogChange::kFileReplaced;
  record.aside = log_->AsideNameFor(relative);
  log_->Record(record);
  if (!MoveFileExA(path.c_str(), log_->AsidePathOf(record).c_str(), MOVEFILE_WRITE_THROUGH)) {
    log_->DropNewest();
    return false;
  }
  return true;
}

bool Installation::MadeByThisRun(const std::string& path) const {
  return Contains(passedFiles_, path) && package::IsPlainFile(path);
}

// Final names and places, for the files this run unpacked only. A move that
// fails ends the install.
bool Installation::PlaceFiles() {
  for (const Replacement& row : kReplacements) {
    if (!PlaceFile(row.source, row.target, row.toSystemFolder)) {
      // A file in use (a running player, a loaded filter) is not replaced.
      MessageDlg(std::string("Can't replace file ") + row.target + "!", mtError, mbOK, 0);
      return false;
    }
  }
  return true;
}

bool Installation::PlaceFile(const char* sourceName, const char* targetName, bool toSystemFolder) {
  const std::string source = package::JoinPath(folder_, sourceName);
  if (!MadeByThisRun(source)) return true;
  std::string target;
  if (toSystemFolder) {
    target = inputs_.systemDir + targetName;
    LogRecord record{LogChange::kLibraryPlaced, LogPlace::kSystemFolder, targetName, ""};
    if (package::NameTaken(target)) {
      if (!package::IsPlainFile(target)) return false;
      record.aside = log_->AsideNameFor(targetName);
      log_->Record(record);
      if (!MoveFileExA(target.c_str(), log_->AsidePathOf(record).c_str(), MOVEFILE_WRITE_THROUGH)) {
        log_->DropNewest();
        return false;
      }
    } else {
      log_->Record(record);
    }
  } else {
    target = package::JoinPath(folder_, targetName);
    if (!MakeRoomFor(LogPlace::kInstallFolder, targetName, LogChange::kFileCreated)) return false;
  }
  if (!MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    return false;
  if (toSystemFolder) placedLibraries_.push_back(target);
  return true;
}

// Only the libraries this run placed are loaded.
void Installation::RegisterPlacedFilters() {
  for (const char* library : kFilterLibraries) {
    const std::string path = inputs_.systemDir + library;
    if (Contains(placedLibraries_, path)) CallRegistrationEntry(path, true);
  }
}

// Copies the setup files into the install folder; a copy that fails is
// reported and ends the install.
bool Installation::CopySetupFiles() {
  for (const char* name : kSetupFiles) {
    progress_.SetPosition(progress_.Position() + 1);
    const std::string source = inputs_.setupDir + name;
    const std::string target = package::JoinPath(folder_, name);
    // Installing into the setup program's own folder: the file is there.
    if (package::SamePlace(source, target)) continue;
    if (!MakeRoomFor(LogPlace::kInstallFolder, name, LogChange::kFileCreated) ||
        zip_.CopyFileA(source, target) < 0 || !package::FileExists(target)) {
      MessageDlg(std::string("Can't copy file ") + name + "!", mtError, mbOK, 0);
      return false;
    }
  }
  return true;
}

void Installation::CreateShortcuts() {
  for (const Shortcut& row : kShortcuts) {
    const std::string linkName = std::string(row.caption) + ".LNK";
    if (PassesThroughLink(inputs_.groupDir, linkName)) continue;
    if (!MakeRoomFor(LogPlace::kProgramGroup, linkName, LogChange::kShortcutCreated)) continue;
    CreateShortcut(folder_, inputs_.groupDir, row.file, row.caption);
    Application().ProcessMessages();  // each shortcut takes the shell a while
  }
}

// The settings file, its earlier version kept aside; then the run's records
// are closed.
void Installation::WriteSettingsAndClose() {
  const std::string settingsFile = package::JoinPath(folder_, kSettingsFile);
  const auto refuse = [&] { return EIniFileException("Unable to write to " + settingsFile); };
  if (PassesThroughLink(folder_, kSettingsFile)) throw refuse();
  if (!package::NameTaken(settingsFile)) {
    log_->Record({LogChange::kFileCreated, LogPlace::kInstallFolder, kSettingsFile, ""});
  } else {
    if (!package::IsPlainFile(settingsFile)) throw refuse();
    // The earlier file keeps its other entries, so it is written in place;
    // a copy of it is what a failure puts back.
    LogRecord record{LogChange::kFileReplaced, LogPlace::kInstallFolder, kSettingsFile,
                     log_->AsideNameFor(kSettingsFile)};
    log_->Record(record);
    if (!::CopyFileA(settingsFile.c_str(), log_->AsidePathOf(record).c_str(), TRUE)) {
      log_->DropNewest();
      throw refuse();
    }
  }
  WriteSettings(folder_);
  RegisterProgramsEntry();
  log_->Close();
}

// The entry in the system's list of installed programs, after the settings
// file; an earlier one is kept so that a failure can put it back.
void Installation::RegisterProgramsEntry() {
  entryBefore_ = ReadProgramsEntry();
  log_->Record(
      {LogChange::kProgramsEntry, LogPlace::kInstallFolder, "", entryBefore_ ? kEarlierProgramsEntry : ""});
  entryWritten_ = true;
  WriteProgramsEntry(ProgramsEntryFor(folder_, InstalledBytes()));
}

std::uint64_t Installation::InstalledBytes() const {
  std::uint64_t total = 0;
  for (const LogRecord& record : log_->records()) {
    if (record.place != LogPlace::kInstallFolder || record.change == LogChange::kFolderCreated ||
        record.change == LogChange::kProgramsEntry)
      continue;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExA(log_->PathOf(record).c_str(), GetFileExInfoStandard, &data))
      total += (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  }
  return total;
}

// Undoes what this run changed, never a file that was there before, and
// tells the user.
void Installation::FailureEnding() {
  progress_.Hide();
  Undo();
  const std::string message = DecipherText(hidden_texts::kInstallFailureMessage);
  MessageDlg(message, mtError, mbOK, 0);
}
