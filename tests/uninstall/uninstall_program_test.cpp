// The uninstall procedure, run as from the installed copy: the settings file
// lies beside the running program in the install folder. Run without a
// window, with what the window shows for how it ended.
#include "uninstall/uninstall_program.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "filter_ids.h"
#include "install/install_log.h"
#include "install/programs_entry.h"
#include "support/procedure_fixture.h"

namespace {

using namespace fixture;

// The installed copy of the setup program runs from the install folder.
class UninstallTest : public ProcedureTest {
 protected:
  std::string SettingsBesideProgram() const { return Dest("vur2.ini"); }
  // The wizard of the installed copy offers the uninstall beside a settings
  // file.
  void OpenInstalledCopy() {
    EXPECT_TRUE(package::FileExists(SettingsBesideProgram()))
        << "the uninstall is offered beside a settings file";
  }

  // A complete install into the destination folder, then a new window as the
  // installed copy opens it, with its settings file beside it.
  void InstallProduct() {
    RunInstall();
    ASSERT_EQ(boxes, std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
    // Its log, vouched for as it stands.
    EXPECT_EQ(LogVouching(Destination()), LogDigest(ReadBytes(Dest(kManifestName))));
    OpenInstalledCopy();
  }

  void ExpectFiltersRegistered(bool registered) {
    for (const auto* filter : {&filter_ids::kCvpro, &filter_ids::kCvpro2}) {
      EXPECT_EQ(!RegisteredServer(filter->classId).empty(), registered) << filter->fileName;
      EXPECT_EQ(package::FileExists(SystemDir + filter->fileName), registered) << filter->fileName;
    }
  }
};

// The files of `folder`, with the setup program's aside name (it goes at the
// restart) written as "setup.exe (set aside)".
std::set<std::string> FilesWithSetupAside(const std::string& folder) {
  std::set<std::string> files;
  for (const std::string& name : FilesUnder(folder))
    files.insert(name.size() == 19 && name.rfind("setup.exe.~", 0) == 0 && package::IsAsideName(name)
                     ? "setup.exe (set aside)"
                     : name);
  return files;
}

struct UninstallCase {
  const char* name;
  bool userFileInManual;         // the user keeps a file of his own in the manual folder
  bool installWithoutBackslash;  // "Install" lost its trailing backslash
};

class UninstallAfterInstallTest : public UninstallTest,
                                  public ::testing::WithParamInterface<UninstallCase> {};

TEST_P(UninstallAfterInstallTest, RemovesTheProductAndKeepsSetupAndTheUsersFiles) {
  const UninstallCase c = GetParam();
  InstallProduct();
  ExpectFiltersRegistered(true);
  WriteBytes(Dest("my notes.txt"), "notes of the user");
  SetFileAttributesA(Dest("my notes.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  if (c.userFileInManual) WriteBytes(Dest("manual\\my page.html"), "a page of the user");
  if (c.installWithoutBackslash)
    WritePrivateProfileStringA("Options", "Install", Destination().c_str(), SettingsBesideProgram().c_str());

  RunUninstall();

  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(" OK ")});
  std::set<std::string> left = {"setup.exe (set aside)", "my notes.txt"};
  if (c.userFileInManual) left.insert("manual\\my page.html");
  EXPECT_EQ(FilesWithSetupAside(Destination()), left);
  EXPECT_EQ(package::FolderExists(Dest("manual")), c.userFileInManual);
  EXPECT_EQ(ReadBytes(Dest("my notes.txt")), "notes of the user");
  ExpectFiltersRegistered(false);
  EXPECT_FALSE(package::FolderExists(GroupDir));
  // Completed (the window closes), with nothing reported on the way: the
  // progress page keeps "Please wait.".
  EXPECT_EQ(ending.kind, EndingKind::kCompleted);
  EXPECT_EQ(report.events, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Installs, UninstallAfterInstallTest,
                         ::testing::Values(UninstallCase{"Plain", false, false},
                                           UninstallCase{"UserFileInManual", true, false},
                                           UninstallCase{"InstallWithoutBackslash", false, true}),
                         [](const ::testing::TestParamInfo<UninstallCase>& info) {
                           return std::string(info.param.name);
                         });

enum class Settings {
  Missing,
  NoInstallEntry,
  EmptyInstallEntry,
  OtherFolder,
  DriveRoot,
  Relative,
  NetworkPath
};

std::string NameOf(Settings settings) {
  switch (settings) {
    case Settings::Missing:
      return "NoSettingsFile";
    case Settings::NoInstallEntry:
      return "NoInstallEntry";
    case Settings::EmptyInstallEntry:
      return "EmptyInstallEntry";
    case Settings::OtherFolder:
      return "OtherFolder";
    case Settings::DriveRoot:
      return "DriveRoot";
    case Settings::Relative:
      return "Relative";
    case Settings::NetworkPath:
      return "NetworkPath";
  }
  return "Unknown";
}

class UninstallFailureTest : public UninstallTest, public ::testing::WithParamInterface<Settings> {};

TEST_P(UninstallFailureTest, SettingsThatDoNotNameThisFolderRemoveNothing) {
  InstallProduct();
  const std::string other = root() + "Other\\";
  MakeFolder(other);
  WriteBytes(other + "cvp data.txt", "another folder's");
  const auto setInstall = [&](const std::string& value) {
    WritePrivateProfileStringA("Options", "Install", value.c_str(), SettingsBesideProgram().c_str());
  };
  switch (GetParam()) {
    case Settings::Missing:
      DeleteFileA(SettingsBesideProgram().c_str());
      break;
    case Settings::NoInstallEntry:
      WriteBytes(SettingsBesideProgram(), "[Options]\r\nFont name=Arial\r\n[Other]\r\nInstall=C:\\x\\\r\n");
      break;
    case Settings::EmptyInstallEntry:
      WriteBytes(SettingsBesideProgram(), "[Options]\r\nInstall=\r\n");
      break;
    case Settings::OtherFolder:
      setInstall(other);
      break;
    case Settings::DriveRoot:
      setInstall(Destination().substr(0, 3));
      break;
    case Settings::Relative: {
      // Relative to a current folder that is the install folder itself.
      SetCurrentDirectoryA(Destination().c_str());
      setInstall(".\\");
      break;
    }
    case Settings::NetworkPath:
      setInstall("\\\\server\\share\\");
      break;
  }
  const std::set<std::string> installed = FilesUnder(Destination());
  const std::set<std::string> links = FilesUnder(GroupDir);

  RunUninstall();
  SetCurrentDirectoryA(ProgramDir().c_str());

  EXPECT_EQ(boxes, std::vector<Box>{InformationBox("Can't read configuration data.")});
  // The failure state: the window stays on the progress page with "Exit".
  EXPECT_EQ(ending.kind, EndingKind::kFailed);
  EXPECT_EQ(report.events, std::vector<std::string>{});
  EXPECT_EQ(FilesUnder(Destination()), installed);
  EXPECT_EQ(FilesUnder(GroupDir), links);
  EXPECT_EQ(links.size(), 7u);
  EXPECT_EQ(ReadBytes(other + "cvp data.txt"), "another folder's");
  ExpectFiltersRegistered(true);
}

INSTANTIATE_TEST_SUITE_P(Settings, UninstallFailureTest,
                         ::testing::Values(Settings::Missing, Settings::NoInstallEntry,
                                           Settings::EmptyInstallEntry, Settings::OtherFolder,
                                           Settings::DriveRoot, Settings::Relative, Settings::NetworkPath),
                         [](const ::testing::TestParamInfo<Settings>& info) { return NameOf(info.param); });

TEST_F(UninstallTest, UserFileNamedLikeTheProductSurvives) {
  InstallProduct();
  // Its own name does not match "cvp*.*". On Windows its short name
  // (CVPLAY~1.TXT) does, which the system's own search matches too; Wine's
  // search looks at long names only, so here the test keeps the user's file
  // from being taken by the long-name rule alone.
  WriteBytes(Dest("CV Player notes.txt"), "the user's");
  RunUninstall();
  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(" OK ")});
  EXPECT_EQ(FilesWithSetupAside(Destination()),
            (std::set<std::string>{"setup.exe (set aside)", "CV Player notes.txt"}));
}

TEST_F(UninstallTest, LogEntriesThroughALinkedSubfolderOrGroupTouchNothingOutside) {
  const std::string elsewhere = root() + "Elsewhere";
  MakeFolder(elsewhere);
  WriteBytes(elsewhere + "\\vur2.html", "not ours");
  WriteBytes(elsewhere + "\\Readme.LNK", "not ours either");
  MakeFolder(Destination());
  WriteBytes(Dest("setup.exe"), "the running setup program");
  WriteBytes(Dest("cve.exe"), "placed");
  // The manual folder, and the program group, replaced by links to the same
  // folder.
  ASSERT_TRUE(MakeSymbolicLink(Dest("manual"), elsewhere));
  ASSERT_TRUE(MakeSymbolicLink(GroupDir.substr(0, GroupDir.size() - 1), elsewhere));
  WriteBytes(Dest(kManifestName),
             "VUR2 install log\r\n+F\tI\tcve.exe\t\r\n+F\tI\tmanual\\vur2.html\t\r\n+L\tG\tReadme.LNK\t\r\n"
             "+D\tG\t\t\r\n");
  VouchForLog(Destination());
  WriteBytes(SettingsBesideProgram(), "[Options]\r\nInstall=" + Destination() + "\\\r\n");
  OpenInstalledCopy();

  RunUninstall();

  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(" OK ")});
  EXPECT_EQ(ReadBytes(elsewhere + "\\vur2.html"), "not ours");
  EXPECT_EQ(ReadBytes(elsewhere + "\\Readme.LNK"), "not ours either");
  EXPECT_FALSE(package::FileExists(Dest("cve.exe")));
  RemoveSymbolicLink(Dest("manual"));
  RemoveSymbolicLink(GroupDir.substr(0, GroupDir.size() - 1));
}

// --- An install log edited after the install -------------------------------------------

// Records of every kind and place, of names that are not the product's own
// in their places: files of the Windows and system folders and names there
// that look set aside, the user's file and folder in the install folder, a
// file of the program group, a folder of the temporary folder, and a programs
// entry whose "earlier" entry runs a command. Each is added open or closed,
// and after them a line of an older manifest.
constexpr const char* kEditedRecords[] = {
    "F\tW\twin.ini\t",
    "R\tW\tsystem.ini\tsystem.ini.~0badf00d",
    "A\tW\twin.ini.~0badf00d\t",
    "F\tS\tkernel32.dll\t",
    "R\tS\tuser32.dll\tuser32.dll.~0badf00d",
    "A\tS\tkernel32.dll.~0badf00d\t",
    "X\tS\tkernel32.dll\t",
    "F\tI\tmy notes.txt\t",
    "R\tI\tphoto.jpg\tphoto.jpg.~0badf00d",
    "A\tI\tphoto.jpg.~0badf00d\t",
    "D\tI\tmy folder\t",
    "L\tG\tMine.LNK\t",
    "D\tT\tcvpinst-0123456789abcdef01234567\t",
    "P\tI\t\tearlier\tCantavia Player II PRO\t1.0\tC:\\owned\tC:\\owned\\vur2.exe\t"
    "cmd.exe /c echo owned > C:\\owned.txt\t1",
};
constexpr char kOlderManifestLine[] = "my notes.txt";

struct EditedLogCase {
  const char* name;
  char state;  // of the records added: '*' open, '+' closed
};

class EditedLogTest : public UninstallTest, public ::testing::WithParamInterface<EditedLogCase> {};

TEST_P(EditedLogTest, NothingOutsideTheProductGoesAndNoEntryIsWrittenFromIt) {
  InstallProduct();
  ClearPendingRenames();
  // What is not the product's, in each of its places.
  WriteBytes(WindowsDir + "win.ini", "[windows]\r\n");
  WriteBytes(WindowsDir + "system.ini", "[boot]\r\n");
  WriteBytes(WindowsDir + "system.ini.~0badf00d", "a file of the system's that looks set aside");
  WriteBytes(WindowsDir + "win.ini.~0badf00d", "another");
  WriteBytes(SystemDir + "kernel32.dll", "the system's");
  WriteBytes(SystemDir + "user32.dll", "the system's too");
  WriteBytes(SystemDir + "user32.dll.~0badf00d", "a file of the system's that looks set aside");
  WriteBytes(SystemDir + "kernel32.dll.~0badf00d", "another");
  WriteBytes(Dest("my notes.txt"), "notes of the user");
  WriteBytes(Dest("photo.jpg"), "a picture");
  WriteBytes(Dest("photo.jpg.~0badf00d"), "a picture of the user's that looks set aside");
  MakeFolder(Dest("my folder"));
  const std::string scratch = TempDir + "cvpinst-0123456789abcdef01234567";
  MakeFolder(scratch);
  WriteBytes(scratch + "\\mine.txt", "another program's");
  const auto windows = Snapshot(WindowsDir);
  auto system = Snapshot(SystemDir);
  system.erase("cvpro.ax");
  system.erase("cvpro2.ax");
  const auto temporary = Snapshot(TempDir);
  std::string log = ReadBytes(Dest(kManifestName));
  for (const char* record : kEditedRecords) log += GetParam().state + std::string(record) + "\r\n";
  WriteBytes(Dest(kManifestName), log + kOlderManifestLine + "\r\n");

  RunUninstall();

  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(" OK ")});
  EXPECT_EQ(Snapshot(WindowsDir), windows);
  EXPECT_EQ(Snapshot(SystemDir), system);
  EXPECT_EQ(Snapshot(TempDir), temporary);
  EXPECT_EQ(
      FilesWithSetupAside(Destination()),
      (std::set<std::string>{"setup.exe (set aside)", "my notes.txt", "photo.jpg", "photo.jpg.~0badf00d"}));
  EXPECT_TRUE(package::FolderExists(Dest("my folder")));
  // The product itself is gone all the same, its entry with it; none is
  // written from the log.
  ExpectFiltersRegistered(false);
  EXPECT_FALSE(package::FolderExists(GroupDir));
  EXPECT_EQ(ReadProgramsEntry(), std::nullopt);
  EXPECT_EQ(LogVouching(Destination()), std::nullopt);
  ClearPendingRenames();
}

INSTANTIATE_TEST_SUITE_P(States, EditedLogTest,
                         ::testing::Values(EditedLogCase{"Open", '*'}, EditedLogCase{"Closed", '+'}),
                         [](const ::testing::TestParamInfo<EditedLogCase>& info) {
                           return std::string(info.param.name);
                         });

// A name a file was set aside under: its own name, ".~" and eight digits.
bool IsAsideOf(const std::string& path, const std::string& original) {
  return path.size() == original.size() + 10 &&
         _strnicmp(path.c_str(), original.c_str(), original.size()) == 0 && package::IsAsideName(path);
}

TEST_F(UninstallTest, PlayerInUseIsMarkedForRestartWithTheLogAndTheUserIsTold) {
  InstallProduct();
  ClearPendingRenames();
  {
    // The player runs and holds its file without sharing it: it can be
    // neither deleted nor set aside, and is marked at its own name.
    const LockedFile player(Dest("vur2.exe"));
    RunUninstall();
  }
  EXPECT_EQ(boxes, (std::vector<Box>{InformationBox(" OK "), InformationBox(kRemovedAtRestart)}));
  // At the restart: the player, then the log that still lists it and the
  // setup program, each set aside under a name of its own, and their
  // folder, by then empty.
  const std::vector<std::string> marked = MarkedForRestart();
  ASSERT_EQ(marked.size(), 4u);
  EXPECT_EQ(marked[0], Dest("vur2.exe"));
  EXPECT_TRUE(IsAsideOf(marked[1], Dest(kManifestName))) << marked[1];
  EXPECT_TRUE(IsAsideOf(marked[2], Dest("setup.exe"))) << marked[2];
  EXPECT_EQ(marked[3], Destination());
  std::set<std::string> left;
  for (int i = 0; i < 3; ++i) left.insert(marked[i].substr(Destination().size() + 1));
  EXPECT_EQ(FilesUnder(Destination()), left);
  // The log lists the player; set aside, it is vouched for no more.
  EXPECT_NE(ReadBytes(marked[1]).find("\tvur2.exe\t"), std::string::npos);
  EXPECT_EQ(LogVouching(Destination()), std::nullopt);
  ClearPendingRenames();
}

TEST_F(UninstallTest, ACompletedUninstallMarksTheSetupProgramAndItsEmptyFolderForRestartWithoutANotice) {
  InstallProduct();
  ClearPendingRenames();
  RunUninstall();
  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(" OK ")});
  const std::vector<std::string> marked = MarkedForRestart();
  ASSERT_EQ(marked.size(), 2u);
  EXPECT_TRUE(IsAsideOf(marked[0], Dest("setup.exe"))) << marked[0];
  EXPECT_EQ(marked[1], Destination());
  EXPECT_EQ(FilesUnder(Destination()), std::set<std::string>{marked[0].substr(Destination().size() + 1)});
  // The log went, and what vouched for it with it.
  EXPECT_EQ(LogVouching(Destination()), std::nullopt);
  ClearPendingRenames();
}

TEST_F(UninstallTest, AFolderThatKeepsFilesOfTheUserIsNotMarkedForRestart) {
  InstallProduct();
  ClearPendingRenames();
  WriteBytes(Dest("my notes.txt"), "notes of the user");
  RunUninstall();
  const std::vector<std::string> marked = MarkedForRestart();
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_TRUE(IsAsideOf(marked[0], Dest("setup.exe"))) << marked[0];
  ClearPendingRenames();
}

TEST_F(UninstallTest, TheSettingsFileAndTheProgramsEntryGoLast) {
  // An uninstall cut short must be offered again: as long as any file of
  // the product is left, the settings file beside the installed copy and
  // the entry in the list of installed programs are there. The state is
  // watched while the uninstall runs; a state that the right order never
  // shows fails the test, however seldom it is caught.
  InstallProduct();
  ClearPendingRenames();
  const std::vector<std::string> productFiles = {Dest("vur2.exe"), Dest("back05.avi"), Dest("readme.txt"),
                                                 Dest("manual\\vur2.html"), GroupDir + "Readme.LNK"};
  std::atomic<bool> ended{false};
  std::thread uninstall([&] {
    RunUninstall();
    ended = true;
  });
  int looks = 0;
  std::string wrong;
  while (!ended && wrong.empty()) {
    ++looks;
    const bool settings = package::FileExists(Dest("vur2.ini"));
    const bool entry = ReadProgramsEntry().has_value();
    for (const std::string& file : productFiles)
      if (package::FileExists(file) && (!settings || !entry))
        wrong = file + " is still there without " + (settings ? "the programs entry" : "the settings file");
  }
  uninstall.join();
  EXPECT_EQ(wrong, "") << "after " << looks << " looks";
  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(" OK ")});
  EXPECT_FALSE(package::FileExists(Dest("vur2.ini")));
  EXPECT_FALSE(ReadProgramsEntry().has_value());
  ClearPendingRenames();
}

// A log that was lost or damaged still lets the uninstall take the filters,
// the program group and the product's files.
class LostLogTest : public UninstallTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LostLogTest, TheFiltersAndTheProgramGroupGoAllTheSame) {
  const bool cutInHalf = GetParam();
  InstallProduct();
  ClearPendingRenames();
  if (cutInHalf) {
    const std::string log = ReadBytes(Dest(kManifestName));
    WriteBytes(Dest(kManifestName), log.substr(0, log.size() / 2));
  } else {
    ASSERT_TRUE(DeleteFileA(Dest(kManifestName).c_str()));
  }
  // A file of the group that no log names, and a file of the user's that
  // only starts like the product's.
  WriteBytes(GroupDir + "Website.url", "[InternetShortcut]\r\n");
  WriteBytes(Dest("cvpnotes.txt"), "the user's");
  RunUninstall();
  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(" OK ")});
  ExpectFiltersRegistered(false);
  EXPECT_FALSE(package::FolderExists(GroupDir));
  // The product's files go by their names, the manual folder with its page.
  EXPECT_EQ(FilesWithSetupAside(Destination()),
            (std::set<std::string>{"setup.exe (set aside)", "cvpnotes.txt"}));
  EXPECT_FALSE(package::FolderExists(Dest("manual")));
  EXPECT_EQ(ReadBytes(Dest("cvpnotes.txt")), "the user's");
  ClearPendingRenames();
}

INSTANTIATE_TEST_SUITE_P(Logs, LostLogTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "CutInHalf" : "Deleted"); });

TEST_F(UninstallTest, TheFiltersAndTheGroupNeverGoThroughALink) {
  InstallProduct();
  ClearPendingRenames();
  ASSERT_TRUE(DeleteFileA(Dest(kManifestName).c_str()));
  const std::string elsewhere = root() + "elsewhere.ax";
  WriteBytes(elsewhere, "a library of another program");
  DeleteFileA((SystemDir + "cvpro2.ax").c_str());
  ASSERT_TRUE(MakeSymbolicLink(SystemDir + "cvpro2.ax", elsewhere));
  RunUninstall();
  EXPECT_FALSE(package::FileExists(SystemDir + "cvpro.ax"));
  EXPECT_EQ(ReadBytes(elsewhere), "a library of another program");
  RemoveSymbolicLink(SystemDir + "cvpro2.ax");
  ClearPendingRenames();
}

TEST_F(UninstallTest, AReinstallBeforeTheRestartTakesItsPlacesOutOfThePendingRemovals) {
  InstallProduct();
  ClearPendingRenames();
  {
    const LockedFile player(Dest("vur2.exe"));
    RunUninstall();
  }
  // The player by its name, the log and the setup program by their aside
  // names, the folder.
  const std::vector<std::string> setAside = MarkedForRestart();
  ASSERT_EQ(setAside.size(), 4u);
  // Marks by name, as an older uninstall or another tool left them, of the
  // places the install fills; and one of another program's file.
  MakeFolder(Dest("manual"));
  for (const std::string& path :
       {Dest("setup.exe"), Dest("manual\\vur2.html"), SystemDir + "cvpro.ax", root() + "other.txt"}) {
    WriteBytes(path, "placeholder");
    ASSERT_TRUE(MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) << path;
    DeleteFileA(path.c_str());
  }
  RemoveDirectoryA(Dest("manual").c_str());
  // A rename stays whatever it names.
  ASSERT_TRUE(
      MoveFileExA(Dest("vur2.ini").c_str(), (root() + "moved.ini").c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));

  RunInstall();
  ASSERT_EQ(boxes.back(), InformationBox(VUR2_COMPLETION_MESSAGE));
  // What the earlier uninstall set aside still goes, and so do the other
  // program's file and the rename; nothing the install placed does.
  EXPECT_EQ(MarkedForRestart(), (std::vector<std::string>{setAside[1], setAside[2], root() + "other.txt"}));
  EXPECT_NE(PendingRenames().find(root() + "moved.ini"), std::string::npos);
  ClearPendingRenames();
}

}  // namespace
