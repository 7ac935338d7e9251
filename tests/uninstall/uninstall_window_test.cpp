// The wizard window of the installed copy as it runs the uninstall: the page
// it offers beside the settings file, its box, and how each ending leaves it.
// What is removed is the procedure tests' matter.
#include <gtest/gtest.h>
#include <windows.h>

#include "package/file_ops.h"
#include "support/wizard_fixture.h"

namespace {

using namespace fixture;

class UninstallWindowTest : public WizardTest, public ::testing::WithParamInterface<bool> {
 protected:
  // A complete install, then the window of the installed copy on its
  // uninstall page.
  void InstallAndOpenInstalledCopy() {
    RunInstall();
    ASSERT_EQ(recorder_.boxes, std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
    recorder_.boxes.clear();
    OpenWizard();
    form_->SetupDir = Destination() + "\\";
    ShowUninstallPage();
  }
};

TEST_P(UninstallWindowTest, ShowsHowTheUninstallEnded) {
  const bool settingsLost = GetParam();
  InstallAndOpenInstalledCopy();
  if (settingsLost) DeleteFileA(Dest("vur2.ini").c_str());
  RunUninstall();

  if (!settingsLost) {
    // The window closed once " OK " was acknowledged; the page still says
    // "Please wait.".
    EXPECT_EQ(recorder_.boxes, std::vector<Box>{InformationBox(" OK ")});
    EXPECT_FALSE(form_->Visible());
    EXPECT_EQ(form_->L_I3->Caption(), "Please wait.");
  } else {
    // The failure state: the window stays on the progress page with "Exit".
    EXPECT_EQ(recorder_.boxes, std::vector<Box>{InformationBox("Can't read configuration data.")});
    EXPECT_EQ(form_->L_I3->Caption(), "Uninstall error.");
    EXPECT_TRUE(form_->Button2->Visible());
    EXPECT_TRUE(form_->Button2->Enabled());
    EXPECT_TRUE(form_->Panel8->Visible());
  }
  ClearPendingRenames();
}

INSTANTIATE_TEST_SUITE_P(Endings, UninstallWindowTest, ::testing::Values(false, true), [](const auto& info) {
  return std::string(info.param ? "SettingsLost" : "Completed");
});

}  // namespace
