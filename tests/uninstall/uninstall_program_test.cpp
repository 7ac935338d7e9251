// The uninstall procedure, run as from the installed copy: the settings file
// lies beside the running program (the test program stands in for setup.exe).
#include <gtest/gtest.h>

#include <windows.h>

#include "filter_ids.h"
#include "install_journal.h"
#include "wizard_fixture.h"

namespace {

using namespace fixture;

class UninstallTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    DeleteFileA(SettingsBesideProgram().c_str());
  }
  void TearDown() override {
    DeleteFileA(SettingsBesideProgram().c_str());
    WizardTest::TearDown();
  }

  static std::string SettingsBesideProgram() { return ProgramDir() + "vur2.ini"; }

  // A complete install into the destination folder, then a new window as the
  // installed copy opens it, with its settings file beside it.
  void InstallProduct() {
    EnterCopyingPage();
    form_->InstallProgram();
    ASSERT_EQ(recorder_.boxes(), std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
    recorder_.clear();
    ASSERT_TRUE(CopyFileA(Dest("vur2.ini").c_str(), SettingsBesideProgram().c_str(), FALSE));
    OpenWizard();
    EnterUninstallPage();
  }

  void ExpectFiltersRegistered(bool registered) {
    for (const auto* filter : {&filter_ids::kCvpro, &filter_ids::kCvpro2}) {
      EXPECT_EQ(!RegisteredServer(filter->classId).empty(), registered) << filter->fileName;
      EXPECT_EQ(IsFile(form_->SystemDir + filter->fileName), registered) << filter->fileName;
    }
  }
};

struct UninstallCase {
  const char* name;
  bool userFileInManual;        // the user keeps a file of his own in the manual folder
  bool installWithoutBackslash;  // "Install" lost its trailing backslash
};

class UninstallAfterInstallTest : public UninstallTest, public ::testing::WithParamInterface<UninstallCase> {};

TEST_P(UninstallAfterInstallTest, RemovesTheProductAndKeepsSetupAndTheUsersFiles) {
  const UninstallCase c = GetParam();
  InstallProduct();
  ExpectFiltersRegistered(true);
  WriteFileBytes(Dest("my notes.txt"), "notes of the user");
  SetFileAttributesA(Dest("my notes.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  if (c.userFileInManual) WriteFileBytes(Dest("manual\\my page.html"), "a page of the user");
  if (c.installWithoutBackslash)
    WritePrivateProfileStringA("Options", "Install", Destination().c_str(), SettingsBesideProgram().c_str());

  form_->UninstallProgram();

  EXPECT_EQ(recorder_.boxes(), std::vector<Box>{InformationBox(" OK ")});
  std::set<std::string> left = {"setup.exe", "my notes.txt"};
  if (c.userFileInManual) left.insert("manual\\my page.html");
  EXPECT_EQ(FilesUnder(Destination()), left);
  EXPECT_EQ(IsFolder(Dest("manual")), c.userFileInManual);
  EXPECT_EQ(ReadFileBytes(Dest("my notes.txt")), "notes of the user");
  ExpectFiltersRegistered(false);
  EXPECT_FALSE(IsFolder(form_->GroupDir));
  // The window closed: its scratch folder is gone and it is hidden.
  EXPECT_FALSE(form_->Visible());
  EXPECT_EQ(form_->L_I3->Caption(), "Please wait.");
}

INSTANTIATE_TEST_SUITE_P(Installs, UninstallAfterInstallTest,
                         ::testing::Values(UninstallCase{"Plain", false, false},
                                           UninstallCase{"UserFileInManual", true, false},
                                           UninstallCase{"InstallWithoutBackslash", false, true}),
                         [](const ::testing::TestParamInfo<UninstallCase>& info) {
                           return std::string(info.param.name);
                         });

enum class Settings { Missing, NoInstallEntry, EmptyInstallEntry };

std::string NameOf(Settings settings) {
  switch (settings) {
    case Settings::Missing: return "NoSettingsFile";
    case Settings::NoInstallEntry: return "NoInstallEntry";
    case Settings::EmptyInstallEntry: return "EmptyInstallEntry";
  }
  return "Unknown";
}

class UninstallFailureTest : public UninstallTest, public ::testing::WithParamInterface<Settings> {};

TEST_P(UninstallFailureTest, SettingsWithoutInstallFolderRemoveNothing) {
  InstallProduct();
  const std::set<std::string> installed = FilesUnder(Destination());
  const std::set<std::string> links = FilesUnder(form_->GroupDir);
  switch (GetParam()) {
    case Settings::Missing:
      DeleteFileA(SettingsBesideProgram().c_str());
      break;
    case Settings::NoInstallEntry:
      WriteFileBytes(SettingsBesideProgram(), "[Options]\r\nFont name=Arial\r\n[Other]\r\nInstall=C:\\x\\\r\n");
      break;
    case Settings::EmptyInstallEntry:
      WriteFileBytes(SettingsBesideProgram(), "[Options]\r\nInstall=\r\n");
      break;
  }

  form_->UninstallProgram();

  EXPECT_EQ(recorder_.boxes(), std::vector<Box>{InformationBox("Can't read configuration data.")});
  EXPECT_EQ(form_->L_I3->Caption(), "Uninstall error.");
  EXPECT_TRUE(form_->Button2->Visible());
  EXPECT_TRUE(form_->Button2->Enabled());
  EXPECT_TRUE(form_->Panel8->Visible());
  EXPECT_EQ(FilesUnder(Destination()), installed);
  EXPECT_EQ(FilesUnder(form_->GroupDir), links);
  EXPECT_EQ(links.size(), 7u);
  ExpectFiltersRegistered(true);
}

INSTANTIATE_TEST_SUITE_P(Settings, UninstallFailureTest,
                         ::testing::Values(Settings::Missing, Settings::NoInstallEntry, Settings::EmptyInstallEntry),
                         [](const ::testing::TestParamInfo<Settings>& info) { return NameOf(info.param); });

TEST_F(UninstallTest, ManifestRemovesOnlyPlainFilesInsideTheInstallFolder) {
  MakeFolder(Destination());
  MakeFolder(Dest("sub"));
  MakeFolder(Dest("a folder"));
  WriteFileBytes(root() + "outside.txt", "not ours");
  WriteFileBytes(Dest("extra.dat"), "placed");
  WriteFileBytes(Dest("sub\\deep.dat"), "placed");
  WriteFileBytes(Dest("setup.exe"), "the running setup program");
  WriteFileBytes(Dest("a folder\\inside.txt"), "in a folder the manifest names");
  WriteFileBytes(Dest("notes.txt"), "not listed");
  WriteFileBytes(Dest(kManifestName), "..\\outside.txt\r\n" + root() + "outside.txt\r\n" +
                                          "extra.dat\r\nsub\\deep.dat\r\nsetup.exe\r\na folder\r\n"
                                          "sub\\..\\..\\outside.txt\r\n");
  WriteFileBytes(SettingsBesideProgram(), "[Options]\r\nInstall=" + Destination() + "\\\r\n");
  EnterUninstallPage();

  form_->UninstallProgram();

  EXPECT_EQ(recorder_.boxes(), std::vector<Box>{InformationBox(" OK ")});
  EXPECT_EQ(ReadFileBytes(root() + "outside.txt"), "not ours");
  EXPECT_EQ(FilesUnder(Destination()), (std::set<std::string>{"setup.exe", "a folder\\inside.txt", "notes.txt"}));
  EXPECT_FALSE(IsFolder(Dest("sub")));
}

}  // namespace
