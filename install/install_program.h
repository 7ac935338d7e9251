#pragma once
// The install procedure: unpack the payload items into the destination
// folder, give files their final names and places, register the filters,
// copy the setup files, create the program group's shortcuts and write the
// settings file. Every change is recorded in the install log before it is
// made; a run that fails undoes exactly its own changes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/zip_builder.h"
#include "install/install_log.h"
#include "install/procedure_report.h"
#include "install/programs_entry.h"
#include "install/scratch_folder.h"
#include "package/file_ops.h"
#include "package/payload_item.h"

// What the procedure works with, as the wizard hands it over.
struct InstallInputs {
  std::string destination;      // as typed or chosen; stored as a full path
  std::string temporaryFolder;  // the system's temporary folder, with a trailing backslash
  std::string groupDir;         // program group, with a trailing backslash
  std::string systemDir;        // Windows system folder, with a trailing backslash
  std::string setupDir;         // folder of the running setup program, with a trailing backslash
  std::string windowsDir;       // Windows folder, with a trailing backslash
  // The running setup program's own file, which is installed as setup.exe
  // whatever it is named (a browser names a second download "setup (1).exe");
  // empty: setup.exe of setupDir.
  std::string setupProgram = {};
  // The caller holds the machine's setup lock for the whole run (the wizard
  // takes it at start-up); otherwise the run takes it itself.
  bool setupLockHeld = false;
  // Threads that decipher the items, the one that reads the package
  // included: 0, one per processor; 1, the reading thread alone.
  unsigned decipherThreads = 0;
};

// The question that asks the user whether the install may replace `files`
// of `folder`, which no install of the product made: the first few are
// named, the rest counted.
std::string ReplaceQuestion(const std::string& folder, const std::vector<std::string>& files);

class Installation {
 public:
  // The run tells the user through `report`; it holds no control.
  Installation(InstallInputs inputs, TZipBuilder& zip, ProcedureReport& report);
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // The whole procedure. Its ending: completed, with the completion message;
  // stopped early (folders or package not ready, told already); or failed,
  // undone, with the failure message.
  Ending Run();

  // One payload item into the destination folder, recorded in the log.
  // True when its file passed the digest check. Needs the scratch folder
  // and the log that Run prepares (or PrepareForItems).
  bool UnpackItem(const std::string& item);

  // For unpacking single items outside a whole run: the scratch folder, the
  // destination folder and the log. False when one of them is not ready.
  bool PrepareForItems();
  // The same for the steps that need no package (a shortcut, the settings
  // file): the scratch folder, the destination folder and the log.
  bool PrepareFolders();
  // One shortcut of the program group, as the run makes each: recorded in
  // the log first, an earlier file of its name set aside; none at a name that
  // is a link or lies beyond one. Needs the log (PrepareFolders).
  void CreateShortcut(const std::string& file, const std::string& caption);
  // The settings file, as the run writes it: into a copy of the earlier file
  // (set aside and recorded) in the scratch folder, then placed as a new
  // file through its checked handle. Raises EIniFileException "Unable to
  // write to <file>". Needs the scratch folder and the log (PrepareFolders).
  void WriteSettingsFile();
  // One step outside a whole run, as the window's single operations take
  // it: the folders and the log made ready (for an item the package too),
  // the step, its change kept; a step that raises is undone before the
  // error goes on. False when something was not ready, or when the item did
  // not pass.
  bool UnpackOneItem(const std::string& item);
  bool CreateOneShortcut(const std::string& file, const std::string& caption);
  bool WriteOnlySettingsFile();

  // The run's changes stand (the log's records are closed).
  void Keep();
  // Undoes the run's changes.
  void Undo();

 private:
  // The file of an item that passed its digest check.
  struct PassedFile {
    std::string path;    // full
    std::string digest;  // the item's
    // Held from the check, for a file that still moves on: no other program
    // can write, rename or delete it until it is in its final place.
    package::File held;
  };
  struct PlacedLibrary {
    std::string name;    // in the system folder
    std::string digest;  // its item's
  };
  // The target that the item being unpacked has been given way for.
  struct PendingTarget {
    LogPlace place;
    std::string relative;
    std::size_t records;  // records in the log once its own was added
  };

  template <typename Step>
  bool OneStep(bool (Installation::*prepare)(), Step step);
  bool UserAllowsReplacing();
  bool FolderTakesFiles();
  LogFolders FoldersOfLog() const;
  std::string SetupFileSource(const std::string& name) const;
  bool FoldersReady();
  bool PackageReady();
  void CreateProgramGroup();
  bool UnpackItems();
  bool PlaceFiles();
  bool PlaceFile(const std::string& sourceName, const std::string& targetName, bool toSystemFolder);
  bool PlaceLibrary(PassedFile& source, const std::string& name);
  bool KeepsEarlier(const std::string& folder, const std::string& name, PassedFile& source);
  bool RegisterPlacedFilters();
  void BeginSetupFileCopies();
  void EndSetupFileCopies(bool stop);
  bool CopySetupFiles();
  bool CopySetupFile(const std::string& name);
  bool IsInstalledInPlace(const std::string& name) const;
  struct SetupFileCopy;
  bool MakeSetupFileCopy(const std::string& name, SetupFileCopy& copy);
  static bool FillSetupFileCopy(SetupFileCopy& copy, const std::function<void()>& afterPiece);
  void CreateShortcuts();
  void WriteSettingsAndClose();
  void RegisterProgramsEntry();
  std::uint64_t InstalledBytes() const;
  Ending FailureEnding();
  void Tell(const std::string& text) { report_.Tell({text, Notice::Kind::kError}); }
  // What long work calls between its chunks: the window keeps answering.
  package::WorkPulse Pulse() {
    return [this] { report_.KeepResponsive(); };
  }

  package::TargetAnswer BeforeTarget(const std::string& path, const std::string& digest);
  // The filter libraries of the system folder, as full paths.
  std::vector<std::string> FilterLibraryPaths() const;
  PassedFile* PassedAt(const std::string& path);

  // The archive component tells its own failures through the run's report,
  // as plain boxes, and keeps the window answering through it.
  class ArchiveReport : public TZipReport {
   public:
    explicit ArchiveReport(ProcedureReport& report) : report_(report) {}
    void ComponentFailure(const std::string& text) override { report_.Tell({text, Notice::Kind::kPlain}); }
    void KeepResponsive() override { report_.KeepResponsive(); }

   private:
    ProcedureReport& report_;
  };

  InstallInputs inputs_;
  TZipBuilder& zip_;
  ProcedureReport& report_;
  ArchiveReport archiveReport_{report_};
  TZipReport* windowZipReport_ = nullptr;  // the component's report before this run
  std::string folder_;                     // the destination folder, full, without a trailing backslash
  ScratchFolder scratch_;
  std::unique_ptr<InstallLog> log_;
  std::vector<PassedFile> passedFiles_;
  std::vector<PlacedLibrary> placedLibraries_;
  bool workingFileLogged_ = false;
  std::optional<PendingTarget> pendingTarget_;
  // Why the target of the item being unpacked cannot be written, as told.
  std::optional<Notice> unwritable_;

  // The setup files are copied on a thread of their own while the items
  // unpack (copying the package takes as long as reading it); each copy is
  // still told at its own step after the items, and undone with the run.
  struct SetupFileCopy {
    std::string name;
    package::File source;
    package::File target;  // made new, logged
    bool copied = false;   // bytes and modification time, closed (by the copying thread)
  };
  std::vector<SetupFileCopy> setupFileCopies_;
  std::thread copier_;
  std::atomic<bool> stopCopies_{false};
};
