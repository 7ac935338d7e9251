// The pieces the install procedure drives: one payload item, shortcuts,
// filter registration and the settings file, each through the entry point
// that the wizard's own operation of that name calls.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include "filter_ids.h"
#include "install/filters.h"
#include "install/install_log.h"
#include "install/pending_removals.h"
#include "install/programs_entry.h"
#include "package/file_names.h"
#include "package/file_ops.h"
#include "package/hidden_text.h"
#include "package/program_texts.h"
#include "platform/exceptions.h"
#include "support/name_cases.h"
#include "support/procedure_fixture.h"

namespace {

using namespace fixture;

// --- UnpackItem ----------------------------------------------------------------------

class UnpackItemTest : public ProcedureTest {
 protected:
  void SetUp() override {
    // The base setup runs before the destination folder is made, so every UnpackItem test starts
    // with an existing, empty install folder.
    ProcedureTest::SetUp();
    MakeFolder(Destination());
  }
};

TEST_F(UnpackItemTest, ItemLandsUnderItsRecordedNameAndLeavesNoWorkingFile) {
  // The name "vur2" must end up as manual\vur2.html: the item's recorded name, not its package
  // name, decides the path.
  EXPECT_TRUE(UnpackItem("vur2"));
  EXPECT_EQ(ProgressPosition(), 1);  // the bar advances as the item begins
  EXPECT_EQ(ReadBytes(Dest("manual\\vur2.html")), ReadBytes(ProductFile("vur2.html")));
  // Only the item and the manifest may be in the destination.
  EXPECT_EQ(FilesUnder(Destination()), (std::set<std::string>{"manual\\vur2.html", kManifestName}));
  // An empty set means the working copy used while unpacking was removed from the temporary folder
  // as well.
  EXPECT_EQ(EntriesIn(TempDir), std::set<std::string>{});
  EXPECT_TRUE(boxes.empty());
  // The log holds the target and the folder made for it (the temporary
  // file, now gone, is no longer listed).
  InstallLog log(InstallFolders());
  log.Load();
  // Exactly two records, with the folder before the file inside it.
  ASSERT_EQ(log.records().size(), 2u);
  EXPECT_EQ(log.records()[0].change, LogChange::kFolderCreated);
  EXPECT_EQ(log.records()[0].name, "manual");
  EXPECT_EQ(log.records()[1].change, LogChange::kFileCreated);
  EXPECT_EQ(log.records()[1].name, "manual\\vur2.html");
}

TEST_F(UnpackItemTest, EntryMissingFromThePackageGivesE01AndStillAdvancesTheBar) {
  // A name the package lacks still counts as a begun item, at position 1. It shows the internal
  // error box and writes nothing to the destination.
  EXPECT_FALSE(UnpackItem("no such item"));
  EXPECT_EQ(ProgressPosition(), 1);  // the bar advances as the item begins
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), ErrorBox("INTERNAL ERROR E01"));
  EXPECT_EQ(FilesUnder(Destination()), std::set<std::string>{});
}

TEST_F(UnpackItemTest, DamagedEntryGivesTheItemFailureMessage) {
  const std::string package = root() + "damaged.ilb";
  // Item 2 of this copy is corrupted. Unpacking "readme" from it must fail with the item failure
  // box alone and leave no file in either folder.
  MakeDamagedPackage(package, 2, Damage::CorruptEntry);
  UsePackage(package);
  EXPECT_FALSE(UnpackItem("readme"));
  EXPECT_EQ(boxes, std::vector<Box>{ErrorBox(VUR2_ITEM_FAILURE_MESSAGE)});
  EXPECT_EQ(FilesUnder(Destination()), std::set<std::string>{});
  EXPECT_EQ(EntriesIn(TempDir), std::set<std::string>{});
}

// --- CreateShortcut ------------------------------------------------------------------

class ShortcutTest : public ProcedureTest {
 protected:
  void SetUp() override {
    // The base setup comes first, then the program group these shortcuts go into.
    // MissingProgramGroupGivesNoShortcutAndNoBox later points GroupDir at a folder that is never
    // made.
    ProcedureTest::SetUp();
    MakeFolder(GroupDir);
  }
};

TEST_F(ShortcutTest, UninstallShortcutPointsToTheInstalledSetupProgram) {
  // The shortcut file takes the caption plus ".LNK". Its target is the file inside Destination(),
  // and its working folder is that destination with a trailing backslash.
  CreateShortcut("setup.exe", "Uninstall");
  EXPECT_EQ(FilesUnder(GroupDir), std::set<std::string>{"Uninstall.LNK"});
  const LinkInfo link = ReadLink(GroupDir + "Uninstall.LNK");
  ASSERT_TRUE(link.loaded);
  EXPECT_EQ(link.path, Destination() + "\\setup.exe");
  EXPECT_EQ(link.description, "Uninstall");
  EXPECT_EQ(link.arguments, "");
  EXPECT_EQ(link.workingDirectory, Destination() + "\\");
  EXPECT_TRUE(boxes.empty());
}

struct IconCase {
  const char* destination;  // below the test folder
  const char* file;
  bool iconFromPlayerIcon;  // vur2i.ico in the destination instead of the target itself
};

class IconRuleTest : public ShortcutTest, public ::testing::WithParamInterface<IconCase> {};

// The cases expect the player icon only where a backslash stands before a lower-case "cvp.exe" in
// the full path. "media\CVP.EXE" and "xcvp.exe" give the target, while
// "media\cvp.exe.old\release.txt" gives vur2i.ico.
TEST_P(IconRuleTest, IconComesFromTheTargetUnlessThePathHoldsCvpExe) {
  const IconCase c = GetParam();
  const std::string destination = root() + c.destination;
  // The install folder exists by the time the shortcuts are made.
  MakeFolder(root() + "media");
  SetDestination(destination);
  CreateShortcut(c.file, "Shortcut");
  const LinkInfo link = ReadLink(GroupDir + "Shortcut.LNK");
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
                           // The cases are named by index because their paths hold backslashes and
                           // dots, which gtest does not accept in test names.
                           return "Case" + std::to_string(info.index);
                         });

TEST_F(ShortcutTest, ComAlreadyRunningOnTheThreadStillGivesTheShortcutAndBalancesTheStart) {
  // S_OK shows that COM was not yet started on this thread, so the test's own start is the only
  // one.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  CreateShortcut("vur2.exe", "Cantavia Player II");
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(ReadLink(GroupDir + "Cantavia Player II.LNK").loaded);
  CoUninitialize();
  // Our own start was the only one left: the library starts afresh.
  const HRESULT again = CoInitialize(nullptr);
  // S_FALSE here would mean the shortcut code left one start of its own behind.
  EXPECT_EQ(again, S_OK);
  if (SUCCEEDED(again)) CoUninitialize();
}

TEST_F(ShortcutTest, ComThatCannotStartIsReportedAndGivesNoShortcut) {
  // Another threading model on this thread makes the shortcut's start fail.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  CreateShortcut("vur2.exe", "Cantavia Player II");
  CoUninitialize();
  EXPECT_EQ(boxes, std::vector<Box>{PlainBox("COM library could not initialize")});
  EXPECT_EQ(FilesUnder(GroupDir), std::set<std::string>{});
}

TEST_F(ShortcutTest, LinkPathLongerThanTheShellTakesGivesNoShortcutAndNoBox) {
  // MAX_PATH characters of caption, plus GroupDir and ".LNK", are longer than MAX_PATH. The
  // shortcut is dropped without a box, unlike the COM failure.
  const std::string caption(MAX_PATH, 'c');
  CreateShortcut("vur2.exe", caption);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(FilesUnder(GroupDir), std::set<std::string>{});
}

TEST_F(ShortcutTest, ALinkAtTheShortcutsNameIsNeverWrittenThrough) {
  const std::string elsewhere = root() + "elsewhere.txt";
  WriteBytes(elsewhere, "a file of the system");
  // After the call, both the file and the link still read the old bytes. The shortcut was neither
  // written through the link nor put in its place.
  ASSERT_TRUE(MakeSymbolicLink(GroupDir + "Readme.LNK", elsewhere));
  CreateShortcut("readme.txt", "Readme");
  EXPECT_EQ(ReadBytes(elsewhere), "a file of the system");
  EXPECT_EQ(ReadBytes(GroupDir + "Readme.LNK"), "a file of the system");
  // Only the link is removed here, before the fixture's own cleanup runs.
  RemoveSymbolicLink(GroupDir + "Readme.LNK");
}

TEST_F(ShortcutTest, AnEarlierShortcutIsReplaced) {
  // Bytes that are no valid shortcut stand at the name. The result must be a real link to
  // readme.txt.
  WriteBytes(GroupDir + "Readme.LNK", "an earlier shortcut");
  CreateShortcut("readme.txt", "Readme");
  EXPECT_EQ(ReadLink(GroupDir + "Readme.LNK").path, Destination() + "\\readme.txt");
  // The earlier file went as the log recorded it: set aside first, dropped
  // once the change was kept.
  EXPECT_EQ(FilesUnder(GroupDir), std::set<std::string>{"Readme.LNK"});
  InstallLog log(InstallFolders());
  log.Load();
  std::vector<LogRecord> links;
  // The log also holds records of other places, so only those of the program group are counted.
  for (const LogRecord& record : log.records())
    if (record.place == LogPlace::kProgramGroup) links.push_back(record);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].change, LogChange::kShortcutCreated);
  EXPECT_EQ(links[0].name, "Readme.LNK");
  // Closed, with no aside name left: the set-aside copy was dropped, which is why the group holds
  // one file.
  EXPECT_TRUE(links[0].closed);
  EXPECT_EQ(links[0].aside, "");
}

TEST_F(ShortcutTest, MissingProgramGroupGivesNoShortcutAndNoBox) {
  GroupDir = root() + "no group\\";
  // The folder must still be missing afterwards: the shortcut code creates no program group and
  // shows no box.
  CreateShortcut("vur2.exe", "Cantavia Player II");
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(package::FolderExists(GroupDir));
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

class RegisterFiltersTest : public ProcedureTest, public ::testing::WithParamInterface<RegistrationCase> {
 protected:
  // For Absent nothing is copied, so the name stays empty in SystemDir.
  void Place(const char* fileName, Library library) {
    const std::string target = SystemDir + fileName;
    if (library == Library::Filter) {
      ASSERT_TRUE(CopyFileA(StagedFilter(fileName).c_str(), target.c_str(), FALSE));
    }
    // Any library without the self-registration entries: the unzip engine.
    if (library == Library::WithoutEntries) {
      ASSERT_TRUE(CopyFileA((ProgramDir() + "UnzDll.dll").c_str(), target.c_str(), FALSE));
    }
  }
  // Null handles for the full paths show that registration freed both libraries and left neither
  // loaded in the test process.
  void ExpectUnloaded() {
    EXPECT_EQ(GetModuleHandleA((SystemDir + "cvpro.ax").c_str()), nullptr);
    EXPECT_EQ(GetModuleHandleA((SystemDir + "cvpro2.ax").c_str()), nullptr);
  }
};

// For OnlySecond, cvpro.ax is missing, so the run stops before cvpro2.ax and neither class is
// registered. For FirstWithoutEntries, cvpro.ax loads but cannot register, and cvpro2.ax still
// registers. Only a failure to load stops the run.
TEST_P(RegisterFiltersTest, RegistersInOrderAndStopsAtTheFirstLibraryThatDoesNotLoad) {
  const RegistrationCase c = GetParam();
  Place("cvpro.ax", c.first);
  Place("cvpro2.ax", c.second);
  RegisterFilterLibraries(SystemDir, true);
  EXPECT_EQ(!RegisteredServer(filter_ids::kCvpro.classId).empty(), c.firstRegistered);
  EXPECT_EQ(!RegisteredServer(filter_ids::kCvpro2.classId).empty(), c.secondRegistered);
  ExpectUnloaded();
  EXPECT_TRUE(boxes.empty());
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

TEST_F(ProcedureTest, UnregisteringRemovesBothClasses) {
  for (const char* name : {"cvpro.ax", "cvpro2.ax"})
    ASSERT_TRUE(CopyFileA(StagedFilter(name).c_str(), (SystemDir + name).c_str(), FALSE));
  RegisterFilterLibraries(SystemDir, true);
  ASSERT_FALSE(RegisteredServer(filter_ids::kCvpro.classId).empty());
  ASSERT_FALSE(RegisteredServer(filter_ids::kCvpro2.classId).empty());
  // The same folder with false must clear the server entry of both class ids that the first call
  // wrote.
  RegisterFilterLibraries(SystemDir, false);
  EXPECT_EQ(RegisteredServer(filter_ids::kCvpro.classId), "");
  EXPECT_EQ(RegisteredServer(filter_ids::kCvpro2.classId), "");
}

// --- WriteSettings ----------------------------------------------------------------------

class WriteSettingsTest : public ProcedureTest {
 protected:
  // WriteSettings writes vur2.ini into the destination, so the folder must exist first.
  void SetUp() override {
    ProcedureTest::SetUp();
    MakeFolder(Destination());
  }
  std::string SettingsFile() const { return Dest("vur2.ini"); }
};

TEST_F(WriteSettingsTest, NewFileListsTheFourteenEntriesInOrder) {
  WriteSettings();
  EXPECT_EQ(ReadLines(SettingsFile()), FreshSettingsLines(Destination()));
}

TEST_F(WriteSettingsTest, ExistingFileKeepsItsOtherEntriesAndSections) {
  WriteBytes(SettingsFile(),
             "[Window]\r\nLeft=10\r\n[Options]\r\nColor 2=7\r\nLast file=intro.avi\r\nInstall=D:\\Old\\\r\n");
  WriteSettings();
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
      WriteSettings();
      ADD_FAILURE() << "no write error";
    } catch (const EIniFileException& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to write to " + SettingsFile());
    }
  }
  // The bytes are exactly as before: the failed write left nothing behind.
  EXPECT_EQ(ReadBytes(SettingsFile()), before);
}

// --- The list of pending removals ------------------------------------------------------

// A removal of the product's player, then what the list holds after it
// (another program's entry, the list's end), stored as it is.
struct TakeOutCase {
  const char* name;
  std::wstring after;     // what follows the product's entry, as stored
  bool changedMeanwhile;  // another program writes the list before it is put back
};

// Only the name is printed, so failure messages do not dump the wide strings.
void PrintTo(const TakeOutCase& c, std::ostream* out) { *out << c.name; }

class TakeOutTest : public ProcedureTest, public ::testing::WithParamInterface<TakeOutCase> {
 protected:
  void TearDown() override {
    // The machine's pending rename list is cleared even when an expectation failed, so the next
    // test starts without the product's entry.
    ClearPendingRenames();
    ProcedureTest::TearDown();
  }
};

TEST_P(TakeOutTest, TheProductsRemovalGoesAndComesBackAsItWasUnlessTheListChangedMeanwhile) {
  const TakeOutCase c = GetParam();
  // The list holds a source path and a destination path for each entry. The two NULs end the
  // product's path and give an empty destination, which marks a removal, and the case's own text
  // follows.
  const std::wstring found = L"\\??\\" + WideOf(Dest("vur2.exe")) + std::wstring(2, L'\0') + c.after;
  SetPendingRenamesWide(found);

  const PendingRemovalsChange taken = TakeOutPendingRemovals(ProductPlaces(Destination(), {}));
  EXPECT_TRUE(taken.Changed());
  // Nothing but the list's end left: the list goes.
  EXPECT_EQ(PendingRenamesWide(), c.after.find_first_not_of(L'\0') == std::wstring::npos ? L"" : c.after);

  const std::wstring other = std::wstring(L"\\??\\C:\\Other\\new.dll") + std::wstring(3, L'\0');
  if (c.changedMeanwhile) SetPendingRenamesWide(other);
  taken.PutBack();
  // If the list was rewritten after the take-out, PutBack leaves that list alone. Otherwise the
  // original returns unchanged, with the product's entry included.
  EXPECT_EQ(PendingRenamesWide(), c.changedMeanwhile ? other : found);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, TakeOutTest,
    ::testing::Values(
        TakeOutCase{"AnotherProgramsEntryFollows",
                    std::wstring(L"\\??\\C:\\Программы\\app.dll") + std::wstring(3, L'\0'), false},
        TakeOutCase{"TheListEnds", std::wstring(1, L'\0'), false},
        // The restart reads no further than an empty path.
        TakeOutCase{"TextsAfterTheListsEnd",
                    std::wstring(1, L'\0') + L"\\??\\C:\\Программы\\app.dll" + std::wstring(3, L'\0'), false},
        TakeOutCase{"AnotherProgramChangesTheListMeanwhile",
                    std::wstring(L"\\??\\C:\\Программы\\app.dll") + std::wstring(3, L'\0'), true},
        TakeOutCase{"AnotherProgramMakesAListMeanwhile", std::wstring(1, L'\0'), true}),
    [](const ::testing::TestParamInfo<TakeOutCase>& info) { return std::string(info.param.name); });

}  // namespace
