#pragma once
// The install procedure: unpack the payload items into the destination
// folder, give files their final names and places, register the filters,
// copy the setup files, create the program group's shortcuts and write the
// settings file. Every change is recorded in the install log before it is
// made; a run that fails undoes exactly its own changes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "install/install_log.h"
#include "install/programs_entry.h"
#include "install/scratch_folder.h"
#include "package/file_ops.h"

class TProgressBar;
class TZipBuilder;

// What the procedure works with, as the wizard hands it over.
struct InstallInputs {
  std::string destination;      // as typed or chosen; stored as a full path
  std::string temporaryFolder;  // the system's temporary folder, with a trailing backslash
  std::string groupDir;         // program group, with a trailing backslash
  std::string systemDir;        // Windows system folder, with a trailing backslash
  std::string setupDir;         // folder of the running setup program, with a trailing backslash
  std::string windowsDir;       // Windows folder, with a trailing backslash
};

enum class InstallOutcome {
  kStopped,    // an early exit: folders or package not ready; its box is shown
  kFailed,     // the failure ending: the run is undone and the failure message shown
  kCompleted,  // everything is in place; the completion message is the window's to show
};

class Installation {
 public:
  // `failureEnding`, when given, changes the window for the failure ending:
  // it is called before the run is undone and the failure message shown.
  Installation(InstallInputs inputs, TZipBuilder& zip, TProgressBar& progress,
               std::function<void()> failureEnding = {});
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // The whole procedure, up to the ending that the window shows.
  InstallOutcome Run();

  // One payload item into the destination folder, recorded in the log.
  // True when its file passed the digest check. Needs the scratch folder
  // and the log that Run prepares (or PrepareForItems).
  bool UnpackItem(const std::string& item);

  // For unpacking single items outside a whole run: the scratch folder, the
  // destination folder and the log. False when one of them is not ready.
  bool PrepareForItems();
  // The run's changes stand (the log's records are closed).
  void Keep();
  // Undoes the run's changes.
  void Undo();

  const std::string& destination() const { return folder_; }
  const std::string& scratchFolder() const { return scratch_.path(); }
  const InstallLog* log() const { return log_.get(); }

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

  bool FoldersReady();
  bool PackageReady();
  void CreateProgramGroup();
  void ShowProgress();
  bool UnpackItems();
  bool PlaceFiles();
  bool PlaceFile(const char* sourceName, const char* targetName, bool toSystemFolder);
  bool PlaceLibrary(PassedFile& source, const char* name);
  bool RegisterPlacedFilters();
  bool CopySetupFiles();
  bool CopySetupFile(const char* name);
  void CreateShortcuts();
  void WriteSettingsAndClose();
  void RegisterProgramsEntry();
  std::uint64_t InstalledBytes() const;
  void FailureEnding();

  bool BeforeTarget(const std::string& path);
  PassedFile* PassedAt(const std::string& path);

  InstallInputs inputs_;
  TZipBuilder& zip_;
  TProgressBar& progress_;
  std::function<void()> failureEnding_;
  std::string folder_;  // the destination folder, full, without a trailing backslash
  ScratchFolder scratch_;
  std::unique_ptr<InstallLog> log_;
  std::vector<PassedFile> passedFiles_;
  std::vector<PlacedLibrary> placedLibraries_;
  bool workingFileLogged_ = false;
  std::optional<PendingTarget> pendingTarget_;
};
