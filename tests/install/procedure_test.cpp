// The install and uninstall procedures on their own, without a window: what
// they report and how they end, as the wizard would show it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/zip_builder.h"
#include "filter_ids.h"
#include "install/install_log.h"
#include "install/install_program.h"
#include "install/programs_entry.h"
#include "install/setup_lock.h"
#include "package/file_ops.h"
#include "support/procedure_fixture.h"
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

// The procedures run with a report of the test's own, in the fixture's
// folders.
class ProcedureReportTest : public ProcedureTest {
 protected:
  // `decipherThreads` as the install takes it: 0, one per processor.
  Ending Install(RecordingReport& report, const std::string& package, unsigned decipherThreads = 0) {
    TZipBuilder zip(package);
    InstallInputs inputs{Destination(), TempDir, GroupDir, SystemDir, ProgramDir(), WindowsDir};
    inputs.decipherThreads = decipherThreads;
    inputs.setupProgram = setupProgram_;
    Installation install(inputs, zip, report);
    return install.Run();
  }
  // The running setup program, as the install copies it ("": the one
  // staged beside the test).
  std::string setupProgram_;
  void SetSetupProgram(const std::string& path) { setupProgram_ = path; }
  Ending Uninstall(RecordingReport& report) {
    Uninstallation uninstall({Destination() + "\\", GroupDir, SystemDir, WindowsDir}, report);
    return uninstall.Run();
  }
};

TEST_F(ProcedureReportTest, CompleteInstallAndUninstallReportTheirStepsAndEndings) {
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

TEST_F(ProcedureReportTest, AFailedItemIsToldThenTheWindowEndsBeforeTheRunIsUndone) {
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

TEST_F(ProcedureReportTest, AnotherSetupRunningIsToldAndNothingChanges) {
  const SetupLock other;
  ASSERT_TRUE(other.Held());
  // The lock belongs to the thread that holds it: run on a thread of their
  // own, the procedures meet it as a second setup would.
  Ending installed;
  RecordingReport install;
  std::thread([&] { installed = Install(install, StagedPackage()); }).join();
  EXPECT_EQ(installed.kind, EndingKind::kStopped);
  EXPECT_EQ(RecordingReport::Describe(installed), std::vector<std::string>{});
  EXPECT_EQ(install.events,
            (std::vector<std::string>{"hide progress", std::string("error: ") + kAnotherSetupRunning}));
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

// --- One message per cause ----------------------------------------------------

class CauseTest;

struct CauseCase {
  const char* name;
  // Prepares the destination (already made) as the case has it; returns the
  // box the install must show for it.
  std::string (*prepare)(CauseTest& test, std::vector<std::unique_ptr<LockedFile>>& held);
  int steps;  // items begun when it shows
  // A file of the user's own at one of the product's names, which the user
  // is first asked to replace; null for none.
  const char* userFile = nullptr;
};

void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

class CauseTest : public ProcedureReportTest, public ::testing::WithParamInterface<CauseCase> {
 public:
  std::string Dest(const std::string& name) const { return Destination() + "\\" + name; }
  std::string Root() const { return root(); }
  using ProcedureReportTest::SetSetupProgram;
  std::string package_ = StagedPackage();
};

std::string CantWrite(const std::string& path, const std::string& cause) {
  return "error: Can't write file " + path + ": " + cause + ".";
}

TEST_P(CauseTest, EachCauseShowsItsOwnBoxThenTheFailureEnding) {
  const CauseCase c = GetParam();
  MakeFolder(Destination());
  std::vector<std::unique_ptr<LockedFile>> held;
  const std::string box = c.prepare(*this, held);
  const std::set<std::string> before = FilesUnder(Destination());

  RecordingReport report;
  const Ending ending = Install(report, package_);
  held.clear();
  EXPECT_EQ(ending.kind, EndingKind::kFailed);
  EXPECT_EQ(RecordingReport::Describe(ending),
            std::vector<std::string>{std::string("error: ") + VUR2_INSTALL_FAILURE_MESSAGE});
  std::vector<std::string> expected{"hide progress", "progress 16", box, "hide progress", "failure ending"};
  if (c.userFile)
    expected.insert(expected.begin() + 1, "question: " + ReplaceQuestion(Destination(), {c.userFile}));
  EXPECT_EQ(report.events, expected);
  EXPECT_EQ(report.steps, c.steps);
  EXPECT_EQ(FilesUnder(Destination()), before);
  RemoveSymbolicLink(Destination() + "\\readme.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, CauseTest,
    ::testing::Values(CauseCase{"DigestFailure",
                                [](CauseTest& t, auto&) {
                                  t.package_ = t.Root() + "damaged.ilb";
                                  MakeDamagedPackage(t.package_, 2, Damage::WrongDigest);
                                  return std::string("error: ") + VUR2_ITEM_FAILURE_MESSAGE;
                                },
                                2},
                      CauseCase{"LockedTarget",
                                [](CauseTest& t, auto& held) {
                                  const std::string readme = t.Dest("readme.txt");
                                  WriteBytes(readme, "an older readme");
                                  held.push_back(std::make_unique<LockedFile>(readme));
                                  return CantWrite(readme, "it is in use by another program");
                                },
                                2, "readme.txt"},
                      CauseCase{"FolderAtTheWorkingFile",
                                [](CauseTest& t, auto&) {
                                  const std::string working = t.Dest("xxx.tmp");
                                  MakeFolder(working);
                                  return CantWrite(working, "a folder stands at its name");
                                },
                                1},
                      CauseCase{"FileAtTheManualFolder",
                                [](CauseTest& t, auto&) {
                                  WriteBytes(t.Dest("manual"), "a file of the user's");
                                  return "error: Can't write file " + t.Dest("manual\\vur2.html") +
                                         ": a file stands at the name of its folder.";
                                },
                                9},
                      CauseCase{"UnreadableSetupProgram",
                                [](CauseTest& t, auto& held) {
                                  // Another program holds the running setup
                                  // program's file without sharing it.
                                  const std::string program = t.Root() + "setup (1).exe";
                                  t.SetSetupProgram(program);
                                  WriteBytes(program, "a setup program");
                                  held.push_back(std::make_unique<LockedFile>(program));
                                  return "error: Can't read file " + program +
                                         ": it is in use by another program.";
                                },
                                14},
                      CauseCase{"LinkAtATarget",
                                [](CauseTest& t, auto&) {
                                  const std::string readme = t.Dest("readme.txt");
                                  WriteBytes(t.Root() + "elsewhere.txt", "not the product's");
                                  EXPECT_TRUE(MakeSymbolicLink(readme, t.Root() + "elsewhere.txt"));
                                  return CantWrite(readme, "a link stands at its name or on the way to it");
                                },
                                2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcedureReportTest, ADestinationTooLongForItsFilesIsToldSoAndUndone) {
  // 244 characters: the folder and the working file fit, the manual page
  // does not.
  const std::string destination = root() + std::string(244 - root().size(), 'd');
  RecordingReport report;
  TZipBuilder zip(StagedPackage());
  Installation install({destination, root() + "scratch\\", root() + "group\\", root() + "system\\",
                        ProgramDir(), root() + "windows\\"},
                       zip, report);
  const Ending ending = install.Run();
  EXPECT_EQ(ending.kind, EndingKind::kFailed);
  ASSERT_EQ(report.events.size(), 5u);
  EXPECT_EQ(report.events[2],
            "error: Can't write file " + destination + "\\manual\\vur2.html: the path is too long.");
  EXPECT_EQ(report.events[4], "failure ending");
  EXPECT_FALSE(package::FolderExists(destination));
}

TEST_F(ProcedureReportTest, ARelativeDestinationIsAFolderThatCannotBeMadeAndNothingIsWritten) {
  for (const std::string relative : {"relx", "relx\\sub", "C:relx", "\\relx", ""}) {
    RecordingReport report;
    TZipBuilder zip(StagedPackage());
    Installation install({relative, root() + "scratch\\", root() + "group\\", root() + "system\\",
                          ProgramDir(), root() + "windows\\"},
                         zip, report);
    const Ending ending = install.Run();
    EXPECT_EQ(ending.kind, EndingKind::kStopped) << relative;
    EXPECT_EQ(report.events, (std::vector<std::string>{"hide progress", "error: Can't create directory!"}))
        << relative;
    EXPECT_FALSE(package::FolderExists(ProgramDir() + "relx")) << relative;
    EXPECT_EQ(EntriesIn(root() + "scratch"), std::set<std::string>{}) << relative;
  }
}

// The Recycle Bin as Wine keeps it: the Linux desktop's trash in the home
// folder, used once it is there. The names of the files it holds, with what
// each was.
struct RecycleBin {
  std::string unixFolder, folder;
  RecycleBin() {
    // Wine names the Linux home folder to its programs as "\??\Z:\home\...".
    char home[MAX_PATH] = {};
    GetEnvironmentVariableA("WINEHOMEDIR", home, MAX_PATH);
    const std::string windowsHome = std::string(home).substr(std::string(home).rfind('\\', 3) + 1);
    unixFolder = UnixPathOf(windowsHome) + "/.local/share/Trash";
    RunLinuxProgram("mkdir -p \"" + unixFolder + "/files\" \"" + unixFolder + "/info\"");
    folder = windowsHome + "\\.local\\share\\Trash";
    // Wine does not wait for a Linux program's end.
    for (int i = 0; i < 100 && !package::FolderExists(folder + "\\info"); ++i) Sleep(50);
  }
  // The bytes of the file whose Linux path held `part` ("" when none),
  // taken out of the bin.
  std::string Holds(const std::string& part) const {
    for (const std::string& info : EntriesIn(folder + "\\info")) {
      const std::string text = ReadBytes(folder + "\\info\\" + info);
      if (text.find(part) == std::string::npos) continue;
      const std::string name = info.substr(0, info.size() - std::string(".trashinfo").size());
      const std::string bytes = ReadBytes(folder + "\\files\\" + name);
      RunLinuxProgram("rm -f \"" + unixFolder + "/info/" + info + "\" \"" + unixFolder + "/files/" + name +
                      "\"");
      return bytes;
    }
    return {};
  }
};

TEST_F(ProcedureReportTest, EarlierSetupFilesThatAReinstallReplacesGoToTheRecycleBin) {
  const RecycleBin bin;
  const std::string program = root() + "setup (1).exe";
  SetSetupProgram(program);
  WriteBytes(program, "the earlier setup program");
  RecordingReport first;
  ASSERT_EQ(Install(first, StagedPackage()).kind, EndingKind::kCompleted);
  WriteBytes(program, "the later setup program");
  RecordingReport again;
  ASSERT_EQ(Install(again, StagedPackage()).kind, EndingKind::kCompleted);

  EXPECT_EQ(ReadBytes(Destination() + "\\setup.exe"), "the later setup program");
  // Nothing of the earlier one is left in the folder.
  for (const std::string& name : EntriesIn(Destination())) EXPECT_FALSE(package::IsAsideName(name)) << name;
  // Trashed from its folder, under the name it was set aside under.
  const std::string folder =
      package::NameOf(package::WithoutTrailingSeparators(root())) + "/Cantavia%20Player%20II";
  EXPECT_EQ(bin.Holds(folder + "/setup.exe.~"), "the earlier setup program")
      << bin.folder << " " << testing::PrintToString(EntriesIn(bin.folder + "\\info"));
}

TEST_F(ProcedureReportTest, AFolderThatTakesNoFilesIsNamedWithItsCause) {
  // The folder is there, but no file can be made in it (on a file system
  // mounted read-only): the box names the folder and why, not a file of the
  // run's own, and nothing is written.
  const std::string disk = root() + "disk";
  const std::string folder = disk + "\\Programs";
  MakeFolder(disk);
  const std::string unixDisk = UnixPathOf(disk);
  // In one shell: Wine does not wait for a Linux program's end, and each
  // step needs the one before it.
  ASSERT_TRUE(RunLinuxProgram("sh -c \"mount -t tmpfs -o size=1m tmpfs " + unixDisk + " && mkdir " +
                              unixDisk + "/Programs && mount -o remount,ro " + unixDisk + "\""));
  struct Unmounted {
    std::string folder;
    ~Unmounted() { RunLinuxProgram("umount -l \"" + folder + "\""); }
  } unmounted{unixDisk};
  for (int i = 0; i < 100 && package::WhyFolderRefusesFiles(folder) != package::Refusal::kDenied; ++i)
    Sleep(50);
  ASSERT_EQ(package::WhyFolderRefusesFiles(folder), package::Refusal::kDenied);
  RecordingReport report;
  TZipBuilder zip(StagedPackage());
  const Ending ending =
      Installation({folder, TempDir, GroupDir, SystemDir, ProgramDir(), WindowsDir}, zip, report).Run();
  EXPECT_EQ(ending.kind, EndingKind::kStopped);
  EXPECT_EQ(report.events, (std::vector<std::string>{"hide progress", "error: Can't write to folder " +
                                                                          folder + ": access denied."}));
  EXPECT_EQ(EntriesIn(root() + "scratch"), std::set<std::string>{});
  EXPECT_FALSE(package::FolderExists(GroupDir));
}

TEST_F(ProcedureReportTest, ADriveAloneIsThatDrivesRoot) {
  // A drive of the test's own, as Wine keeps its drives (a link in the
  // prefix's device folder to a Linux folder of the test): "Q:" names its
  // root, not the drive's current folder.
  char prefix[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH), 0u) << "runs under Wine";
  // Named after the test's own folder: process ids are Wine's own, and two
  // Wine prefixes on one machine hand out the same ones.
  std::string unixRoot = "/tmp/vur2-drive-q" + UnixPathOf(root());
  std::replace_if(
      unixRoot.begin() + 5, unixRoot.end(), [](char c) { return c == '/' || c == ' '; }, '-');
  const std::string device = std::string(prefix) + "/dosdevices/q:";
  ASSERT_TRUE(RunLinuxProgram("mkdir -p \"" + unixRoot + "/current\""));
  ASSERT_TRUE(RunLinuxProgram("ln -sfn \"" + unixRoot + "\" \"" + device + "\""));
  struct Unmapped {
    std::string device, root;
    ~Unmapped() { RunLinuxProgram("rm -rf \"" + device + "\" \"" + root + "\""); }
  } unmapped{device, unixRoot};
  for (int i = 0; i < 100 && !package::FolderExists("Q:\\current"); ++i) Sleep(50);
  ASSERT_TRUE(SetCurrentDirectoryA("Q:\\current")) << "the drive is there";
  RecordingReport report;
  TZipBuilder zip(StagedPackage());
  InstallInputs inputs{"Q:", TempDir, GroupDir, SystemDir, ProgramDir(), WindowsDir};
  const Ending ending = Installation(inputs, zip, report).Run();
  SetCurrentDirectoryA(root().c_str());
  EXPECT_EQ(ending.kind, EndingKind::kCompleted) << testing::PrintToString(report.events);
  EXPECT_TRUE(package::FileExists("Q:\\vur2.exe"));
  EXPECT_EQ(EntriesIn("Q:\\current"), std::set<std::string>{});
  char install[MAX_PATH] = {};
  GetPrivateProfileStringA("Options", "Install", "", install, MAX_PATH, "Q:\\vur2.ini");
  EXPECT_EQ(std::string(install), "Q:\\");
  Uninstallation({"Q:\\", GroupDir, SystemDir, WindowsDir}, report).Run();
}

TEST_F(ProcedureReportTest, AHeldTargetThatHoldsTheItemsContentIsKept) {
  // A program holds the readme open, as a viewer would, and it is this very
  // version: the item passes and the install completes around it.
  MakeFolder(Destination());
  const std::string readme = Destination() + "\\readme.txt";
  CopyFileA(ProductFile("readme.txt").c_str(), readme.c_str(), FALSE);
  const HANDLE viewer =
      CreateFileA(readme.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  RecordingReport report;
  const Ending ending = Install(report, StagedPackage());
  CloseHandle(viewer);
  EXPECT_EQ(ending.kind, EndingKind::kCompleted);
  // No install of the product made it: the user is asked first.
  EXPECT_EQ(report.events, (std::vector<std::string>{
                               "hide progress", "question: " + ReplaceQuestion(Destination(), {"readme.txt"}),
                               "progress 16"}));
  EXPECT_EQ(ReadBytes(readme), ReadBytes(ProductFile("readme.txt")));

  // Held with other bytes, it is no file of this version: the install stops.
  RecordingReport again;
  RemoveTree(Destination());
  MakeFolder(Destination());
  WriteBytes(readme, "an older readme");
  const HANDLE reader =
      CreateFileA(readme.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  const Ending failed = Install(again, StagedPackage());
  CloseHandle(reader);
  EXPECT_EQ(failed.kind, EndingKind::kFailed);
  ASSERT_GE(again.events.size(), 4u);
  EXPECT_EQ(again.events[3], CantWrite(readme, "it is in use by another program"));
  EXPECT_EQ(ReadBytes(readme), "an older readme");
}

TEST_F(ProcedureReportTest, TheSetupFilesKeepTheirModificationTimes) {
  RecordingReport report;
  ASSERT_EQ(Install(report, StagedPackage()).kind, EndingKind::kCompleted);
  auto writtenAt = [](const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
    return (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  };
  for (const char* name : {"setup.exe", "cvpinst.ilb", "UnzDll.dll"}) {
    EXPECT_EQ(writtenAt(Destination() + "\\" + name), writtenAt(ProgramDir() + name)) << name;
    EXPECT_EQ(ReadBytes(Destination() + "\\" + name), ReadBytes(ProgramDir() + name)) << name;
  }
}

TEST_F(ProcedureReportTest, AFirstFilterThatDoesNotLoadEndsTheRegistration) {
  const std::string package = root() + "no-library.ilb";
  MakePackageWithContent(package, "cvpro", "no library at all");
  RecordingReport report;
  EXPECT_EQ(Install(report, package).kind, EndingKind::kCompleted);
  EXPECT_EQ(ReadBytes(root() + "system\\cvpro.ax"), "no library at all");
  EXPECT_TRUE(package::FileExists(root() + "system\\cvpro2.ax"));
  EXPECT_EQ(RegisteredServer(filter_ids::kCvpro.classId), "");
  EXPECT_EQ(RegisteredServer(filter_ids::kCvpro2.classId), "");
}

TEST_F(ProcedureReportTest, UninstallWithoutSettingsNamingItsFolderRemovesNothing) {
  MakeFolder(Destination());
  WriteBytes(Destination() + "\\cve.exe", "an editor");
  for (const std::string& settings :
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

// The items deciphered by the reading thread alone and by a pipeline of
// threads: every package ends alike, with the same boxes in the same order,
// the same steps and the same files, byte for byte.
struct PipelineCase {
  const char* name;
  int item;  // the damaged item (1-based, install order); 0 for none
  Damage damage;
};

class PipelineTest : public ProcedureReportTest, public testing::WithParamInterface<PipelineCase> {
 protected:
  struct Outcome {
    std::vector<std::string> ending;
    std::vector<std::string> events;
    int steps = 0;
    std::map<std::string, std::string> destination, system, windows;
  };

  // The names whose bytes differ, or that only one side has.
  static std::string Differences(const std::map<std::string, std::string>& a,
                                 const std::map<std::string, std::string>& b) {
    std::string names;
    for (const auto& [name, bytes] : a)
      if (!b.count(name) || b.at(name) != bytes) names += " " + name;
    for (const auto& [name, bytes] : b)
      if (!a.count(name)) names += " " + name;
    return names;
  }

  Outcome InstallWith(const std::string& package, unsigned decipherThreads) {
    RecordingReport report;
    const Ending ending = Install(report, package, decipherThreads);
    Outcome outcome{RecordingReport::Describe(ending), report.events, report.steps, {}, {}, {}};
    if (package::FolderExists(Destination())) outcome.destination = Snapshot(Destination());
    outcome.system = Snapshot(SystemDir);
    outcome.windows = Snapshot(WindowsDir);
    if (ending.kind == EndingKind::kCompleted) {
      // Back to the machine before the install for the next run: the
      // uninstall leaves the running program's file aside in the folder.
      RecordingReport uninstall;
      EXPECT_EQ(Uninstall(uninstall).kind, EndingKind::kCompleted);
      ClearPendingRenames();
      test_support::RemoveTree(Destination());
    }
    return outcome;
  }
};

TEST_P(PipelineTest, ReadingAloneAndAPipelineOfThreadsEndAlike) {
  const PipelineCase c = GetParam();
  std::string package = StagedPackage();
  if (c.item != 0) {
    package = root() + "damaged.ilb";
    MakeDamagedPackage(package, c.item, c.damage);
  }
  const Outcome alone = InstallWith(package, 1);
  ASSERT_FALSE(alone.events.empty());
  for (unsigned threads : {2u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " deciphering threads");
    const Outcome piped = InstallWith(package, threads);
    EXPECT_EQ(piped.ending, alone.ending);
    EXPECT_EQ(piped.events, alone.events);
    EXPECT_EQ(piped.steps, alone.steps);
    EXPECT_EQ(Differences(piped.destination, alone.destination), "") << "in the destination";
    EXPECT_EQ(Differences(piped.system, alone.system), "") << "in the system folder";
    EXPECT_EQ(Differences(piped.windows, alone.windows), "") << "in the Windows folder";
  }
}

INSTANTIATE_TEST_SUITE_P(Packages, PipelineTest,
                         testing::Values(PipelineCase{"Intact", 0, Damage::CorruptEntry},
                                         PipelineCase{"FirstItemCorrupt", 1, Damage::CorruptEntry},
                                         PipelineCase{"SecondItemsDigestWrong", 2, Damage::WrongDigest},
                                         PipelineCase{"FifthItemMissing", 5, Damage::OmitEntry},
                                         PipelineCase{"LargestItemCorrupt", 10, Damage::CorruptEntry},
                                         PipelineCase{"LastItemCorrupt", 13, Damage::CorruptEntry}),
                         [](const testing::TestParamInfo<PipelineCase>& info) { return info.param.name; });

}  // namespace
