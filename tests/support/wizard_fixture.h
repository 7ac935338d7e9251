#pragma once
// The wizard window of the install and uninstall tests, with every folder in
// a folder of the test; the shared helpers are those of install_fixture.h.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/form1.h"
#include "install/install_log.h"
#include "support/install_fixture.h"

namespace fixture {

// A wizard window on its welcome page, with every folder in a test folder:
//   root\scratch\   TempDir (the temporary folder)        root\group\   GroupDir
//   root\system\    SystemDir      root\Cantavia Player II   destination
//   root\windows\   WindowsDir
class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new wizard window with the test's folders, as a new run of the setup
  // program would open it.
  void OpenWizard();
  // Clicks "Next >>" from the welcome page through the install pages to
  // "Install", as the user does: the wizard shows the copying page and runs
  // the install procedure.
  void RunInstall();
  // Clicks "Next >>" from the welcome page with "Uninstall" chosen: the
  // wizard offers the uninstall when a settings file lies in SetupDir.
  void ShowUninstallPage();
  // Clicks "Uninstall" on that page: the wizard shows the uninstall progress
  // page and runs the uninstall procedure.
  void RunUninstall();
  void UsePackage(const std::string& path);

  // The folders of the install log of an install into `destination` (by
  // default the test's), with the scratch folders' folder when given.
  LogFolders InstallFolders(const std::string& temporaryFolder = "") const {
    return InstallFolders(Destination(), temporaryFolder);
  }
  LogFolders InstallFolders(const std::string& destination, const std::string& temporaryFolder) const {
    return {destination, form_->GroupDir, form_->SystemDir, temporaryFolder, form_->WindowsDir};
  }

  std::string Destination() const { return root() + "Cantavia Player II"; }
  std::string Dest(const std::string& name) const { return Destination() + "\\" + name; }
  std::string root() const { return folder_.Path() + "\\"; }  // with a trailing backslash

  ScratchFolder folder_;
  BoxRecorder recorder_;
  std::unique_ptr<TForm1> form_;

 private:
  // "Next >>" on the welcome page, `action` chosen on the action page, and
  // "Next >>" again.
  void ChooseAction(int action);
};

}  // namespace fixture
