// The install log vur2.lst: what it records, what it reads back, and the
// removal routine that rolls a run back or uninstalls it.
#include "install/install_log.h"

#include <gtest/gtest.h>
#include <hidden_texts.h>
#include <objbase.h>
#include <windows.h>

#include "filter_ids.h"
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
  }
  InstallLog NewLog() { return InstallLog({install_, group_, system_, "", windows_}); }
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

}  // namespace
