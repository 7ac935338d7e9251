#pragma once
// The install and uninstall procedures as the wizard runs them, without a
// window: the wizard's folders are folders of the test, and what a run
// reports is kept by a RecordingReport and turned into what the window shows
// for it (its boxes in order, its progress bar, the copying page's ending).
// The shared helpers are those of install_fixture.h.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "install/install_log.h"
#include "install/procedure_report.h"
#include "support/install_fixture.h"
#include "support/recording_report.h"

class Installation;

namespace fixture {

// Folders as the wizard's, each ending in a backslash:
//   root\scratch\   TempDir (the temporary folder)        root\group\   GroupDir
//   root\system\    SystemDir      root\Cantavia Player II   destination
//   root\windows\   WindowsDir     the test program's folder  SetupDir
class ProcedureTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The install procedure with the test's folders, destination and package,
  // as "Install" on the ready page starts it.
  void RunInstall();
  // The uninstall procedure as the installed copy in the destination runs it.
  void RunUninstall();
  // The package of the next installs (by default the staged sample package).
  void UsePackage(const std::string& path) { package_ = path; }
  // The destination of the next installs, as typed on the destination page.
  void SetDestination(const std::string& path) { destination_ = path; }

  // Single steps of the install outside a whole run, as the wizard's own
  // operations take them (prepared, the step, its change kept; undone when
  // it raises). Each reports into a new report.
  bool UnpackItem(const std::string& item);
  void CreateShortcut(const std::string& file, const std::string& caption);
  void WriteSettings();

  // What the window shows for the last run, in order: the boxes that the run
  // told on the way (the archive component's own failures among them), then
  // those of its ending.
  std::vector<Box> boxes;
  // Keeps what the run reports and, as the window does, shows each box it
  // tells at once.
  class WindowReport : public test_support::RecordingReport {
   public:
    explicit WindowReport(std::vector<Box>& shown) : shown_(shown) {}
    void Tell(const Notice& notice) override;
    // Shown as the window shows it, answered with `answerYes`.
    bool Ask(const std::string& question) override;
    void Unexpected(std::exception_ptr error) override;
    void StepProgress() override {
      RecordingReport::StepProgress();
      if (onStep) onStep(steps);
    }
    // Called at each step of the progress, on the run's own thread, with
    // the steps done so far: the run waits while it acts.
    std::function<void(int)> onStep;

   private:
    std::vector<Box>& shown_;
  };
  WindowReport report{boxes};
  Ending ending;
  // The progress bar as the last run left it.
  int ProgressPosition() const { return report.steps; }
  int ProgressMax() const { return report.count; }
  // The copying page as the failure ending and the early exits leave it,
  // with "Exit" as the way out: the progress hidden, and the failure ending
  // reported before the run was undone, or, after an early exit, taken by
  // the window once the run has returned.
  void ExpectStoppedOnCopyingPage() const;

  // The folders of the install log of an install into `destination` (by
  // default the test's), with the scratch folders' folder when given.
  LogFolders InstallFolders(const std::string& temporaryFolder = "") const {
    return InstallFolders(Destination(), temporaryFolder);
  }
  LogFolders InstallFolders(const std::string& destination, const std::string& temporaryFolder) const {
    return {destination, GroupDir, SystemDir, temporaryFolder, WindowsDir};
  }

  std::string Destination() const { return root() + "Cantavia Player II"; }
  std::string Dest(const std::string& name) const { return Destination() + "\\" + name; }
  std::string root() const { return folder_.Path() + "\\"; }  // with a trailing backslash

  ScratchFolder folder_;
  BoxRecorder recorder_;
  std::string TempDir = root() + "scratch\\";
  std::string GroupDir = root() + "group\\";
  std::string SystemDir = root() + "system\\";
  std::string WindowsDir = root() + "windows\\";
  std::string SetupDir = ProgramDir();

 private:
  // A new run: what the last one reported is forgotten.
  void StartRun();
  void EndRun(Ending runEnding);
  template <typename Step>
  bool OneStep(Step step);

  std::string destination_ = Destination();
  std::string package_ = StagedPackage();
};

}  // namespace fixture
