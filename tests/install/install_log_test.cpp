// The install log vur2.lst: what it records, what it reads back, and the
// removal routine that rolls a run back or uninstalls it.
#include "install/install_log.h"

#include <gtest/gtest.h>
#include <hidden_texts.h>
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <set>

#include "filter_ids.h"
#include "install/product_layout.h"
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
    MakeFolder(windows_);
    ForgetLogVouching();
  }
  void TearDown() override {
    ForgetLogVouching();
    RemoveProgramsEntry();
  }
  InstallLog NewLog() { return InstallLog({install_, group_, system_, "", windows_}); }
  // A log written by hand, standing in for one the install saved.
  void WriteSavedLog(const std::string& text) {
    WriteBytes(install_ + "\\" + kManifestName, text);
    VouchForLog(install_);
  }
  // The run replaces `name` in the install folder with `bytes`: the earlier
  // file is recorded and set aside first.
  void Replace(InstallLog& log, const std::string& name, const std::string& bytes) {
    const LogRecord replaced{LogChange::kFileReplaced, LogPlace::kInstallFolder, name,
                             log.AsideNameFor(name)};
    log.Record(replaced);
    ASSERT_TRUE(MoveFileA((install_ + "\\" + name).c_str(), log.AsidePathOf(replaced).c_str()));
    WriteBytes(install_ + "\\" + name, bytes);
  }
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

// Every kind of record the install saves of the product's own names; what
// the log believes of other names is tested below.
TEST_F(InstallLogTest, EveryRecordOfTheProductsOwnNamesIsReadBackAsItWasWritten) {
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
      Closed({LogChange::kAsideLeft, LogPlace::kSystemFolder, "cvpro.ax.~ab120007", ""}),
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

// --- The programs entry that stood before a killed run ----------------------------------

// What the earlier entry of a killed run's log named as its folder.
enum class EarlierFolder {
  kInstallOfTheProduct,  // another folder, with an install whose own log is vouched for
  kFolderWithoutItsLog,  // another folder with the product's files and a log no save vouched for
  kFolderWithACommand,   // a folder field that carries a command of its own
  kThisFolder,           // the folder of the killed run
};

struct EarlierEntryCase {
  const char* name;
  EarlierFolder folder;
};

class EarlierEntryTest : public InstallLogTest, public ::testing::WithParamInterface<EarlierEntryCase> {};

// Whatever the log's earlier entry holds, no value of it is written: an
// entry comes back only for an install of the product, written from the
// product table.
TEST_P(EarlierEntryTest, RollBackWritesNoValueOfTheLogsEarlierEntry) {
  const std::string other = folder_ / "Other";
  MakeFolder(other);
  WriteBytes(other + "\\vur2.exe", std::string(3000, 'p'));
  ProgramsEntry earlier;
  earlier.displayName = "Cantavia Player II PRO";
  earlier.displayVersion = "9.9";
  earlier.installLocation = other;
  earlier.displayIcon = other + "\\vur2.exe";
  earlier.uninstallString = "cmd.exe /c echo owned > C:\\owned.txt";
  earlier.estimatedSizeKiB = 7;
  std::optional<ProgramsEntry> expected;
  switch (GetParam().folder) {
    case EarlierFolder::kInstallOfTheProduct: {
      InstallLog otherLog({other, group_, system_, "", windows_});
      otherLog.Record(Closed({LogChange::kFileCreated, LogPlace::kInstallFolder, "vur2.exe", ""}));
      expected = ProgramsEntryFor(other, 3000);
      break;
    }
    case EarlierFolder::kFolderWithoutItsLog:
      WriteBytes(other + "\\" + kManifestName, "VUR2 install log\r\n+F\tI\tvur2.exe\t\r\n");
      break;
    case EarlierFolder::kFolderWithACommand:
      earlier.installLocation = other + "\" & cmd.exe /c echo owned & \"";
      break;
    case EarlierFolder::kThisFolder:
      // It stays as the run left it.
      earlier.installLocation = install_;
      expected = ProgramsEntryFor(install_, 1024 * 1024);
      break;
  }
  {
    // Killed once it had written its own entry.
    InstallLog killed = NewLog();
    killed.Record(WithEarlierEntry(
        {LogChange::kProgramsEntry, LogPlace::kInstallFolder, "", kEarlierProgramsEntry}, earlier));
    WriteProgramsEntry(ProgramsEntryFor(install_, 1024 * 1024));
  }
  InstallLog found = NewLog();
  found.Load();
  ASSERT_EQ(found.records().size(), 1u);
  RemoveLoggedChanges(found, Removal::kRollBack);
  EXPECT_EQ(ReadProgramsEntry(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, EarlierEntryTest,
    ::testing::Values(EarlierEntryCase{"AnotherInstallOfTheProduct", EarlierFolder::kInstallOfTheProduct},
                      EarlierEntryCase{"AnotherFolderWithoutItsOwnLog", EarlierFolder::kFolderWithoutItsLog},
                      EarlierEntryCase{"AFolderThatCarriesACommand", EarlierFolder::kFolderWithACommand},
                      EarlierEntryCase{"ThisFolder", EarlierFolder::kThisFolder}),
    [](const ::testing::TestParamInfo<EarlierEntryCase>& info) { return std::string(info.param.name); });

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
// that others may write to: of the names every reader is tested against, it
// takes only those that files may carry and that are the product's own.
TEST_F(InstallLogTest, TakesFromTheSavedLogOnlyTheProductsOwnNamesThatFilesMayCarry) {
  const auto isProducts = [](const std::string& name) {
    const std::vector<std::string_view> names = product::ProductFiles();
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  std::string text = "VUR2 install log\r\n";
  std::set<std::string> expected;
  for (const auto& [name, isSafe] : support::FileNameCases()) {
    // A folder part, a tab, a line break or a zero byte makes another question.
    if (name.find_first_of(std::string("/\\\t\r\n\0", 6)) != std::string::npos) continue;
    text += "+F\tI\t" + name + "\t\r\n";
    if (isSafe && isProducts(name)) expected.insert(name);
  }
  WriteSavedLog(text);
  InstallLog log = NewLog();
  log.Load();
  std::set<std::string> taken;
  for (const LogRecord& record : log.records()) taken.insert(record.name);
  EXPECT_EQ(taken, expected);
  EXPECT_EQ(expected, (std::set<std::string>{"vur2t.exe", "back05.avi"}));
}

TEST_F(InstallLogTest, RollBackRemovesCreatedFilesAndPutsEarlierVersionsBack) {
  WriteBytes(install_ + "\\vur2.exe", "earlier player");
  WriteBytes(install_ + "\\notes.txt", "the user's");
  InstallLog log = NewLog();
  log.Record({LogChange::kFileCreated, LogPlace::kInstallFolder, "cve.exe", ""});
  WriteBytes(install_ + "\\cve.exe", "new editor");
  ASSERT_NO_FATAL_FAILURE(Replace(log, "vur2.exe", "new player"));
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
  ASSERT_NO_FATAL_FAILURE(Replace(log, "vur2.exe", "new player"));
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
  WriteSavedLog(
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
  ASSERT_EQ(log.records().size(), 2u);
  EXPECT_EQ(log.records()[0].name, "cvpro.ax");
  EXPECT_EQ(log.records()[1].name, "manual\\vur2.html");
}

// Even the text of a save names, read back, only the product's own names in
// their own places: each of these records, saved alone, is not read.
TEST_F(InstallLogTest, RecordsOfNamesThatAreNotTheProductsOwnInTheirPlaceAreNotRead) {
  const char* const lines[] = {
      // The Windows folder holds nothing of the product's.
      "*F\tW\twin.ini\t",
      "+F\tW\tsystem.ini\t",
      "*R\tW\twin.ini\twin.ini.~0badf00d",
      "+A\tW\twin.ini.~0badf00d\t",
      "*A\tW\tcvpro.ax.~0badf00d\t",
      // The system folder, only its filter libraries.
      "*F\tS\tkernel32.dll\t",
      "+R\tS\tkernel32.dll\tkernel32.dll.~0badf00d",
      "*A\tS\tkernel32.dll.~0badf00d\t",
      "*D\tS\t\t",
      // The install folder, only the product's files and the manual folder.
      "*F\tI\tmy notes.txt\t",
      "+F\tI\tmanual\\my page.html\t",
      "*R\tI\tphoto.jpg\tphoto.jpg.~0badf00d",
      "+A\tI\tphoto.jpg.~0badf00d\t",
      "*D\tI\tmy folder\t",
      "+F\tI\tvur2.lst\t",
      // The program group, only the table's shortcuts and the group itself.
      "*L\tG\tMine.LNK\t",
      "+R\tG\tMine.LNK\tMine.LNK.~0badf00d",
      "*A\tG\tMine.LNK.~0badf00d\t",
      "*D\tG\tsub\t",
      // The temporary folder, only a run's scratch folder.
      "*D\tT\tcvpinst\t",
  };
  for (const char* line : lines) {
    WriteSavedLog(std::string("VUR2 install log\r\n") + line + "\r\n");
    InstallLog log = NewLog();
    log.Load();
    EXPECT_EQ(log.records().size(), 0u) << line;
  }
}

// --- Which saved log is believed ----------------------------------------------------------

// How the saved log and the digests kept for it stand when it is read.
enum class Standing {
  kAsSaved,                // as the last save left both
  kNoDigest,               // none kept for the folder: planted, or an older setup's
  kEdited,                 // a line added after the save
  kOfAnotherFolder,        // the text of a save, kept for another folder only
  kEarlierText,            // the text of the save before, put back
  kCutShortBeforePlacing,  // a save killed after it kept the new digest, before placing its text
  kCutShortAfterPlacing,   // killed after placing the new text, before the earlier digest went
};

struct StandingCase {
  const char* name;
  Standing standing;
  std::size_t records;  // read back; 0 for a log that is not believed
};

class VouchingTest : public InstallLogTest, public ::testing::WithParamInterface<StandingCase> {};

TEST_P(VouchingTest, OnlyTheTextOfTheLastSaveOrOfOneCutShortIsBelieved) {
  const std::string saved = install_ + "\\" + kManifestName;
  InstallLog log = NewLog();
  log.Record({LogChange::kFileCreated, LogPlace::kInstallFolder, "license.txt", ""});
  const std::string first = ReadBytes(saved);
  log.Record({LogChange::kFileCreated, LogPlace::kInstallFolder, "readme.txt", ""});
  const std::string second = ReadBytes(saved);
  const std::string other = folder_ / "Other";
  switch (GetParam().standing) {
    case Standing::kAsSaved:
      break;
    case Standing::kNoDigest:
      SetLogVouching(install_, std::nullopt);
      break;
    case Standing::kEdited:
      WriteBytes(saved, second + "*F\tW\twin.ini\t\r\n");
      break;
    case Standing::kOfAnotherFolder:
      MakeFolder(other);
      WriteBytes(other + "\\" + kManifestName, second);
      VouchForLog(other);
      SetLogVouching(install_, std::nullopt);
      break;
    case Standing::kEarlierText:
      WriteBytes(saved, first);
      break;
    case Standing::kCutShortBeforePlacing:
      WriteBytes(saved, first);
      SetLogVouching(install_, LogDigest(first) + " " + LogDigest(second));
      break;
    case Standing::kCutShortAfterPlacing:
      SetLogVouching(install_, LogDigest(first) + " " + LogDigest(second));
      break;
  }
  InstallLog found = NewLog();
  found.Load();
  EXPECT_EQ(found.records().size(), GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(
    Standings, VouchingTest,
    ::testing::Values(StandingCase{"AsSaved", Standing::kAsSaved, 2},
                      StandingCase{"NoDigest", Standing::kNoDigest, 0},
                      StandingCase{"Edited", Standing::kEdited, 0},
                      StandingCase{"OfAnotherFolder", Standing::kOfAnotherFolder, 0},
                      StandingCase{"EarlierText", Standing::kEarlierText, 0},
                      StandingCase{"CutShortBeforePlacing", Standing::kCutShortBeforePlacing, 1},
                      StandingCase{"CutShortAfterPlacing", Standing::kCutShortAfterPlacing, 2}),
    [](const ::testing::TestParamInfo<StandingCase>& info) { return std::string(info.param.name); });

TEST_F(InstallLogTest, EachSaveKeepsTheDigestOfItsTextAndALogWithoutRecordsTakesItAway) {
  const std::string saved = install_ + "\\" + kManifestName;
  InstallLog log = NewLog();
  log.Record({LogChange::kFileCreated, LogPlace::kInstallFolder, "license.txt", ""});
  EXPECT_EQ(LogVouching(install_), LogDigest(ReadBytes(saved)));
  log.Record({LogChange::kFileCreated, LogPlace::kInstallFolder, "readme.txt", ""});
  EXPECT_EQ(LogVouching(install_), LogDigest(ReadBytes(saved)));
  log.DropNewest();
  log.DropNewest();
  EXPECT_FALSE(package::NameTaken(saved));
  EXPECT_EQ(LogVouching(install_), std::nullopt);
}

// An older setup's manifest, a name a line, was never vouched for; even as
// the text of a save it names nothing.
TEST_F(InstallLogTest, AnOlderManifestNamesNothing) {
  WriteSavedLog("vur2.exe\r\nmanual\\vur2.html\r\n");
  InstallLog log = NewLog();
  log.Load();
  EXPECT_EQ(log.records().size(), 0u);
}

TEST_F(InstallLogTest, RemovalGoesThroughNoLink) {
  // The manual folder of the install folder is a link to a folder elsewhere.
  const std::string elsewhere = folder_ / "Elsewhere";
  MakeFolder(elsewhere);
  WriteBytes(elsewhere + "\\vur2.html", "not the product's");
  ASSERT_TRUE(MakeSymbolicLink(install_ + "\\manual", elsewhere));
  WriteSavedLog("VUR2 install log\r\n+F\tI\tmanual\\vur2.html\t\r\n");
  InstallLog log = NewLog();
  log.Load();
  ASSERT_EQ(log.records().size(), 1u);
  RemoveLoggedChanges(log, Removal::kUninstall);
  EXPECT_EQ(ReadBytes(elsewhere + "\\vur2.html"), "not the product's");
  RemoveSymbolicLink(install_ + "\\manual");
}

}  // namespace
