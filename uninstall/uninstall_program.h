#pragma once
// The uninstall procedure, run from the installed copy of the setup program:
// the settings file beside it must name this very folder; the install log
// there names what the installs placed, and the one removal routine takes it
// away. The product's named files go too; the program group goes when it is
// then empty. Files in use are marked for removal at the next restart, and
// so, after a completed run, are the setup program and its then empty folder.
#include <string>
#include <vector>

#include "install/install_log.h"
#include "install/procedure_report.h"

struct UninstallInputs {
  std::string programFolder;  // folder of the running program, with a trailing backslash
  std::string groupDir;       // program group, with a trailing backslash
  std::string systemDir;      // Windows system folder, with a trailing backslash
  std::string windowsDir;     // Windows folder, with a trailing backslash
  // The caller holds the machine's setup lock for the whole run (the wizard
  // takes it at start-up); otherwise the run takes it itself.
  bool setupLockHeld = false;
};

// Told after " OK " when files of the product were in use: they go when
// Windows starts again.
inline constexpr char kRemovedAtRestart[] =
    "Some files are in use and could not be removed now. They will be removed when Windows restarts.";

class Uninstallation {
 public:
  // The run tells the user through `report`; it holds no control.
  Uninstallation(UninstallInputs inputs, ProcedureReport& report)
      : inputs_(std::move(inputs)), report_(report) {}
  // The whole procedure. Its ending: completed, with " OK " and, when files
  // were in use, the notice that they go at the restart; or failed with
  // nothing removed: settings that do not name this folder ("Can't read
  // configuration data."), or another setup running (told already).
  Ending Run();

 private:
  void RemoveFilterLibraries();
  void EmptyProgramGroup();
  std::vector<std::string> ProductNames(const std::string& installFolder, const InstallLog& log);
  bool RemoveNamedFiles(InstallLog& log, const std::string& installFolder,
                        const std::vector<std::string>& names);
  void LeaveInstallFolder(InstallLog& log, const std::string& installFolder, bool manualPageRemoved);
  void MarkInstallFolderForRestart(const std::string& installFolder);

  UninstallInputs inputs_;
  ProcedureReport& report_;
  bool filesGoAtRestart_ = false;
  std::vector<std::string> markedNames_;  // files of the install folder marked for the restart
};
