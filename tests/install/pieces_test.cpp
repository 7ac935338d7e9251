// The pieces the install procedure drives: one payload item, shortcuts,
// filter registration, the settings file and the install journal.
#include <gtest/gtest.h>
#include <hidden_texts.h>
#include <objbase.h>
#include <windows.h>

#include "classlib/exceptions.h"
#include "filter_ids.h"
#include "install/install_log.h"
#include "install/programs_entry.h"
#include "package/file_names.h"
#include "package/file_ops.h"
#include "package/hidden_text.h"
#include "package/program_texts.h"
#include "support/name_cases.h"
#include "support/wizard_fixture.h"

namespace {

using namespace fixture;

// --- UnpackItem ----------------------------------------------------------------------

class UnpackItemTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    MakeFolder(Destination());
    form_->Zip.Password = DecipherText(hidden_texts::kArchivePassword);
    form_->Zip.ExtrBaseDir = form_->TempDir;
    form_->Zip.ExtrOptions << ExtrOverWrite;
    form_->PB->SetMax(16);
    form_->PB->SetPosition(3);
  }
};

TEST_F(UnpackItemTest, ItemLandsUnderItsRecordedNameAndLeavesNoWorkingFile) {
  EXPECT_TRUE(form_->UnpackItem("vur2"));
  EXPECT_EQ(form_->PB->Position(), 4);
  EXPECT_EQ(ReadBytes(Dest("manual\\vur2.html")), ReadBytes(ProductFile("vur2.html")));
  EXPECT_EQ(FilesUnder(Destination()), (std::set<std::string>{"manual\\vur2.html", kManifestName}));
  EXPECT_EQ(EntriesIn(form_->TempDir), std::set<std::string>{});
  EXPECT_TRUE(recorder_.boxes.empty());
  // The log holds the target and the folder made for it (the temporary
  // file, now gone, is no longer listed).
  InstallLog log(InstallFolders());
  log.Load();
  ASSERT_EQ(log.records().size(), 2u);
  EXPECT_EQ(log.records()[0].change, LogChange::kFolderCreated);
  EXPECT_EQ(log.records()[0].name, "manual");
  EXPECT_EQ(log.records()[1].change, LogChange::kFileCreated);
  EXPECT_EQ(log.records()[1].name, "manual\\vur2.html");
}

TEST_F(UnpackItemTest, EntryMissingFromThePackageGivesE01AndStillAdvancesTheBar) {
  EXPECT_FALSE(form_->UnpackItem("no such item"));
  EXPECT_EQ(form_->PB->Position(), 4);
  ASSERT_FALSE(recorder_.boxes.empty());
  EXPECT_EQ(recorder_.boxes.back(), ErrorBox("INTERNAL ERROR E01"));
  EXPECT_EQ(FilesUnder(Destination()), std::set<std::string>{});
}

TEST_F(UnpackItemTest, DamagedEntryGivesTheItemFailureMessage) {
  const std::string package = root() + "damaged.ilb";
  MakeDamagedPackage(package, 2, Damage::CorruptEntry);
  UsePackage(package);
  EXPECT_FALSE(form_->UnpackItem("readme"));
  EXPECT_EQ(recorder_.boxes, std::vector<Box>{ErrorBox(VUR2_ITEM_FAILURE_MESSAGE)});
  EXPECT_EQ(FilesUnder(Destination()), std::set<std::string>{});
  EXPECT_EQ(EntriesIn(form_->TempDir), std::set<std::string>{});
}

// --- CreateShortcut ------------------------------------------------------------------

class ShortcutTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    MakeFolder(form_->GroupDir);
  }
};

TEST_F(ShortcutTest, UninstallShortcutPointsToTheInstalledSetupProgram) {
  form_->CreateShortcut("setup.exe", "Uninstall");
  EXPECT_EQ(FilesUnder(form_->GroupDir), std::set<std::string>{"Uninstall.LNK"});
  const LinkInfo link = ReadLink(form_->GroupDir + "Uninstall.LNK");
  ASSERT_TRUE(link.loaded);
  EXPECT_EQ(link.path, Destination() + "\\setup.exe");
  EXPECT_EQ(link.description, "Uninstall");
  EXPECT_EQ(link.arguments, "");
  EXPECT_EQ(link.workingDirectory, Destination() + "\\");
  EXPECT_TRUE(recorder_.boxes.empty());
}

struct IconCase {
  const char* destination;  // below the test folder
  const char* file;
  bool iconFromPlayerIcon;  // vur2i.ico in the destination instead of the target itself
};

class IconRuleTest : public ShortcutTest, public ::testing::WithParamInterface<IconCase> {};

TEST_P(IconRuleTest, IconComesFromTheTargetUnlessThePathHoldsCvpExe) {
  const IconCase c = GetParam();
  const std::string destination = root() + c.destination;
  form_->DPath->SetPath(destination);
  form_->CreateShortcut(c.file, "Shortcut");
  const LinkInfo link = ReadLink(form_->GroupDir + "Shortcut.LNK");
  ASSERT_TRUE(link.loaded);
  EXPECT_EQ(link.iconPath, c.iconFromPlayerIcon ? destination + "\\vur2i.ico" : destination + "\\" + c.file);
  EXPECT_EQ(link.iconIndex, 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, IconRuleTest,
                         ::testing::Values(IconCase{"Cantavia Player II", "vur2.exe", false},
                                           IconCase{"Cantavia Player II", "cvp.exe", true},
                                           IconCase{"media\\cvp.exe", "readme.txt", true},
                                           IconCase{"media\\CVP.EXE", "readme.txt", false},
                                           IconCase{"media\\cvp.exe.old", "release.txt", true},
                                           IconCase{"Cantavia Player II", "xcvp.exe", false}),
                         [](const ::testing::TestParamInfo<IconCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

TEST_F(ShortcutTest, ComAlreadyRunningOnTheThreadStillGivesTheShortcutAndBalancesTheStart) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  form_->CreateShortcut("vur2.exe", "Cantavia Player II");
  EXPECT_TRUE(recorder_.boxes.empty());
  EXPECT_TRUE(ReadLink(form_->GroupDir + "Cantavia Player II.LNK").loaded);
  CoUninitialize();
  // Our own start was the only one left: the library starts afresh.
  const HRESULT again = CoInitialize(nullptr);
  EXPECT_EQ(again, S_OK);
  if (SUCCEEDED(again)) CoUninitialize();
}

TEST_F(ShortcutTest, ComThatCannotStartIsReportedAndGivesNoShortcut) {
  // Another threading model on this thread makes the shortcut's start fail.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  form_->CreateShortcut("vur2.exe", "Cantavia Player II");
  CoUninitialize();
  EXPECT_EQ(recorder_.boxes, std::vector<Box>{PlainBox("COM library could not initialize")});
  EXPECT_EQ(FilesUnder(form_->GroupDir), std::set<std::string>{});
}

TEST_F(ShortcutTest, LinkPathLongerThanTheShellTakesGivesNoShortcutAndNoBox) {
  const std::string caption(MAX_PATH, 'c');
  form_->CreateShortcut("vur2.exe", caption);
  EXPECT_TRUE(recorder_.boxes.empty());
  EXPECT_EQ(FilesUnder(form_->GroupDir), std::set<std::string>{});
}

TEST_F(ShortcutTest, ALinkAtTheShortcutsNameIsNeverWrittenThrough) {
  const std::string elsewhere = root() + "elsewhere.txt";
  WriteBytes(elsewhere, "a file of the system");
  ASSERT_TRUE(MakeSymbolicLink(form_->GroupDir + "Readme.LNK", elsewhere));
  form_->CreateShortcut("readme.txt", "Readme");
  EXPECT_EQ(ReadBytes(elsewhere), "a file of the system");
  EXPECT_EQ(ReadBytes(form_->GroupDir + "Readme.LNK"), "a file of the system");
  RemoveSymbolicLink(form_->GroupDir + "Readme.LNK");
}

TEST_F(ShortcutTest, AnEarlierShortcutIsReplaced) {
  WriteBytes(form_->GroupDir + "Readme.LNK", "an earlier shortcut");
  form_->CreateShortcut("readme.txt", "Readme");
  EXPECT_EQ(ReadLink(form_->GroupDir + "Readme.LNK").path, Destination() + "\\readme.txt");
}

TEST_F(ShortcutTest, MissingProgramGroupGivesNoShortcutAndNoBox) {
  form_->GroupDir = root() + "no group\\";
  form_->CreateShortcut("vur2.exe", "Cantavia Player II");
  EXPECT_TRUE(recorder_.boxes.empty());
  EXPECT_FALSE(package::FolderExists(form_->GroupDir));
}

// --- RegisterFilters -----------------------------------------------------------------

enum class Library { Absent, Filter, WithoutEntries };

struct RegistrationCase {
  const char* name;
  Library first;   // cvpro.ax
  Library second;  // cvpro2.ax
  bool firstRegistered;
  bool secondRegistered;
};

class RegisterFiltersTest : public WizardTest, public ::testing::WithParamInterface<RegistrationCase> {
 protected:
  void Place(const char* fileName, Library library) {
    const std::string target = form_->SystemDir + fileName;
    if (library == Library::Filter) {
      ASSERT_TRUE(CopyFileA(StagedFilter(fileName).c_str(), target.c_str(), FALSE));
    }
    // Any library without the self-registration entries: the unzip engine.
    if (library == Library::WithoutEntries) {
      ASSERT_TRUE(CopyFileA((ProgramDir() + "UnzDll.dll").c_str(), target.c_str(), FALSE));
    }
  }
  void ExpectUnloaded() {
    EXPECT_EQ(GetModuleHandleA((form_->SystemDir + "cvpro.ax").c_str()), nullptr);
    EXPECT_EQ(GetModuleHandleA((form_->SystemDir + "cvpro2.ax").c_str()), nullptr);
  }
};

TEST_P(RegisterFiltersTest, RegistersInOrderAndStopsAtTheFirstLibraryThatDoesNotLoad) {
  const RegistrationCase c = GetParam();
  Place("cvpro.ax", c.first);
  Place("cvpro2.ax", c.second);
  form_->RegisterFilters(true);
  EXPECT_EQ(!RegisteredServer(filter_ids::kCvpro.classId).empty(), c.firstRegistered);
  EXPECT_EQ(!RegisteredServer(filter_ids::kCvpro2.classId).empty(), c.secondRegistered);
  ExpectUnloaded();
  EXPECT_TRUE(recorder_.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    SystemFolders, RegisterFiltersTest,
    ::testing::Values(RegistrationCase{"Both", Library::Filter, Library::Filter, true, true},
                      RegistrationCase{"Neither", Library::Absent, Library::Absent, false, false},
                      RegistrationCase{"OnlySecond", Library::Absent, Library::Filter, false, false},
                      RegistrationCase{"OnlyFirst", Library::Filter, Library::Absent, true, false},
                      RegistrationCase{"FirstWithoutEntries", Library::WithoutEntries, Library::Filter, false,
                                       true}),
    [](const ::testing::TestParamInfo<RegistrationCase>& info) { return std::string(info.param.name); });

TEST_F(WizardTest, UnregisteringRemovesBothClasses) {
  for (const char* name : {"cvpro.ax", "cvpro2.ax"})
    ASSERT_TRUE(CopyFileA(StagedFilter(name).c_str(), (form_->SystemDir + name).c_str(), FALSE));
  form_->RegisterFilters(true);
  ASSERT_FALSE(RegisteredServer(filter_ids::kCvpro.classId).empty());
  ASSERT_FALSE(RegisteredServer(filter_ids::kCvpro2.classId).empty());
  form_->RegisterFilters(false);
  EXPECT_EQ(RegisteredServer(filter_ids::kCvpro.classId), "");
  EXPECT_EQ(RegisteredServer(filter_ids::kCvpro2.classId), "");
}

// --- WriteSettings ----------------------------------------------------------------------

class WriteSettingsTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    MakeFolder(Destination());
  }
  std::string SettingsFile() const { return Dest("vur2.ini"); }
};

TEST_F(WriteSettingsTest, NewFileListsTheFourteenEntriesInOrder) {
  form_->WriteSettings();
  EXPECT_EQ(ReadLines(SettingsFile()), FreshSettingsLines(Destination()));
}

TEST_F(WriteSettingsTest, ExistingFileKeepsItsOtherEntriesAndSections) {
  WriteBytes(SettingsFile(),
             "[Window]\r\nLeft=10\r\n[Options]\r\nColor 2=7\r\nLast file=intro.avi\r\nInstall=D:\\Old\\\r\n");
  form_->WriteSettings();
  const std::vector<std::string> lines = ReadLines(SettingsFile());
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "[Window]");
  EXPECT_EQ(lines[1], "Left=10");
  EXPECT_EQ(lines[2], "[Options]");
  EXPECT_EQ(lines[3], "Color 2=255");
  EXPECT_EQ(lines[4], "Last file=intro.avi");
  EXPECT_EQ(lines[5], "Install=" + Destination() + "\\");
  EXPECT_EQ(lines.size(), 2u + 1u + 14u + 1u);
  EXPECT_EQ(lines.back(), "Transparent=1");
}

TEST_F(WriteSettingsTest, FileThatCannotBeWrittenRaisesTheWriteErrorAndStaysAsItWas) {
  const std::string before = "[Options]\r\nFont name=Courier\r\n";
  WriteBytes(SettingsFile(), before);
  {
    // Another program holds the file open without sharing it.
    const LockedFile lock(SettingsFile());
    try {
      form_->WriteSettings();
      ADD_FAILURE() << "no write error";
    } catch (const EIniFileException& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to write to " + SettingsFile());
    }
  }
  EXPECT_EQ(ReadBytes(SettingsFile()), before);
}

// --- The install journal -----------------------------------------------------------------

struct EntryCase {
  const char* entry;
  bool safe;
};

class ManifestEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ManifestEntryTest, OnlyNamesInsideTheInstallFolderAreTaken) {
  EXPECT_EQ(file_names::IsSafeRelativePath(GetParam().entry), GetParam().safe) << GetParam().entry;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ManifestEntryTest,
    ::testing::Values(EntryCase{"vur2.exe", true}, EntryCase{"manual\\vur2.html", true},
                      EntryCase{"my files/notes.txt", true}, EntryCase{"", false}, EntryCase{"..", false},
                      EntryCase{"..\\outside.txt", false}, EntryCase{"manual\\..\\..\\outside.txt", false},
                      EntryCase{"C:\\Windows\\win.ini", false}, EntryCase{"C:win.ini", false},
                      EntryCase{"\\Windows\\win.ini", false}, EntryCase{"\\\\server\\share\\x", false},
                      EntryCase{"/etc/passwd", false}, EntryCase{"*.*", false}, EntryCase{"manual\\", false},
                      EntryCase{".\\vur2.exe", false}, EntryCase{"vur2.exe.", false}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return "Case" + std::to_string(info.index); });

// --- The install log -------------------------------------------------------------------

class InstallLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFolder(install_);
    MakeFolder(group_);
    MakeFolder(system_);
  }
  InstallLog NewLog() { return InstallLog({install_, group_, system_, "", windows_}); }
  ScratchFolder folder_;
  const std::string install_ = folder_ / "Product";
  const std::string group_ = folder_ / "Group";
  const std::string system_ = folder_ / "System";
  const std::string windows_ = folder_ / "Windows";
};

LogRecord Closed(LogRecord record) {
  record.closed = true;
  return record;
}

LogRecord WithEarlierEntry(LogRecord record, ProgramsEntry entry) {
  record.earlierEntry = std::move(entry);
  return record;
}

TEST_F(InstallLogTest, EveryRecordOfEveryPlaceIsReadBackAsItWasWritten) {
  // Values as odd as the registry holds them: tabs, line ends, '%', and a
  // character beyond ASCII.
  ProgramsEntry earlier = ProgramsEntryFor("D:\\Other\\Cantavia\tthere", 4321);
  earlier.displayName = "Cantavia\tPlayer%20\r\nII \xE9";
  earlier.displayVersion = "";
  const std::vector<LogRecord> written = {
      {LogChange::kFolderCreated, LogPlace::kInstallFolder, "", ""},
      {LogChange::kFolderCreated, LogPlace::kInstallFolder, "manual", ""},
      {LogChange::kFileCreated, LogPlace::kInstallFolder, "xxx.tmp", ""},
      {LogChange::kFileReplaced, LogPlace::kInstallFolder, "manual\\vur2.html",
       "manual\\vur2.html.~ab120001"},
      Closed({LogChange::kFileCreated, LogPlace::kInstallFolder, "vur2.exe", ""}),
      Closed({LogChange::kAsideLeft, LogPlace::kInstallFolder, "vur2.exe.~ab120002", ""}),
      {LogChange::kProgramsEntry, LogPlace::kInstallFolder, "", ""},
      WithEarlierEntry({LogChange::kProgramsEntry, LogPlace::kInstallFolder, "", kEarlierProgramsEntry},
                       earlier),
      {LogChange::kProgramsEntry, LogPlace::kInstallFolder, "", kEarlierProgramsEntry},
      {LogChange::kFolderCreated, LogPlace::kProgramGroup, "", ""},
      {LogChange::kShortcutCreated, LogPlace::kProgramGroup, "Readme.LNK", ""},
      {LogChange::kFileReplaced, LogPlace::kProgramGroup, "Help.LNK", "Help.LNK.~ab120003"},
      Closed({LogChange::kAsideLeft, LogPlace::kProgramGroup, "Help.LNK.~ab120004", ""}),
      {LogChange::kLibraryPlaced, LogPlace::kSystemFolder, "cvpro.ax", ""},
      {LogChange::kLibraryPlaced, LogPlace::kSystemFolder, "cvpro2.ax", "cvpro2.ax.~ab120005"},
      {LogChange::kFileCreated, LogPlace::kSystemFolder, "vur2i.ico", ""},
      {LogChange::kFileReplaced, LogPlace::kSystemFolder, "readme.txt", "readme.txt.~ab120006"},
      Closed({LogChange::kAsideLeft, LogPlace::kSystemFolder, "cvpro.ax.~ab120007", ""}),
      {LogChange::kFileCreated, LogPlace::kWindowsFolder, "license.txt", ""},
      {LogChange::kFileReplaced, LogPlace::kWindowsFolder, "win.ini", "win.ini.~ab120008"},
      Closed({LogChange::kAsideLeft, LogPlace::kWindowsFolder, "license.txt.~ab120009", ""}),
      {LogChange::kFolderCreated, LogPlace::kTemporaryFolder, "cvpinst-0123456789abcdef01234567", ""},
  };
  InstallLog log = NewLog();
  log.records() = written;
  log.Save();

  InstallLog found = NewLog();
  found.Load();
  ASSERT_EQ(found.records().size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    const LogRecord& a = written[i];
    const LogRecord& b = found.records()[i];
    EXPECT_EQ(static_cast<char>(b.change), static_cast<char>(a.change)) << i;
    EXPECT_EQ(static_cast<char>(b.place), static_cast<char>(a.place)) << i;
    EXPECT_EQ(b.name, a.name) << i;
    EXPECT_EQ(b.aside, a.aside) << i;
    EXPECT_EQ(b.closed, a.closed) << i;
    EXPECT_EQ(b.earlierEntry, a.earlierEntry) << i;
  }
}

TEST_F(InstallLogTest, RollBackAfterAKillPutsBackTheProgramsEntryOfAnotherFolder) {
  const ProgramsEntry other = ProgramsEntryFor("D:\\Other\\Cantavia", 2048);
  {
    InstallLog killed = NewLog();
    killed.Record(WithEarlierEntry(
        {LogChange::kProgramsEntry, LogPlace::kInstallFolder, "", kEarlierProgramsEntry}, other));
    WriteProgramsEntry(ProgramsEntryFor(install_, 1024));
  }
  InstallLog found = NewLog();
  found.Load();
  RemoveLoggedChanges(found, Removal::kRollBack);
  EXPECT_EQ(ReadProgramsEntry(), other);
  RemoveProgramsEntry();
}

TEST_F(InstallLogTest, AnEarlierFileThatCannotBeDroppedGoesAtRestartAndStaysListedUntilGone) {
  ClearPendingRenames();
  WriteBytes(install_ + "\\vur2.exe", "earlier player");
  InstallLog log = NewLog();
  ASSERT_TRUE(log.MakeWayFor(LogChange::kFileCreated, LogPlace::kInstallFolder, "vur2.exe"));
  const std::string aside = log.records().back().aside;
  WriteBytes(install_ + "\\vur2.exe", "new player");
  {
    // The earlier player still runs.
    const LockedFile running(install_ + "\\" + aside);
    log.Close();
  }
  EXPECT_EQ(MarkedForRestart(), std::vector<std::string>{install_ + "\\" + aside});
  InstallLog found = NewLog();
  found.Load();
  ASSERT_EQ(found.records().size(), 2u);
  EXPECT_EQ(found.records()[1].change, LogChange::kAsideLeft);
  EXPECT_EQ(found.records()[1].name, aside);
  EXPECT_TRUE(found.records()[1].closed);

  // The restart removes it; the next run that ends lists it no more.
  ClearPendingRenames();
  ASSERT_TRUE(DeleteFileA((install_ + "\\" + aside).c_str()));
  found.Close();
  InstallLog later = NewLog();
  later.Load();
  ASSERT_EQ(later.records().size(), 1u);
  EXPECT_EQ(later.records()[0].name, "vur2.exe");
}

// The log takes the names of the files it removes from a file in a folder
// that others may write to: it takes the same names as every other reader.
TEST_F(InstallLogTest, TakesFromTheSavedLogOnlyNamesThatFilesMayCarry) {
  std::string text;
  std::set<std::string> safe;
  for (const auto& [name, isSafe] : support::FileNameCases()) {
    // A folder part, a line break or a zero byte makes another question.
    if (name.find_first_of(std::string("/\\\r\n\0", 5)) != std::string::npos) continue;
    text += name + "\r\n";
    if (isSafe) safe.insert(name);
  }
  WriteBytes(install_ + "\\vur2.lst", text);
  InstallLog log = NewLog();
  log.Load();
  std::set<std::string> taken;
  for (const LogRecord& record : log.records()) taken.insert(record.name);
  EXPECT_EQ(taken, safe);
}

TEST_F(InstallLogTest, RollBackRemovesCreatedFilesAndPutsEarlierVersionsBack) {
  WriteBytes(install_ + "\\vur2.exe", "earlier player");
  WriteBytes(install_ + "\\notes.txt", "the user's");
  InstallLog log = NewLog();
  log.Record({LogChange::kFileCreated, LogPlace::kInstallFolder, "cve.exe", ""});
  WriteBytes(install_ + "\\cve.exe", "new editor");
  LogRecord replaced{LogChange::kFileReplaced, LogPlace::kInstallFolder, "vur2.exe",
                     log.AsideNameFor("vur2.exe")};
  log.Record(replaced);
  ASSERT_TRUE(MoveFileA((install_ + "\\vur2.exe").c_str(), log.AsidePathOf(replaced).c_str()));
  WriteBytes(install_ + "\\vur2.exe", "new player");
  log.Record({LogChange::kShortcutCreated, LogPlace::kProgramGroup, "Readme.LNK", ""});
  WriteBytes(group_ + "\\Readme.LNK", "link");

  // What the next run finds on the disk after this one was killed here.
  InstallLog found = NewLog();
  found.Load();
  EXPECT_TRUE(found.HasOpenRecords());
  RemoveLoggedChanges(found, Removal::kRollBack);

  EXPECT_EQ(FilesUnder(install_), (std::set<std::string>{"notes.txt", "vur2.exe"}));
  EXPECT_EQ(ReadBytes(install_ + "\\vur2.exe"), "earlier player");
  EXPECT_EQ(FilesUnder(group_), std::set<std::string>{});
}

TEST_F(InstallLogTest, ClosedLogListsTheFilesOnDiskAndDropsTheEarlierVersions) {
  WriteBytes(install_ + "\\vur2.exe", "earlier player");
  InstallLog log = NewLog();
  LogRecord replaced{LogChange::kFileReplaced, LogPlace::kInstallFolder, "vur2.exe",
                     log.AsideNameFor("vur2.exe")};
  log.Record(replaced);
  ASSERT_TRUE(MoveFileA((install_ + "\\vur2.exe").c_str(), log.AsidePathOf(replaced).c_str()));
  WriteBytes(install_ + "\\vur2.exe", "new player");
  log.Record({LogChange::kFileCreated, LogPlace::kInstallFolder, "xxx.tmp", ""});
  log.Close();

  EXPECT_EQ(FilesUnder(install_), (std::set<std::string>{"vur2.exe", kManifestName}));
  InstallLog found = NewLog();
  found.Load();
  ASSERT_EQ(found.records().size(), 1u);
  EXPECT_TRUE(found.records()[0].closed);
  EXPECT_EQ(found.records()[0].change, LogChange::kFileCreated);
  EXPECT_EQ(found.records()[0].name, "vur2.exe");
}

TEST_F(InstallLogTest, RecordsThatLeaveTheirPlaceAreNotRead) {
  WriteBytes(install_ + "\\" + kManifestName,
             "VUR2 install log\r\n"
             "+F\tI\t..\\outside.txt\t\r\n"
             "+X\tS\tkernel32.dll\t\r\n"
             "+X\tW\tcvpro.ax\t\r\n"
             "+F\tS\tsub\\kernel32.dll\t\r\n"
             "+F\tW\t..\\win.ini\t\r\n"
             "+A\tI\tvur2.exe\t\r\n"
             "+A\tT\tx.~01234567\t\r\n"
             "+F\tQ\tvur2.exe\t\r\n"
             "*P\tI\t\t\tname\tversion\tfolder\ticon\tcommand\t12\r\n"
             "*P\tI\t\tearlier\tname\tversion\tfolder\ticon\tcommand\tlarge\r\n"
             "+L\tG\t..\\x.LNK\t\r\n"
             "+R\tI\tvur2.exe\tother.exe\r\n"
             "+F\tI\tC:\\Windows\\win.ini\t\r\n"
             "+X\tS\tcvpro.ax\t\r\n"
             "+F\tW\twin.ini\t\r\n"
             "+F\tI\tmanual\\vur2.html\t\r\n");
  InstallLog log = NewLog();
  log.Load();
  ASSERT_EQ(log.records().size(), 3u);
  EXPECT_EQ(log.records()[0].name, "cvpro.ax");
  EXPECT_EQ(log.records()[1].name, "win.ini");
  EXPECT_EQ(log.records()[2].name, "manual\\vur2.html");
}

TEST_F(InstallLogTest, AnOlderManifestIsReadAsTheFilesOfAFinishedInstall) {
  WriteBytes(install_ + "\\" + kManifestName, "vur2.exe\r\nmanual\\vur2.html\r\n..\\outside.txt\r\n");
  InstallLog log = NewLog();
  log.Load();
  ASSERT_EQ(log.records().size(), 2u);
  EXPECT_FALSE(log.HasOpenRecords());
  EXPECT_EQ(log.records()[1].name, "manual\\vur2.html");
}

TEST_F(InstallLogTest, RemovalGoesThroughNoLink) {
  // A subfolder of the install folder that is a link to a folder elsewhere.
  const std::string elsewhere = folder_ / "Elsewhere";
  MakeFolder(elsewhere);
  WriteBytes(elsewhere + "\\file.txt", "not the product's");
  ASSERT_TRUE(MakeSymbolicLink(install_ + "\\sub", elsewhere));
  WriteBytes(install_ + "\\" + kManifestName, "VUR2 install log\r\n+F\tI\tsub\\file.txt\t\r\n");
  InstallLog log = NewLog();
  log.Load();
  RemoveLoggedChanges(log, Removal::kUninstall);
  EXPECT_EQ(ReadBytes(elsewhere + "\\file.txt"), "not the product's");
  RemoveSymbolicLink(install_ + "\\sub");
}

TEST(FullPath, ADriveAloneNamesItsRootAndRelativeNamesTheirFolder) {
  EXPECT_EQ(package::FullPath("C:"), "C:\\");
  char current[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, current);
  std::string expected = current;
  if (expected.back() != '\\') expected += '\\';
  EXPECT_EQ(package::FullPath("Product"), expected + "Product");
  EXPECT_EQ(RelativeToFolder("C:\\Product\\", "C:\\Product\\manual\\vur2.html"), "manual\\vur2.html");
  EXPECT_EQ(RelativeToFolder("C:\\Product", "C:\\Product2\\x.txt"), "");
}

}  // namespace
