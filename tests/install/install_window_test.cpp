// The wizard window as it runs the install: the copying page, its boxes and
// how each ending leaves it, and the window's own one-line operations, which
// take the install's steps. What lands where is the procedure tests' matter.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <optional>

#include "filter_ids.h"
#include "install/install_log.h"
#include "install/install_program.h"
#include "package/file_ops.h"
#include "platform/exceptions.h"
#include "support/wizard_fixture.h"

namespace {

using namespace fixture;

class InstallWindowTest : public WizardTest {
 protected:
  // The copying page as the failure ending and the early exits leave it.
  void ExpectStoppedOnCopyingPage() {
    EXPECT_TRUE(form_->Button2->Enabled());
    EXPECT_EQ(form_->Button2->Caption(), "Exit");
    EXPECT_FALSE(form_->L_I1->Visible());
    EXPECT_FALSE(form_->L_I2->Visible());
    EXPECT_FALSE(form_->PB->Visible());
    EXPECT_TRUE(form_->Panel6->Visible());
    EXPECT_EQ(form_->Step, 6);
  }
};

TEST_F(InstallWindowTest, InstallFromTheReadyPageClosesTheWindowOnceItHasEnded) {
  form_->Panel1->Hide();
  form_->Panel5->Show();
  form_->Step = 5;
  form_->Button1Click();

  // One box, the completion message; then the window closed (the scratch
  // folder is gone) and tells what is left to do.
  EXPECT_EQ(recorder_.boxes, std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
  EXPECT_EQ(form_->Step, 6);
  EXPECT_EQ(form_->PB->Position(), 16);
  EXPECT_EQ(form_->PB->Max(), 16);
  EXPECT_FALSE(form_->Visible());
  EXPECT_EQ(EntriesIn(form_->TempDir), std::set<std::string>{});
  EXPECT_TRUE(package::FileExists(Dest("vur2.ini")));
  EXPECT_EQ(form_->L_I1->Caption(), "");
  EXPECT_EQ(form_->L_I2->Caption(), "OK, close the setup.");
  EXPECT_TRUE(form_->Button2->Enabled());
  EXPECT_EQ(form_->Button2->Caption(), "Close");
}

TEST_F(InstallWindowTest, TheFailureBoxAppearsOnceExitIsEnabledAndTheProgressIsHidden) {
  const std::string package = root() + "damaged.ilb";
  MakeDamagedPackage(package, 5, Damage::CorruptEntry);
  UsePackage(package);
  struct Window {
    bool exitEnabled, copyingShown, waitShown, progressShown;
  };
  std::optional<Window> atFailureBox;
  recorder_.onBox = [&](const Box& box) {
    if (box.text == VUR2_INSTALL_FAILURE_MESSAGE)
      atFailureBox = Window{form_->Button2->Enabled(), form_->L_I1->Visible(), form_->L_I2->Visible(),
                            form_->PB->Visible()};
  };
  RunInstall();
  recorder_.onBox = nullptr;

  ASSERT_TRUE(atFailureBox.has_value());
  EXPECT_TRUE(atFailureBox->exitEnabled);
  EXPECT_FALSE(atFailureBox->copyingShown);
  EXPECT_FALSE(atFailureBox->waitShown);
  EXPECT_FALSE(atFailureBox->progressShown);
  EXPECT_EQ(recorder_.boxes,
            (std::vector<Box>{ErrorBox(VUR2_ITEM_FAILURE_MESSAGE), ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  EXPECT_EQ(form_->PB->Position(), 5);
  EXPECT_EQ(form_->PB->Max(), 16);
  ExpectStoppedOnCopyingPage();
}

TEST_F(InstallWindowTest, AnEarlyExitShowsItsBoxAndLeavesTheCopyingPageWithExit) {
  // A relative destination, shown on the ready page as typed; it cannot be
  // made.
  SetCurrentDirectoryA(root().c_str());
  form_->DPath->SetPath("Cantavia Player II");
  RunInstall();
  SetCurrentDirectoryA(ProgramDir().c_str());

  EXPECT_EQ(form_->dd->Caption(), "Cantavia Player II");
  EXPECT_EQ(recorder_.boxes, std::vector<Box>{ErrorBox("Can't create directory!")});
  ExpectStoppedOnCopyingPage();
  EXPECT_FALSE(package::FolderExists(Destination()));
}

TEST_F(InstallWindowTest, AnErrorTheRunDidNotExpectShowsInTheExceptionBoxThenTheFailureEnding) {
  MakeFolder(Destination());
  WriteBytes(Dest("vur2.ini"), "[Options]\r\nFont name=Courier\r\n");
  {
    // Another program holds the earlier settings file open without sharing it.
    const LockedFile lock(Dest("vur2.ini"));
    RunInstall();
  }
  // The settings file is no install's of the product: the user is asked first.
  EXPECT_EQ(recorder_.boxes, (std::vector<Box>{QuestionBox(ReplaceQuestion(Destination(), {"vur2.ini"})),
                                               PlainBox("Unable to write to " + Dest("vur2.ini")),
                                               ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  ExpectStoppedOnCopyingPage();
}

// --- The window's own operations --------------------------------------------------------

TEST_F(InstallWindowTest, UnpackItemAdvancesTheBarAndLogsTheItem) {
  MakeFolder(Destination());
  form_->PB->SetMax(16);
  form_->PB->SetPosition(3);
  EXPECT_TRUE(form_->UnpackItem("vur2"));
  EXPECT_EQ(form_->PB->Position(), 4);
  EXPECT_EQ(ReadBytes(Dest("manual\\vur2.html")), ReadBytes(ProductFile("vur2.html")));
  EXPECT_EQ(FilesUnder(Destination()), (std::set<std::string>{"manual\\vur2.html", kManifestName}));
  EXPECT_TRUE(recorder_.boxes.empty());
}

TEST_F(InstallWindowTest, CreateShortcutIsLoggedAndAComLibraryThatCannotStartIsShown) {
  MakeFolder(form_->GroupDir);
  WriteBytes(form_->GroupDir + "Readme.LNK", "an earlier shortcut");
  form_->CreateShortcut("readme.txt", "Readme");
  EXPECT_EQ(ReadLink(form_->GroupDir + "Readme.LNK").path, Dest("readme.txt"));
  EXPECT_EQ(FilesUnder(form_->GroupDir), std::set<std::string>{"Readme.LNK"});
  InstallLog log(InstallFolders());
  log.Load();
  EXPECT_TRUE(std::any_of(log.records().begin(), log.records().end(), [](const LogRecord& record) {
    return record.change == LogChange::kShortcutCreated && record.name == "Readme.LNK";
  }));
  EXPECT_TRUE(recorder_.boxes.empty());

  // Another threading model on this thread makes the shortcut's start fail.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  form_->CreateShortcut("vur2.exe", "Cantavia Player II");
  CoUninitialize();
  EXPECT_EQ(recorder_.boxes, std::vector<Box>{PlainBox("COM library could not initialize")});
  EXPECT_FALSE(package::FileExists(form_->GroupDir + "Cantavia Player II.LNK"));
}

TEST_F(InstallWindowTest, WriteSettingsWritesThroughTheInstallAndRaisesItsWriteError) {
  MakeFolder(Destination());
  form_->WriteSettings();
  EXPECT_EQ(ReadLines(Dest("vur2.ini")), FreshSettingsLines(Destination()));

  const std::string before = "[Options]\r\nFont name=Courier\r\n";
  WriteBytes(Dest("vur2.ini"), before);
  {
    const LockedFile lock(Dest("vur2.ini"));
    EXPECT_THROW(form_->WriteSettings(), EIniFileException);
  }
  EXPECT_EQ(ReadBytes(Dest("vur2.ini")), before);
}

TEST_F(InstallWindowTest, RegisterFiltersRegistersAndUnregistersBoth) {
  for (const char* name : {"cvpro.ax", "cvpro2.ax"})
    ASSERT_TRUE(CopyFileA(StagedFilter(name).c_str(), (form_->SystemDir + name).c_str(), FALSE));
  form_->RegisterFilters(true);
  EXPECT_FALSE(RegisteredServer(filter_ids::kCvpro.classId).empty());
  EXPECT_FALSE(RegisteredServer(filter_ids::kCvpro2.classId).empty());
  form_->RegisterFilters(false);
  EXPECT_EQ(RegisteredServer(filter_ids::kCvpro.classId), "");
  EXPECT_EQ(RegisteredServer(filter_ids::kCvpro2.classId), "");
}

// --- Closing ----------------------------------------------------------------------------------

class ClosingWindowTest : public WizardTest, public ::testing::WithParamInterface<OldScratch> {};

TEST_P(ClosingWindowTest, AnExistingCvpinstIsLeftAsItWasByTheClose) {
  const OldScratchFolder old(GetParam(), root(), form_->TempDir);
  // Closed with "Exit" before anything is installed.
  form_->Button2Click();
  old.ExpectLeftAsItWas();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClosingWindowTest, ::testing::Values(OldScratch::Link, OldScratch::Folder),
                         OldScratchFolder::NameOf);

}  // namespace
