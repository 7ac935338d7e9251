// The install and uninstall procedures on their own, without a window: what
// they report and how they end, as the wizard would show it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "archive/zip_builder.h"
#include "install/install_log.h"
#include "install/install_program.h"
#include "install/programs_entry.h"
#include "install/setup_lock.h"
#include "package/file_ops.h"
#include "support/install_fixture.h"
#include "support/recording_report.h"
#include "uninstall/uninstall_program.h"

namespace {

using namespace fixture;
using test_support::RecordingReport;

BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// Windows of this thread: the procedures create none.
int WindowsOfThisThread() {
  int count = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}

class ProcedureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveFilterClasses();
    RemoveProgramsEntry();
    for (const char* folder : {"system", "windows", "scratch"}) MakeFolder(root() + folder);
  }
  void TearDown() override {
    // The procedures show no box of their own: the window shows what they report.
    EXPECT_EQ(recorder_.boxes.size(), 0u);
    RemoveFilterClasses();
    RemoveProgramsEntry();
  }

  Ending Install(RecordingReport& report, const std::string& package) {
    TZipBuilder zip(package);
    Installation install({Destination(), root() + "scratch\\", root() + "group\\", root() + "system\\",
                          ProgramDir(), root() + "windows\\"},
                         zip, report);
    return install.Run();
  }
  Ending Uninstall(RecordingReport& report) {
    Uninstallation uninstall(
        {Destination() + "\\", root() + "group\\", root() + "system\\", root() + "windows\\"}, report);
    return uninstall.Run();
  }

  std::string root() const { return folder_.Path() + "\\"; }
  std::string Destination() const { return root() + "Cantavia Player II"; }

  fixture::ScratchFolder folder_;
  BoxRecorder recorder_;
};

TEST_F(ProcedureTest, CompleteInstallAndUninstallReportTheirStepsAndEndings) {
  RecordingReport install;
  const Ending installed = Install(install, StagedPackage());
  EXPECT_EQ(installed.kind, EndingKind::kCompleted);
  EXPECT_EQ(RecordingReport::Describe(installed),
            std::vector<std::string>{std::string("information: ") + VUR2_COMPLETION_MESSAGE});
  // One step per payload item and per setup file; nothing told on the way.
  EXPECT_EQ(install.events, (std::vector<std::string>{"hide progress", "progress 16"}));
  EXPECT_EQ(install.steps, 16);
  EXPECT_TRUE(package::FileExists(Destination() + "\\vur2.exe"));
  EXPECT_TRUE(package::FileExists(root() + "system\\cvpro2.ax"));

  RecordingReport uninstall;
  const Ending removed = Uninstall(uninstall);
  EXPECT_EQ(removed.kind, EndingKind::kCompleted);
  EXPECT_EQ(RecordingReport::Describe(removed), std::vector<std::string>{"information:  OK "});
  EXPECT_EQ(uninstall.events, std::vector<std::string>{});
  EXPECT_FALSE(package::FileExists(Destination() + "\\vur2.exe"));
  EXPECT_FALSE(package::FileExists(root() + "system\\cvpro2.ax"));
  ClearPendingRenames();

  EXPECT_EQ(WindowsOfThisThread(), 0);
}

TEST_F(ProcedureTest, AFailedItemIsToldThenTheWindowEndsBeforeTheRunIsUndone) {
  const std::string package = root() + "damaged.ilb";
  MakeDamagedPackage(package, 13, Damage::CorruptEntry);
  RecordingReport report;
  const Ending ending = Install(report, package);
  EXPECT_EQ(ending.kind, EndingKind::kFailed);
  EXPECT_EQ(RecordingReport::Describe(ending),
            std::vector<std::string>{std::string("error: ") + VUR2_INSTALL_FAILURE_MESSAGE});
  EXPECT_EQ(report.events, (std::vector<std::string>{"hide progress", "progress 16",
                                                     std::string("error: ") + VUR2_ITEM_FAILURE_MESSAGE,
                                                     "hide progress", "failure ending"}));
  EXPECT_EQ(report.steps, 13);
  // Undone: the folder this run made is gone again, with everything in it.
  EXPECT_FALSE(package::FolderExists(Destination()));
  EXPECT_EQ(FilesUnder(root() + "system"), std::set<std::string>{});
  EXPECT_EQ(WindowsOfThisThread(), 0);
}

TEST_F(ProcedureTest, AnotherSetupRunningIsToldAndNothingChanges) {
  const SetupLock other;
  ASSERT_TRUE(other.Held());
  // The lock belongs to the thread that holds it: run on a thread of their
  // own, the procedures meet it as a second setup would.
  Ending installed;
  RecordingReport install;
  std::thread([&] { installed = Install(install, StagedPackage()); }).join();
  EXPECT_EQ(installed.kind, EndingKind::kFailed);
  EXPECT_EQ(install.events,
            (std::vector<std::string>{"hide progress", std::string("error: ") + kAnotherSetupRunning,
                                      "hide progress", "failure ending"}));
  EXPECT_FALSE(package::FolderExists(Destination()));

  // An installed copy whose settings name its folder: the uninstall, too,
  // leaves everything to the other setup.
  MakeFolder(Destination());
  const std::string settings = "[Options]\r\nInstall=" + Destination() + "\\\r\n";
  WriteBytes(Destination() + "\\vur2.ini", settings);
  Ending removed;
  RecordingReport uninstall;
  std::thread([&] { removed = Uninstall(uninstall); }).join();
  EXPECT_EQ(removed.kind, EndingKind::kFailed);
  EXPECT_EQ(RecordingReport::Describe(removed), std::vector<std::string>{});
  EXPECT_EQ(uninstall.events, std::vector<std::string>{std::string("error: ") + kAnotherSetupRunning});
  EXPECT_EQ(ReadBytes(Destination() + "\\vur2.ini"), settings);
}

TEST_F(ProcedureTest, UninstallWithoutSettingsNamingItsFolderRemovesNothing) {
  MakeFolder(Destination());
  WriteBytes(Destination() + "\\cve.exe", "an editor");
  for (const std::string settings :
       {std::string(), std::string("[Options]\r\nInstall=C:\\Elsewhere\\\r\n")}) {
    if (!settings.empty()) WriteBytes(Destination() + "\\vur2.ini", settings);
    RecordingReport report;
    const Ending ending = Uninstall(report);
    EXPECT_EQ(ending.kind, EndingKind::kFailed);
    EXPECT_EQ(RecordingReport::Describe(ending),
              std::vector<std::string>{"information: Can't read configuration data."});
    EXPECT_EQ(report.events, std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(Destination() + "\\cve.exe"), "an editor");
  }
}

}  // namespace
