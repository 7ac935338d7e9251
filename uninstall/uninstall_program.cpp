#include "uninstall/uninstall_program.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/filters.h"
#include "install/install_log.h"
#include "install/product_layout.h"
#include "install/programs_entry.h"
#include "install/setup_lock.h"
#include "package/file_ops.h"
#include "platform/files.h"
#include "platform/ini_files.h"

namespace {

// Files of the product in the install folder besides those named "cvp...".
using product::kNamedFiles;
// Product files are named "cvp..." (the pattern "cvp*.*" on long names).
using product::kProductFilePrefix;
// The installed copy of the setup program, which runs the uninstall.
using product::kSetupProgram;

bool StartsWithText(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && package::SameText(name.substr(0, prefix.size()), prefix);
}

bool IsSettingsFile(std::string_view name) { return package::SameText(name, product::kSettingsFile); }

// The files are marked for removal at the restart all the same when the log
// that lists them cannot be saved.
void SaveQuietly(InstallLog& log) {
  try {
    log.Save();
  } catch (const EInstallLogError&) {
  }
}

// Takes the records that `which` selects out of the log, in their order.
template <typename Which>
std::vector<LogRecord> TakeRecords(InstallLog& log, Which which) {
  std::vector<LogRecord> taken;
  std::erase_if(log.records(), [&](const LogRecord& record) {
    const bool selected = which(record);
    if (selected) taken.push_back(record);
    return selected;
  });
  return taken;
}

bool IsProductName(std::string_view name) {
  for (std::string_view product : product::ProductFiles())
    if (package::SamePath(product, name)) return true;
  return false;
}

// Long names of the files of `folder` that a sweep takes, that start with
// "cvp" and that an install of the product made: the log names them, or
// they carry one of the product's own names. A file that merely matches is
// the user's and stays. 8.3 short names are not looked at.
std::vector<std::string> ProductNamedFiles(const std::string& folder, const InstallLog& log) {
  std::vector<std::string> names = package::SweptFileNames(folder);
  std::erase_if(names, [&](const std::string& name) {
    return !StartsWithText(name, kProductFilePrefix) ||
           !(log.NamesInInstallFolder(name) || IsProductName(name));
  });
  return names;
}

}  // namespace

Ending Uninstallation::Run() {
  // Nothing is removed without settings that name this very folder.
  const Ending noConfiguration{EndingKind::kFailed,
                               {{"Can't read configuration data.", Notice::Kind::kInformation}}};
  const std::string settingsFile = inputs_.programFolder + std::string(product::kSettingsFile);
  if (!package::FileExists(settingsFile)) return noConfiguration;
  const std::string installValue =
      TIniFile(settingsFile)
          .ReadString(std::string(product::kSettingsSection), std::string(product::kInstallEntry), "");
  // Only the folder of this installed copy is ever emptied.
  if (installValue.empty() || !package::IsFullPath(installValue) ||
      !package::SamePlace(installValue, inputs_.programFolder))
    return noConfiguration;
  const std::string installFolder =
      package::WithoutTrailingSeparators(package::FullPath(inputs_.programFolder));

  std::optional<SetupLock> lock;
  if (!inputs_.setupLockHeld && !lock.emplace().Held()) {
    // The other setup's work is left whole; the user is told why nothing
    // was removed.
    report_.Tell({kAnotherSetupRunning, Notice::Kind::kError});
    return {EndingKind::kFailed, {}};
  }

  // The scratch folder of a killed run is not known to this account's uninstall.
  InstallLog log({installFolder, inputs_.groupDir, inputs_.systemDir, "", inputs_.windowsDir});
  log.Load();
  // A run that was killed is undone first, then every install is removed.
  if (log.HasOpenRecords() && RemoveLoggedChanges(log, Removal::kRollBack).markedForRestart)
    filesGoAtRestart_ = true;
  // The settings file and the programs entry go last: an uninstall that is
  // cut short leaves the installed copy offering "Uninstall" again, and the
  // list of installed programs naming it. Their records wait meanwhile.
  const auto isLast = [](const LogRecord& record) {
    return record.change == LogChange::kProgramsEntry ||
           (record.place == LogPlace::kInstallFolder && IsSettingsFile(record.name));
  };
  std::vector<LogRecord> last = TakeRecords(log, isLast);
  // The filter libraries go whether the log names them or not (it may be
  // lost, or older than the log), unregistered in their order first.
  RemoveFilterLibraries();
  if (RemoveLoggedChanges(log, Removal::kUninstall).markedForRestart) filesGoAtRestart_ = true;
  // The records that wait are saved again at once.
  log.records().insert(log.records().end(), last.begin(), last.end());
  SaveQuietly(log);

  const bool plainFolder = !package::PassesThroughLink(installFolder, "");
  bool manualPageRemoved = false;
  if (plainFolder) manualPageRemoved = RemoveNamedFiles(log, installFolder, ProductNames(installFolder, log));
  EmptyProgramGroup();

  // Last, the settings file and the programs entry. What the log still
  // lists besides (files marked for the restart) stays listed.
  const std::vector<LogRecord> listed =
      TakeRecords(log, [&](const LogRecord& record) { return !isLast(record); });
  if (RemoveLoggedChanges(log, Removal::kUninstall).markedForRestart) filesGoAtRestart_ = true;
  if (!listed.empty()) {
    log.records().insert(log.records().begin(), listed.begin(), listed.end());
    SaveQuietly(log);
  }
  if (plainFolder) RemoveNamedFiles(log, installFolder, {std::string(product::kSettingsFile)});
  // The entry in the list of installed programs goes with the install it
  // names, never one of another folder (also one an older install made
  // without logging it).
  if (const auto entry = ReadProgramsEntry();
      entry && package::SamePlace(entry->installLocation, installFolder))
    RemoveProgramsEntry();
  for (const LogRecord& record : log.records())
    if (record.place == LogPlace::kInstallFolder && !record.name.empty()) markedNames_.push_back(record.name);
  if (plainFolder) LeaveInstallFolder(log, installFolder, manualPageRemoved);
  MarkInstallFolderForRestart(installFolder);
  Ending completed{EndingKind::kCompleted, {{" OK ", Notice::Kind::kInformation}}};
  if (filesGoAtRestart_) completed.notices.push_back({kRemovedAtRestart, Notice::Kind::kInformation});
  return completed;
}

// The filter libraries of the system folder: unregistered in their order
// (one that does not load ends the unregistering), then deleted. Only the
// plain file at each name is loaded or deleted; one in use goes at the
// restart, set aside under a name of its own.
void Uninstallation::RemoveFilterLibraries() {
  RegisterFilterLibraries(inputs_.systemDir, false);
  const std::string systemFolder = package::WithoutTrailingSeparators(inputs_.systemDir);
  for (std::string_view library : product::kFilterLibraries)
    if (package::RemoveFileChecked(systemFolder, std::string(library), true) ==
        package::FileRemoval::kAtRestart)
      filesGoAtRestart_ = true;
}

// Every file of the program group, logged or not, then the group itself when
// it is empty and a folder of its own; nothing is followed through a link.
void Uninstallation::EmptyProgramGroup() {
  const std::string group = package::WithoutTrailingSeparators(inputs_.groupDir);
  if (package::PassesThroughLink(group, "")) return;
  for (const std::string& name : package::SweptFileNames(group))
    package::RemoveFileChecked(group, name, false);
  package::RemoveFolder(group);
}

// The product's named files, also those an older install did not log; the
// running setup program, the log and the settings file are left to their own
// steps.
std::vector<std::string> Uninstallation::ProductNames(const std::string& installFolder,
                                                      const InstallLog& log) {
  std::vector<std::string> names = ProductNamedFiles(installFolder, log);
  for (std::string_view name : kNamedFiles) names.emplace_back(name);
  // The product's own names, also where the log is lost or damaged.
  for (std::string_view name : product::ProductFiles())
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& n) { return package::SamePath(n, name); }))
      names.emplace_back(name);
  std::erase_if(names, [](const std::string& name) {
    return package::SameText(name, kSetupProgram) || package::SameText(name, product::kInstallLog) ||
           IsSettingsFile(name);
  });
  return names;
}

// Removes `names` of the install folder. One in use is set aside under a
// name of its own, marked for removal at the restart and listed in the log
// until then; a name that is no plain file (a link, a folder) is left. True
// when a page of the manual folder was removed.
bool Uninstallation::RemoveNamedFiles(InstallLog& log, const std::string& installFolder,
                                      const std::vector<std::string>& names) {
  bool listed = false;
  bool manualPageRemoved = false;
  for (const std::string& name : names) {
    // What the log still lists, its removal has dealt with (marked, or left
    // as no plain file).
    if (log.NamesInInstallFolder(name)) continue;
    std::string marked = name;
    const bool inFolder = !package::FolderOf(name).empty();
    const bool stood = inFolder && package::NameTaken(package::JoinPath(installFolder, name));
    const package::FileRemoval removal = package::RemoveFileChecked(installFolder, name, true, &marked);
    if (stood && removal == package::FileRemoval::kGone) manualPageRemoved = true;
    if (removal != package::FileRemoval::kAtRestart) continue;
    filesGoAtRestart_ = true;
    markedNames_.push_back(marked);
    const bool inLog = std::any_of(log.records().begin(), log.records().end(), [&](const LogRecord& r) {
      return r.place == LogPlace::kInstallFolder && package::SameText(r.name, marked);
    });
    if (inLog) continue;
    LogRecord record{package::IsAsideName(marked) ? LogChange::kAsideLeft : LogChange::kFileCreated,
                     LogPlace::kInstallFolder, marked, ""};
    record.closed = true;
    log.records().push_back(record);
    listed = true;
  }
  if (listed) SaveQuietly(log);
  return manualPageRemoved;
}

// What is left of the install folder once the product's files have gone.
void Uninstallation::LeaveInstallFolder(InstallLog& log, const std::string& installFolder,
                                        bool manualPageRemoved) {
  // The log goes with the files it still lists, under a name of its own: a
  // new install's log is never taken by the restart.
  if (std::string marked; filesGoAtRestart_ && log.SetAsideForRestart(&marked))
    markedNames_.push_back(marked);
  // The manual folder that the log no longer names goes when the product's
  // page, just removed, was all it held.
  const std::string manual(product::kManualFolder);
  if (manualPageRemoved && !package::PassesThroughLink(installFolder, manual))
    package::RemoveFolder(package::JoinPath(installFolder, manual));
  // Fails quietly while the folder still holds the setup program or files
  // of the user's own.
  package::RemoveFolder(installFolder);
}

// The installed copy of the setup program is the running program: it is set
// aside under a name of its own and goes at the next restart, and the install
// folder after it when nothing else is left in it by then.
void Uninstallation::MarkInstallFolderForRestart(const std::string& installFolder) {
  std::string marked;
  if (package::PassesThroughLink(installFolder, "") ||
      !package::SetAsideForRestart(installFolder, std::string(kSetupProgram), &marked))
    return;
  markedNames_.push_back(marked);
  for (const package::FolderEntry& entry : package::ListFolder(installFolder)) {
    const bool isMarked = std::any_of(markedNames_.begin(), markedNames_.end(),
                                      [&](const std::string& n) { return package::SameText(n, entry.name); });
    if (!isMarked || entry.folder) return;
  }
  package::MarkFolderForRemovalAtRestart(installFolder);
}
