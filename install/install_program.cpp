#include "install/install_program.h"

#include <hidden_texts.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_builder.h"
#include "install/filters.h"
#include "install/pending_removals.h"
#include "install/product_layout.h"
#include "install/programs_entry.h"
#include "install/settings.h"
#include "install/setup_lock.h"
#include "install/shortcuts.h"
#include "package/file_names.h"
#include "package/file_ops.h"
#include "package/hidden_text.h"
#include "package/payload_item.h"
#include "package/program_texts.h"
#include "package/thread_name.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/handles.h"

namespace {

using product::FinalPlace;

// One step of the bar per payload item and per setup file.
constexpr int kProgressSteps = static_cast<int>(std::size(product::kItems) + std::size(product::kSetupFiles));

// A drive alone ("D:") names that drive's root, as the product composes
// paths from it ("D:" + "\name"); the system would take the drive's current
// folder instead.
std::string DriveAloneAsRoot(const std::string& path) {
  const bool driveAlone = path.size() == 2 && path[1] == ':' &&
                          ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return driveAlone ? path + "\\" : path;
}

// The destination as the product joins file names to it ("\name"):
// without a trailing backslash, so a drive root is "C:".
std::string DestinationFolderOf(const std::string& path) {
  std::string folder = package::FullPath(path);
  while (package::EndsWithSeparator(folder)) folder.pop_back();
  return folder;
}

// A folder of the destination, with a drive root taken as "C:\".
bool IsFolder(const std::string& folder) { return package::FolderExists(package::JoinPath(folder, "")); }

// True for a file of the install folder that still moves on to its final
// name or place.
bool IsReplacementSource(const std::string& folder, const std::string& path) {
  for (const product::FinalName& row : product::kFinalNames)
    if (package::SamePlace(package::JoinPath(folder, std::string(row.source)), path)) return true;
  return false;
}

// Copies the rest of `from` into `to`; the window keeps answering.
bool CopyFileThrough(package::File& from, package::File& to, ProcedureReport& report) {
  return package::CopyContent(from, to, [&report] { report.KeepResponsive(); });
}

Notice ItemFailure() { return {DecipherText(hidden_texts::kItemFailureMessage), Notice::Kind::kError}; }

// Longer paths are refused by the system's file functions.
constexpr std::size_t kLongestPath = MAX_PATH - 1;

// Why the file `relative` of `folder` cannot be written, for the box that
// names it.
std::string WhyNotWritable(const std::string& folder, const std::string& relative) {
  const std::string path = package::JoinPath(folder, relative);
  if (path.size() > kLongestPath) return "the path is too long";
  if (package::PassesThroughLink(folder, relative)) return "a link stands at its name or on the way to it";
  if (package::FolderExists(path)) return "a folder stands at its name";
  package::OpenOutcome outcome = package::OpenOutcome::kFailed;
  package::File::OpenChecked(folder, relative, package::File::Use::kChange, &outcome);
  switch (outcome) {
    case package::OpenOutcome::kInUse:
    case package::OpenOutcome::kOpened:  // it could not be moved aside: held by a program
      return "it is in use by another program";
    case package::OpenOutcome::kNotPlain:
      // A file of one name that still fails its check leads elsewhere.
      return package::IsPlainFile(path) ? "a link stands at its name or on the way to it"
                                        : "it has further names (hard links)";
    default:
      break;
  }
  return "the system refused to write it";
}

Notice CantWrite(const std::string& folder, const std::string& relative) {
  return {"Can't write file " + package::JoinPath(folder, relative) + ": " +
              WhyNotWritable(folder, relative) + ".",
          Notice::Kind::kError};
}

// The system's refusal in a few words, for a box.
std::string CauseOf(package::Refusal refusal, const char* otherwise) {
  switch (refusal) {
    case package::Refusal::kInUse:
      return "it is in use by another program";
    case package::Refusal::kDenied:
      return "access denied";
    case package::Refusal::kDiskFull:
      return "the disk is full";
    case package::Refusal::kMissing:
      return "it is missing";
    case package::Refusal::kNone:
    case package::Refusal::kOther:
      break;
  }
  return otherwise;
}

Notice CantRead(const std::string& path) {
  return {"Can't read file " + path + ": " +
              CauseOf(package::WhyUnreadable(path), "the system refused to read it") + ".",
          Notice::Kind::kError};
}

// The folder as a person reads it: a drive's root with its backslash.
std::string Shown(const std::string& folder) {
  return folder.size() == 2 && folder[1] == ':' ? folder + "\\" : folder;
}

}  // namespace

std::string ReplaceQuestion(const std::string& folder, const std::vector<std::string>& files) {
  constexpr std::size_t kNamed = 5;
  std::string question =
      "The folder " + folder + " already holds " +
      (files.size() == 1 ? std::string("a file") : std::to_string(files.size()) + " files") +
      " that the setup would replace:\n";
  for (std::size_t i = 0; i < files.size() && i < kNamed; ++i) question += "\n" + files[i];
  if (files.size() > kNamed) question += "\nand " + std::to_string(files.size() - kNamed) + " more";
  return question + "\n\nReplace " + (files.size() == 1 ? "it" : "them") + "?";
}

namespace {

// True when the file `relative` of `folder`, which cannot be replaced, is the
// plain file there and already holds the bytes of `digest`: it is kept.
bool HoldsContent(const std::string& folder, const std::string& relative, const std::string& digest,
                  const package::WorkPulse& pulse) {
  package::File file = package::File::OpenChecked(folder, relative, package::File::Use::kRead);
  if (!file.IsOpen()) return false;
  try {
    return package::DigestsMatch(digest,
                                 package::FileDigest(file, package::JoinPath(folder, relative), pulse));
  } catch (const package::ItemFileError&) {
    return false;
  }
}

}  // namespace

Installation::Installation(InstallInputs inputs, TZipBuilder& zip, ProcedureReport& report)
    : inputs_(std::move(inputs)), zip_(zip), report_(report) {
  // Stored and recorded as a full path: a relative destination or a drive
  // alone names the same folder wherever the program runs later.
  inputs_.destination = DriveAloneAsRoot(inputs_.destination);
  folder_ = DestinationFolderOf(inputs_.destination);
  windowZipReport_ = zip_.SetReport(&archiveReport_);
}

Installation::~Installation() {
  EndSetupFileCopies(true);
  zip_.SetReport(windowZipReport_);
}

Ending Installation::Run() {
  report_.HideProgress();
  std::optional<SetupLock> lock;
  if (!inputs_.setupLockHeld && !lock.emplace().Held()) {
    // The other setup's work is left whole: nothing here has been touched,
    // so there is nothing to undo either.
    Tell(kAnotherSetupRunning);
    return {EndingKind::kStopped, {}};
  }
  try {
    // Nothing is written before the user has let the run replace files of
    // the chosen folder that are not the product's.
    if (!UserAllowsReplacing()) return {EndingKind::kDeclined, {}};
    if (!FoldersReady() || !PackageReady()) {
      // A folder this run made for nothing goes again.
      Undo();
      return {EndingKind::kStopped, {}};
    }
    CreateProgramGroup();
    report_.StartProgress(kProgressSteps);
    BeginSetupFileCopies();
    bool complete = UnpackItems();
    if (complete) complete = PlaceFiles();
    if (complete) complete = RegisterPlacedFilters();
    if (complete) complete = CopySetupFiles();
    if (complete) CreateShortcuts();
    if (complete) WriteSettingsAndClose();
    if (complete) {
      passedFiles_.clear();
      scratch_.Remove();
      return {EndingKind::kCompleted,
              {{DecipherText(hidden_texts::kCompletionMessage), Notice::Kind::kInformation}}};
    }
  } catch (...) {
    // A file, log or settings error ends the work and is shown; then the
    // failure ending undoes the run.
    report_.Unexpected(std::current_exception());
  }
  return FailureEnding();
}

template <typename Step>
bool Installation::OneStep(bool (Installation::*prepare)(), Step step) {
  if (!(this->*prepare)()) return false;
  bool done = false;
  try {
    done = step();
  } catch (...) {
    Undo();
    throw;
  }
  Keep();
  return done;
}

bool Installation::UnpackOneItem(const std::string& item) {
  return OneStep(&Installation::PrepareForItems, [&] { return UnpackItem(item); });
}

bool Installation::CreateOneShortcut(const std::string& file, const std::string& caption) {
  return OneStep(&Installation::PrepareFolders, [&] {
    CreateShortcut(file, caption);
    return true;
  });
}

bool Installation::WriteOnlySettingsFile() {
  return OneStep(&Installation::PrepareFolders, [&] {
    WriteSettingsFile();
    return true;
  });
}

bool Installation::PrepareForItems() { return FoldersReady() && PackageReady(); }

bool Installation::PrepareFolders() { return FoldersReady(); }

void Installation::Keep() {
  if (log_) log_->Close();
}

void Installation::Undo() {
  // The copies and the files held for their next step are let go first:
  // undoing deletes them.
  EndSetupFileCopies(true);
  setupFileCopies_.clear();
  passedFiles_.clear();
  if (log_) RemoveLoggedChanges(*log_, Removal::kRollBack);
  scratch_.Remove();
}

// The scratch folder is made new; the destination folder exists (made one
// level deep when missing), and what a killed run left there is undone.
bool Installation::FoldersReady() {
  if (!scratch_.Create(inputs_.temporaryFolder)) {
    Tell("Can't create temp directory!");
    return false;
  }
  // Only a full path names the same folder wherever the program runs: a
  // relative one would land beside the setup program.
  if (!package::IsFullPath(inputs_.destination) || folder_.size() > kLongestPath) {
    Tell("Can't create directory!");
    return false;
  }

  log_ = std::make_unique<InstallLog>(FoldersOfLog());
  if (IsFolder(folder_) && !package::IsLink(folder_)) {
    if (!FolderTakesFiles()) return false;
    log_->Load();
    if (log_->HasOpenRecords()) RemoveLoggedChanges(*log_, Removal::kRollBack);
  }
  const bool existed = IsFolder(folder_);
  if (!existed) package::CreateFolder(folder_);
  // A destination that is a link leads elsewhere than the user sees.
  if (!IsFolder(folder_) || package::IsLink(folder_)) {
    Tell("Can't create directory!");
    return false;
  }
  if (!existed && !FolderTakesFiles()) {
    package::RemoveFolder(folder_);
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

// The destination folder takes new files; otherwise the user is told why
// not, naming the folder (not a file of the run's own).
bool Installation::FolderTakesFiles() {
  const package::Refusal refusal = package::WhyFolderRefusesFiles(folder_);
  if (refusal == package::Refusal::kNone) return true;
  Tell("Can't write to folder " + Shown(folder_) + ": " +
       CauseOf(refusal, "the system refused to write there") + ".");
  return false;
}

LogFolders Installation::FoldersOfLog() const {
  return {folder_, package::WithoutTrailingSeparators(inputs_.groupDir),
          package::WithoutTrailingSeparators(inputs_.systemDir),
          package::WithoutTrailingSeparators(inputs_.temporaryFolder),
          package::WithoutTrailingSeparators(inputs_.windowsDir)};
}

// Files at the product's names in the chosen folder that no install of the
// product made (its log names none of them) are the user's: before anything
// is written, one question names them and asks whether to replace them. A
// reinstall over the product's own files asks nothing.
bool Installation::UserAllowsReplacing() {
  if (!package::IsFullPath(inputs_.destination) || !IsFolder(folder_) || package::IsLink(folder_))
    return true;
  InstallLog earlier(FoldersOfLog());
  earlier.Load();
  std::vector<std::string> found;
  // Only the names where the product's file stays: one that the run only
  // passes through (the working file, an item's file on its way to its
  // final name) gets the earlier file back at the end.
  for (std::string_view product : product::InstalledFiles()) {
    const std::string name(product);
    // Only a plain file is replaced: anything else at the name stops the
    // run at its step, and the box there says why.
    if (!package::File::OpenChecked(folder_, name, package::File::Use::kInspect).IsOpen() ||
        earlier.NamesInInstallFolder(name) || IsInstalledInPlace(name))
      continue;
    found.push_back(name);
  }
  return found.empty() || report_.Ask(ReplaceQuestion(Shown(folder_), found));
}

// The program group exists, unless it is a link (then it gets no shortcut).
void Installation::CreateProgramGroup() {
  const std::string group = package::WithoutTrailingSeparators(inputs_.groupDir);
  if (IsFolder(group) || package::IsLink(group)) return;
  log_->Record({LogChange::kFolderCreated, LogPlace::kProgramGroup, "", ""});
  if (!package::CreateFolder(group)) log_->DropNewest();
}

// The archive component is set up for the install package, which lists at
// least one entry.
bool Installation::PackageReady() {
  // The entries are read as a stream: the component needs no folder of its
  // own, only the password and its engine.
  zip_.Password = DecipherText(hidden_texts::kArchivePassword);
  zip_.EngineFileName = product::kUnzipEngine;
  zip_.List();
  if (zip_.GetCount() < 1) {
    Tell("INTERNAL ERROR E03");
    return false;
  }
  return true;
}

// Unpacks the items in order while each succeeds; UnpackItem has told the
// user about the one that failed.
bool Installation::UnpackItems() {
  // One load of the unzip engine for all the items.
  const TZipBuilder::EngineHold engine(zip_);
  for (std::string_view item : product::kItems)
    if (!UnpackItem(std::string(item))) return false;
  return true;
}

bool Installation::UnpackItem(const std::string& item) {
  // The bar counts every item begun, also one that fails.
  report_.StepProgress();

  const std::string entryName = item + std::string(product::kItemEntrySuffix);
  const std::string kWorkingFile(product::kWorkingFile);
  const std::string workingFile = package::JoinPath(folder_, kWorkingFile);
  if (!workingFileLogged_) {
    // An earlier file of that name is set aside like any other; anything
    // else standing there is never used.
    if (workingFile.size() > kLongestPath ||
        !log_->MakeWayFor(LogChange::kFileCreated, LogPlace::kInstallFolder, kWorkingFile)) {
      report_.Tell(CantWrite(folder_, kWorkingFile));
      return false;
    }
    workingFileLogged_ = true;
  }

  std::string targetFile;
  bool extracted = false;
  bool passed = false;
  PassedFile file;
  pendingTarget_.reset();
  unwritable_.reset();
  {
    // The entry is deciphered as the archive component reads it, in one
    // pass: nothing of it is written outside the working file, which becomes
    // the item's file once everything has checked out.
    package::ItemInstall install(
        workingFile, DecipherText(hidden_texts::kItemPassphrase),
        {package::WithoutTrailingSeparators(inputs_.windowsDir),
         package::WithoutTrailingSeparators(inputs_.systemDir)},
        [this](const std::string& path, const std::string& digest) { return BeforeTarget(path, digest); },
        // The window keeps answering while a large item is deciphered.
        Pulse(), inputs_.decipherThreads);
    zip_.ExtractStream(entryName, [&](const void* data, std::size_t size) { install.Put(data, size); });
    extracted = zip_.ExtractedCount() != 0;
    if (extracted) {
      passed = install.Finish(&targetFile);
      package::File& placed = install.Placed();
      if (pendingTarget_ && placed.IsOpen() &&
          !placed.IsAt(log_->FolderOf(pendingTarget_->place), pendingTarget_->relative)) {
        // Made through a folder that became a link meanwhile: the new file
        // is this run's own, and it goes again.
        placed.Delete();
        passed = false;
      }
      file.path = package::FullPath(targetFile);
      file.digest = install.Digest();
      // A file that still moves on stays held from its check; the others
      // are closed as the item ends.
      if (passed && IsReplacementSource(folder_, file.path)) file.held = install.TakePlaced();
    }
  }
  if (pendingTarget_ && targetFile.empty() && log_->records().size() == pendingTarget_->records &&
      log_->records().back().change == LogChange::kFileCreated) {
    // Nothing was made at the name after all (it was taken meanwhile): what
    // stands there is not this run's.
    log_->DropNewest();
  }
  if (!extracted) {
    Tell("INTERNAL ERROR E01");
    return false;
  }
  if (passed) {
    passedFiles_.push_back(std::move(file));
    return true;
  }
  // A target that cannot be written is told as such; an item whose content
  // fails its checks as an item failure.
  report_.Tell(unwritable_ ? *unwritable_ : ItemFailure());
  return false;
}

// Before an item's file is written: the change goes into the log, an earlier
// file of that name is put aside, and a name that is a link, or that lies
// beyond one, is refused. An earlier file that a program holds open is kept
// when it already holds the item's content.
package::TargetAnswer Installation::BeforeTarget(const std::string& path, const std::string& digest) {
  using package::TargetAnswer;
  struct Place {
    LogPlace place;
    const std::string& folder;
  };
  const std::string windowsFolder = package::WithoutTrailingSeparators(inputs_.windowsDir);
  const std::string systemFolder = package::WithoutTrailingSeparators(inputs_.systemDir);
  const Place places[] = {{LogPlace::kInstallFolder, folder_},
                          {LogPlace::kSystemFolder, systemFolder},
                          {LogPlace::kWindowsFolder, windowsFolder}};
  for (const Place& place : places) {
    const std::string relative = package::RelativeToFolder(place.folder, path);
    if (relative.empty()) continue;
    if (!file_names::IsSafeRelativePath(relative)) return TargetAnswer::kRefuse;
    const auto cannotWrite = [&] {
      unwritable_ = CantWrite(place.folder, relative);
      return TargetAnswer::kRefuse;
    };
    if (path.size() > kLongestPath || package::PassesThroughLink(place.folder, relative))
      return cannotWrite();
    const std::string folderPart = package::FolderOf(relative);
    if (!folderPart.empty()) {
      // Only the install folder takes files in a folder of their own.
      if (place.place != LogPlace::kInstallFolder) return TargetAnswer::kRefuse;
      if (!IsFolder(package::JoinPath(place.folder, folderPart))) {
        // The manual folder; made by the item, one level deep.
        if (package::FolderOf(folderPart) != "") return TargetAnswer::kRefuse;
        if (package::NameTaken(package::JoinPath(place.folder, folderPart))) {
          unwritable_ = {"Can't write file " + path + ": a file stands at the name of its folder.",
                         Notice::Kind::kError};
          return TargetAnswer::kRefuse;
        }
        log_->Record({LogChange::kFolderCreated, place.place, folderPart, ""});
      }
    }
    if (!log_->MakeWayFor(LogChange::kFileCreated, place.place, relative)) {
      if (HoldsContent(place.folder, relative, digest, Pulse())) return TargetAnswer::kKeep;
      return cannotWrite();
    }
    pendingTarget_ = PendingTarget{place.place, relative, log_->records().size()};
    return TargetAnswer::kWrite;
  }
  // Only the install folder, the system folder and the Windows folder take
  // the product's files.
  return TargetAnswer::kRefuse;
}

// The earlier file at `name` of `folder`, which cannot be replaced (a program
// holds it), stays when it already holds the bytes of `source`; this run's
// copy then goes.
bool Installation::KeepsEarlier(const std::string& folder, const std::string& name, PassedFile& source) {
  if (!HoldsContent(folder, name, source.digest, Pulse())) return false;
  source.held.Delete();
  return true;
}

Installation::PassedFile* Installation::PassedAt(const std::string& path) {
  for (PassedFile& file : passedFiles_)
    if (package::SamePlace(file.path, path)) return &file;
  return nullptr;
}

// Final names and places, for the files this run unpacked only. A move that
// fails ends the install.
bool Installation::PlaceFiles() {
  for (const product::FinalName& row : product::kFinalNames) {
    const std::string target(row.target);
    const bool toSystemFolder = row.place == FinalPlace::kSystemFolder;
    if (!PlaceFile(std::string(row.source), target, toSystemFolder)) {
      // A file in use (a running player, a loaded filter) is not replaced.
      report_.Tell(CantWrite(toSystemFolder ? package::WithoutTrailingSeparators(inputs_.systemDir) : folder_,
                             target));
      return false;
    }
  }
  return true;
}

// The file moves on through the handle held since its check: no other file
// can have taken its name in between.
bool Installation::PlaceFile(const std::string& sourceName, const std::string& targetName,
                             bool toSystemFolder) {
  PassedFile* source = PassedAt(package::JoinPath(folder_, sourceName));
  if (!source || !source->held.IsOpen()) return true;
  if (toSystemFolder) return PlaceLibrary(*source, targetName);
  if (!log_->MakeWayFor(LogChange::kFileCreated, LogPlace::kInstallFolder, targetName)) {
    // A running player that is this very version stays.
    if (!KeepsEarlier(folder_, targetName, *source)) return false;
    source->path = package::JoinPath(folder_, targetName);
    return true;
  }
  if (!source->held.Rename(targetName, false)) {
    log_->TakeBackNewest();
    return false;
  }
  source->path = package::JoinPath(folder_, targetName);
  source->held.Close();
  return true;
}

// A filter library is copied into the system folder as a new file (which
// takes that folder's permissions), from the held file that passed its
// digest, and the copy is checked against that digest; then the file in the
// install folder goes.
bool Installation::PlaceLibrary(PassedFile& source, const std::string& name) {
  const std::string systemFolder = package::WithoutTrailingSeparators(inputs_.systemDir);
  if (!log_->MakeWayFor(LogChange::kLibraryPlaced, LogPlace::kSystemFolder, name)) {
    // A loaded filter that is this very version stays, and is registered
    // again.
    if (!KeepsEarlier(systemFolder, name, source)) return false;
    placedLibraries_.push_back({name, source.digest});
    return true;
  }
  package::File target = package::File::CreateChecked(systemFolder, name);
  if (!target.IsOpen()) {
    log_->TakeBackNewest();
    return false;
  }
  const std::string path = package::JoinPath(systemFolder, name);
  bool copied = false;
  try {
    copied = source.held.Rewind() && CopyFileThrough(source.held, target, report_) &&
             package::DigestsMatch(source.digest, package::FileDigest(target, path, Pulse()));
  } catch (const package::ItemFileError&) {
    copied = false;
  }
  if (!copied || !target.Close()) {
    target.Delete();
    log_->TakeBackNewest();
    return false;
  }
  source.held.Delete();
  placedLibraries_.push_back({name, source.digest});
  return true;
}

// Only the libraries this run placed are loaded, and only as the bytes that
// passed their items' digests: each is checked again, and held, right before
// it is loaded. One that no longer passes ends the install. They register in
// their order: one that does not load ends the registration, and the next
// one is not attempted.
bool Installation::RegisterPlacedFilters() {
  const std::string systemFolder = package::WithoutTrailingSeparators(inputs_.systemDir);
  for (std::string_view library : product::kFilterLibraries) {
    for (const PlacedLibrary& placed : placedLibraries_) {
      if (!package::SameText(placed.name, library)) continue;
      switch (CallCheckedRegistrationEntry(systemFolder, placed.name, true, placed.digest)) {
        case CheckedCall::kCalled:
          break;
        case CheckedCall::kNotLoaded:
          return true;
        case CheckedCall::kRefused:
          report_.Tell({"Can't register file " + package::JoinPath(systemFolder, placed.name) +
                            ": it was changed after its check.",
                        Notice::Kind::kError});
          return false;
      }
    }
  }
  return true;
}

// Begins the copies of the setup files into the install folder on a thread
// of their own. A copy that cannot begin here (its source missing, its name
// not free) is left to its step, which tells why.
void Installation::BeginSetupFileCopies() {
  for (std::string_view setupFile : product::kSetupFiles) {
    const std::string name(setupFile);
    if (IsInstalledInPlace(name)) continue;
    SetupFileCopy copy;
    if (MakeSetupFileCopy(name, copy)) setupFileCopies_.push_back(std::move(copy));
  }
  if (setupFileCopies_.empty()) return;
  copier_ = std::thread([this] {
    package::NameThisThread("vur2-copy");
    struct Stopped {};
    for (SetupFileCopy& copy : setupFileCopies_) {
      try {
        copy.copied = FillSetupFileCopy(copy, [this] {
          if (stopCopies_) throw Stopped{};
        });
      } catch (const Stopped&) {
        return;
      }
    }
  });
}

// Waits for the copies to end; with `stop`, ends them at their next piece.
void Installation::EndSetupFileCopies(bool stop) {
  if (stop) stopCopies_ = true;
  if (copier_.joinable()) copier_.join();
}

// The setup files in the install folder, each told at its step; a copy that
// failed is reported and ends the install.
bool Installation::CopySetupFiles() {
  EndSetupFileCopies(false);
  for (std::string_view setupFile : product::kSetupFiles) {
    const std::string name(setupFile);
    report_.StepProgress();
    if (IsInstalledInPlace(name)) continue;
    const auto begun = std::find_if(setupFileCopies_.begin(), setupFileCopies_.end(),
                                    [&](const SetupFileCopy& copy) { return copy.name == name; });
    if (begun != setupFileCopies_.end()) {
      if (begun->copied) continue;
      // A part of it is no copy of the file.
      begun->target.Delete();
      report_.Tell(begun->source.Failed() ? CantRead(SetupFileSource(name)) : CantWrite(folder_, name));
      return false;
    }
    const std::string source = SetupFileSource(name);
    if (!package::FileExists(source)) {
      Tell("Can't copy file " + name + "!");
      return false;
    }
    if (!CopySetupFile(name)) {
      report_.Tell(package::File::OpenRead(source).IsOpen() ? CantWrite(folder_, name) : CantRead(source));
      return false;
    }
  }
  return true;
}

// Where a setup file is copied from: the running program's own file for
// the setup program, whatever it is named; the others beside it.
std::string Installation::SetupFileSource(const std::string& name) const {
  if (package::SameText(name, product::kSetupProgram) && !inputs_.setupProgram.empty())
    return inputs_.setupProgram;
  return inputs_.setupDir + name;
}

// Installing into the setup program's own folder: the setup file is there.
bool Installation::IsInstalledInPlace(const std::string& name) const {
  return package::SamePlace(SetupFileSource(name), package::JoinPath(folder_, name));
}

// The copy of a setup file made new, through its checked handle, and
// logged; false when the source cannot be read or the name is not free.
bool Installation::MakeSetupFileCopy(const std::string& name, SetupFileCopy& copy) {
  copy.name = name;
  copy.source = package::File::OpenRead(SetupFileSource(name));
  if (!copy.source.IsOpen() || !log_->MakeWayFor(LogChange::kFileCreated, LogPlace::kInstallFolder, name))
    return false;
  copy.target = package::File::CreateChecked(folder_, name);
  if (!copy.target.IsOpen()) {
    log_->TakeBackNewest();
    return false;
  }
  return true;
}

// Fills a copy and closes it. The copy keeps the source's modification
// time, as a copy of the file does wherever it is made. `afterPiece` as for
// package::CopyContent.
bool Installation::FillSetupFileCopy(SetupFileCopy& copy, const std::function<void()>& afterPiece) {
  return package::CopyContent(copy.source, copy.target, afterPiece) &&
         copy.target.TakeModificationTime(copy.source) && copy.target.Close();
}

// One setup file copied at its step.
bool Installation::CopySetupFile(const std::string& name) {
  SetupFileCopy copy;
  if (!MakeSetupFileCopy(name, copy)) return false;
  if (!FillSetupFileCopy(copy, [this] { report_.KeepResponsive(); })) {
    copy.target.Delete();
    return false;
  }
  return true;
}

void Installation::CreateShortcuts() {
  for (const product::Shortcut& row : product::kShortcuts) {
    CreateShortcut(std::string(row.file), std::string(row.caption));
    report_.KeepResponsive();  // each shortcut takes the shell a while
  }
}

void Installation::CreateShortcut(const std::string& file, const std::string& caption) {
  const std::string linkName = ShortcutName(caption);
  if (package::PassesThroughLink(inputs_.groupDir, linkName)) return;
  if (!log_->MakeWayFor(LogChange::kShortcutCreated, LogPlace::kProgramGroup, linkName)) return;
  if (::CreateShortcut(folder_, inputs_.groupDir, file, caption) == ShortcutOutcome::kNoComLibrary)
    report_.Tell({kComLibraryNotStarted, Notice::Kind::kPlain});
}

// The settings file, then the programs entry; then the run's records are
// closed.
//
// Just before that, the run being complete, the removals that an earlier
// uninstall left to the next restart at the product's names are taken out,
// so that the restart does not take what this run placed. A run that is
// refused, fails or is killed never gets here and leaves the list as it found
// it. A list that cannot be read or written fails the run, since its files
// would otherwise go at the restart: the list is then unchanged, and the run
// is undone. Records that cannot be closed undo the run too, and the list is
// put back as it was (unless another program has changed it meanwhile).
void Installation::WriteSettingsAndClose() {
  WriteSettingsFile();
  RegisterProgramsEntry();
  const PendingRemovalsChange taken = TakeOutPendingRemovals(ProductPlaces(folder_, FilterLibraryPaths()));
  try {
    log_->Close();
  } catch (...) {
    taken.PutBack();
    throw;
  }
}

// The settings file, its earlier version kept aside. The earlier file's other
// entries are kept: the settings are written into a copy of it in the run's
// own scratch folder, and the result goes into the install folder as a new
// file, through its checked handle.
void Installation::WriteSettingsFile() {
  const std::string kSettingsFile(product::kSettingsFile);
  const std::string settingsFile = package::JoinPath(folder_, kSettingsFile);
  const auto refuse = [&] { return EIniFileException("Unable to write to " + settingsFile); };
  const std::string scratch = package::WithoutTrailingSeparators(scratch_.path());
  if (package::PassesThroughLink(folder_, kSettingsFile) ||
      !log_->MakeWayFor(LogChange::kFileCreated, LogPlace::kInstallFolder, kSettingsFile))
    throw refuse();
  scratch_.Extracted(kSettingsFile);
  {
    package::File copy = package::File::CreateChecked(scratch, kSettingsFile);
    if (!copy.IsOpen()) throw refuse();
    const LogRecord& record = log_->records().back();
    if (!record.aside.empty()) {
      package::File earlier = package::File::OpenChecked(folder_, record.aside, package::File::Use::kRead);
      if (!earlier.IsOpen() || !CopyFileThrough(earlier, copy, report_)) throw refuse();
    }
    if (!copy.Close()) throw refuse();
  }
  try {
    WriteSettings(folder_, package::JoinPath(scratch, kSettingsFile));
  } catch (const EIniFileException&) {
    throw refuse();
  }
  {
    package::File written = package::File::OpenChecked(scratch, kSettingsFile, package::File::Use::kRead);
    package::File target = package::File::CreateChecked(folder_, kSettingsFile);
    if (!written.IsOpen() || !target.IsOpen() || !CopyFileThrough(written, target, report_) ||
        !target.Close()) {
      target.Delete();
      throw refuse();
    }
  }
}

// The entry in the system's list of installed programs, after the settings
// file; an earlier one is kept in the log so that undoing the run, also after
// a kill, puts it back.
void Installation::RegisterProgramsEntry() {
  LogRecord record{LogChange::kProgramsEntry, LogPlace::kInstallFolder, "", ""};
  if (auto before = ReadProgramsEntry()) {
    record.aside = kEarlierProgramsEntry;
    record.earlierEntry = std::move(before);
  }
  log_->Record(std::move(record));
  WriteProgramsEntry(ProgramsEntryFor(folder_, InstalledBytes()));
}

std::uint64_t Installation::InstalledBytes() const {
  std::uint64_t total = 0;
  std::vector<std::string> counted;
  for (const LogRecord& record : log_->records()) {
    if (record.place != LogPlace::kInstallFolder || record.change == LogChange::kFolderCreated ||
        record.change == LogChange::kProgramsEntry)
      continue;
    // A file that an earlier run's record names too counts once.
    if (std::any_of(counted.begin(), counted.end(),
                    [&](const std::string& name) { return package::SameText(name, record.name); }))
      continue;
    counted.push_back(record.name);
    const std::int64_t size = package::FileSize(log_->PathOf(record));
    if (size > 0) total += static_cast<std::uint64_t>(size);
  }
  return total;
}

// The filter libraries of the system folder, also as they lie in the
// folder that the system folder of a 32-bit program on 64-bit Windows
// leads to.
std::vector<std::string> Installation::FilterLibraryPaths() const {
  std::vector<std::string> folders{package::WithoutTrailingSeparators(inputs_.systemDir)};
  char redirected[MAX_PATH];
  const UINT length = GetSystemWow64DirectoryA(redirected, MAX_PATH);
  if (length > 0 && length < MAX_PATH) folders.emplace_back(redirected, length);
  std::vector<std::string> paths;
  for (const std::string& folder : folders)
    for (std::string_view library : product::kFilterLibraries)
      paths.push_back(package::JoinPath(folder, library));
  return paths;
}

// Undoes what this run changed, never a file that was there before; the
// window shows the failure message once the run has returned.
Ending Installation::FailureEnding() {
  report_.HideProgress();
  // The window shows the ending first, then the run is undone.
  report_.FailureEnding();
  Undo();
  return {EndingKind::kFailed, {{DecipherText(hidden_texts::kInstallFailureMessage), Notice::Kind::kError}}};
}
