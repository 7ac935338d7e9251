// The install procedure from the copying page to its endings, with the sample
// package and packages damaged for the test: run without a window, with what
// the window shows for what it reports.
#include "install/install_program.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <thread>

#include "filter_ids.h"
#include "install/install_log.h"
#include "install/programs_entry.h"
#include "install/setup_lock.h"
#include "package/file_ops.h"
#include "support/procedure_fixture.h"

namespace {

using namespace fixture;

// Where each file of the product ends up after a complete install, and the
// product file it must equal.
struct InstalledFile {
  const char* installedName;  // relative to the install folder
  const char* productName;    // in the product folder the package was made from
};
constexpr InstalledFile kInstalledProduct[] = {
    {"license.txt", "license.txt"}, {"readme.txt", "readme.txt"}, {"release.txt", "release.txt"},
    {"vur2i.ico", "vur2i.ico"},     {"cve.exe", "cve.exe"},       {"vur2.hlp", "vur2_hlp.hlp"},
    {"vur2.cnt", "vur2_cnt.cnt"},   {"vur2.exe", "vur2t.exe"},    {"manual\\vur2.html", "vur2.html"},
    {"back05.avi", "back05.avi"},   {"cvr2.exe", "cvr2t.exe"},
};
constexpr const char* kSetupFiles[] = {"setup.exe", "cvpinst.ilb", "UnzDll.dll"};

struct ShortcutRow {
  const char* file;
  const char* caption;
};
constexpr ShortcutRow kShortcuts[] = {
    {"vur2.exe", "Cantavia Player II"},   {"cve.exe", "Cantavia Editor II"},
    {"cvr2.exe", "Cantavia PROducer II"}, {"vur2.hlp", "Help"},
    {"release.txt", "Release notes"},     {"readme.txt", "Readme"},
    {"setup.exe", "Uninstall"},
};

class InstallProgramTest : public ProcedureTest {
 protected:
  // Files of the user's own, in the destination folder before the install.
  void PlaceUserFiles() {
    MakeFolder(Destination());
    WriteBytes(Dest("my notes.txt"), "notes of the user");
    SetFileAttributesA(Dest("my notes.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    WriteBytes(Dest("photo.jpg"), "a picture");
    SetFileAttributesA(Dest("photo.jpg").c_str(), FILE_ATTRIBUTE_HIDDEN);
  }
  void ExpectUserFilesKept() {
    EXPECT_EQ(ReadBytes(Dest("my notes.txt")), "notes of the user");
    EXPECT_EQ(ReadBytes(Dest("photo.jpg")), "a picture");
  }
  void ExpectNoShortcutsSettingsOrSetupFiles() {
    EXPECT_EQ(FilesUnder(GroupDir), std::set<std::string>{});
    EXPECT_FALSE(package::FileExists(Dest("vur2.ini")));
    EXPECT_FALSE(package::FileExists(Dest(kManifestName)));
    for (const char* name : kSetupFiles) EXPECT_FALSE(package::FileExists(Dest(name))) << name;
  }
};

TEST_F(InstallProgramTest, CompleteInstallPlacesEveryFileAndEndsWithTheCompletionMessage) {
  PlaceUserFiles();
  RunInstall();

  // Product files under their final names, byte for byte; nothing left under
  // a working name.
  for (const InstalledFile& file : kInstalledProduct) {
    ASSERT_TRUE(package::FileExists(Dest(file.installedName))) << file.installedName;
    EXPECT_EQ(ReadBytes(Dest(file.installedName)), ReadBytes(ProductFile(file.productName)))
        << file.installedName;
  }
  for (const char* name : kSetupFiles)
    EXPECT_EQ(ReadBytes(Dest(name)), ReadBytes(ProgramDir() + name)) << name;
  std::set<std::string> expected = {"my notes.txt", "photo.jpg", "vur2.ini", kManifestName};
  for (const InstalledFile& file : kInstalledProduct) expected.insert(file.installedName);
  for (const char* name : kSetupFiles) expected.insert(name);
  EXPECT_EQ(FilesUnder(Destination()), expected);
  ExpectUserFilesKept();

  // Filters in the system folder, registered there.
  for (const auto* filter : {&filter_ids::kCvpro, &filter_ids::kCvpro2}) {
    const std::string installed = SystemDir + filter->fileName;
    EXPECT_EQ(ReadBytes(installed), ReadBytes(ProductFile(filter->fileName)));
    EXPECT_EQ(package::FullPath(RegisteredServer(filter->classId)), package::FullPath(installed))
        << filter->fileName;
  }

  // Seven shortcuts in the program group.
  std::set<std::string> links;
  for (const ShortcutRow& row : kShortcuts) {
    links.insert(std::string(row.caption) + ".LNK");
    const LinkInfo link = ReadLink(GroupDir + row.caption + ".LNK");
    ASSERT_TRUE(link.loaded) << row.caption;
    EXPECT_EQ(link.path, Dest(row.file));
    EXPECT_EQ(link.description, row.caption);
    EXPECT_EQ(link.arguments, "");
    EXPECT_EQ(link.workingDirectory, Destination() + "\\");
    EXPECT_EQ(link.iconPath, Dest(row.file));
    EXPECT_EQ(link.iconIndex, 0);
  }
  EXPECT_EQ(FilesUnder(GroupDir), links);

  // The settings file: fourteen entries in order.
  const std::vector<std::string> settings = FreshSettingsLines(Destination());
  EXPECT_EQ(ReadLines(Dest("vur2.ini")), settings);

  // The log names what this run placed, closed, and not the user's files;
  // the system folder's libraries and the shortcuts are in it too.
  InstallLog log(InstallFolders());
  log.Load();
  std::set<std::string> listed;
  std::set<std::string> listedLinks;
  std::set<std::string> listedLibraries;
  for (const LogRecord& record : log.records()) {
    EXPECT_TRUE(record.closed) << record.name;
    EXPECT_EQ(record.aside, "") << record.name;
    if (record.change == LogChange::kFolderCreated || record.change == LogChange::kProgramsEntry) continue;
    if (record.place == LogPlace::kInstallFolder) listed.insert(record.name);
    if (record.place == LogPlace::kProgramGroup) listedLinks.insert(record.name);
    if (record.place == LogPlace::kSystemFolder) listedLibraries.insert(record.name);
  }
  std::set<std::string> placed = expected;
  placed.erase("my notes.txt");
  placed.erase("photo.jpg");
  placed.erase(kManifestName);
  EXPECT_EQ(listed, placed);
  EXPECT_EQ(listedLinks, links);
  EXPECT_EQ(listedLibraries, (std::set<std::string>{"cvpro.ax", "cvpro2.ax"}));

  // One box, the completion message, with the bar full; the run is
  // completed (the window closes) and its scratch folder is gone.
  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
  EXPECT_EQ(ending.kind, EndingKind::kCompleted);
  EXPECT_EQ(ProgressPosition(), 16);
  EXPECT_EQ(ProgressMax(), 16);
  EXPECT_EQ(std::count(report.events.begin(), report.events.end(), "failure ending"), 0);
  EXPECT_EQ(EntriesIn(TempDir), std::set<std::string>{});
}

TEST_F(InstallProgramTest, ReinstallReplacesTheEarlierProgramsAndKeepsOtherSettings) {
  MakeFolder(Destination());
  WriteBytes(Dest("vur2.exe"), "earlier player");
  WriteBytes(Dest("vur2.ini"),
             "[Options]\r\nFont name=Courier\r\nLast file=intro.avi\r\n[Window]\r\nLeft=10\r\n");
  WriteBytes(SystemDir + "cvpro.ax", "earlier filter");
  RunInstall();

  // No log names the earlier files (an install that kept none): the user is
  // asked first.
  EXPECT_EQ(boxes, (std::vector<Box>{QuestionBox(ReplaceQuestion(Destination(), {"vur2.exe", "vur2.ini"})),
                                     InformationBox(VUR2_COMPLETION_MESSAGE)}));
  EXPECT_EQ(ReadBytes(Dest("vur2.exe")), ReadBytes(ProductFile("vur2t.exe")));
  EXPECT_EQ(ReadBytes(SystemDir + "cvpro.ax"), ReadBytes(ProductFile("cvpro.ax")));
  const std::vector<std::string> lines = ReadLines(Dest("vur2.ini"));
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1], "Font name=Arial");  // replaced in place
  EXPECT_EQ(lines[2], "Last file=intro.avi");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Left=10"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Transparent=1"), lines.end());
}

// --- A payload item that fails ---------------------------------------------------

struct ItemFailureCase {
  int item;  // 1-based, install order
  Damage damage;
};

void PrintTo(const ItemFailureCase& c, std::ostream* out) {
  *out << "item " << c.item << (c.damage == Damage::OmitEntry ? " missing" : " damaged");
}

class ItemFailureTest : public InstallProgramTest, public ::testing::WithParamInterface<ItemFailureCase> {};

TEST_P(ItemFailureTest, StopsAtTheItemAndLeavesTheMachineAsItWas) {
  const ItemFailureCase c = GetParam();
  const std::string package = root() + "damaged.ilb";
  MakeDamagedPackage(package, c.item, c.damage);
  UsePackage(package);
  PlaceUserFiles();
  // What an earlier install left: its player here, its filter in the system folder.
  WriteBytes(Dest("vur2.exe"), "earlier player");
  WriteBytes(SystemDir + "cvpro.ax", "earlier filter");
  RunInstall();

  // The earlier player is no logged install's: the user is asked first.
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.front(), QuestionBox(ReplaceQuestion(Destination(), {"vur2.exe"})));
  boxes.erase(boxes.begin());
  // The item's own box, then the install-failure message.
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes.back(), ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE));
  if (c.damage == Damage::CorruptEntry) {
    EXPECT_EQ(boxes, (std::vector<Box>{ErrorBox(VUR2_ITEM_FAILURE_MESSAGE),
                                       ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  } else {
    EXPECT_EQ(boxes[boxes.size() - 2], ErrorBox("INTERNAL ERROR E01"));
  }
  EXPECT_EQ(ProgressPosition(), c.item);
  EXPECT_EQ(ProgressMax(), 16);
  ExpectStoppedOnCopyingPage();
  ExpectNoShortcutsSettingsOrSetupFiles();

  // Everything as before the run: the user's files and the earlier player in
  // the destination, the earlier filter alone in the system folder and never
  // loaded, no program group, no scratch folder.
  EXPECT_EQ(FilesUnder(Destination()), (std::set<std::string>{"my notes.txt", "photo.jpg", "vur2.exe"}));
  EXPECT_EQ(EntriesIn(Destination()), (std::set<std::string>{"my notes.txt", "photo.jpg", "vur2.exe"}));
  ExpectUserFilesKept();
  EXPECT_EQ(ReadBytes(Dest("vur2.exe")), "earlier player");
  EXPECT_EQ(EntriesIn(SystemDir), std::set<std::string>{"cvpro.ax"});
  EXPECT_EQ(ReadBytes(SystemDir + "cvpro.ax"), "earlier filter");
  EXPECT_EQ(RegisteredServer(filter_ids::kCvpro.classId), "");
  EXPECT_EQ(RegisteredServer(filter_ids::kCvpro2.classId), "");
  EXPECT_FALSE(package::FolderExists(GroupDir));
  EXPECT_EQ(EntriesIn(TempDir), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Items, ItemFailureTest,
    ::testing::Values(ItemFailureCase{1, Damage::CorruptEntry}, ItemFailureCase{5, Damage::CorruptEntry},
                      ItemFailureCase{9, Damage::CorruptEntry}, ItemFailureCase{12, Damage::CorruptEntry},
                      ItemFailureCase{13, Damage::CorruptEntry}, ItemFailureCase{1, Damage::OmitEntry},
                      ItemFailureCase{13, Damage::OmitEntry}),
    [](const ::testing::TestParamInfo<ItemFailureCase>& info) {
      return "Item" + std::to_string(info.param.item) +
             (info.param.damage == Damage::OmitEntry ? "Missing" : "Damaged");
    });

// --- The machine as it was before a failed run -------------------------------------

// Everything an install can touch: the destination, the system folder, the
// program group, the filters' classes and the programs entry.
struct MachineState {
  std::map<std::string, std::string> destination, system, group;
  std::string cvpro, cvpro2;
  bool groupExists = false;
  std::optional<ProgramsEntry> entry;
  bool operator==(const MachineState&) const = default;
};

void PrintTo(const MachineState& state, std::ostream* out) {
  *out << "destination:";
  for (const auto& [name, bytes] : state.destination) *out << " " << name << "(" << bytes.size() << ")";
  *out << " system:";
  for (const auto& [name, bytes] : state.system) *out << " " << name << "(" << bytes.size() << ")";
  *out << " group:";
  for (const auto& [name, bytes] : state.group) *out << " " << name;
  *out << " cvpro=" << state.cvpro << " cvpro2=" << state.cvpro2 << " entry=" << state.entry.has_value();
}

class MachineTest : public InstallProgramTest {
 protected:
  MachineState State() const {
    return {Snapshot(Destination()),
            Snapshot(SystemDir),
            Snapshot(GroupDir),
            RegisteredServer(filter_ids::kCvpro.classId),
            RegisteredServer(filter_ids::kCvpro2.classId),
            package::FolderExists(GroupDir),
            ReadProgramsEntry()};
  }
  void InstallComplete() {
    RunInstall();
    ASSERT_EQ(boxes, std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
  }
  void UseDamagedPackage(int item, Damage damage) {
    const std::string package = root() + "damaged.ilb";
    MakeDamagedPackage(package, item, damage);
    UsePackage(package);
  }
};

struct FailedRunCase {
  const char* name;
  int item;
  Damage damage;
  bool earlierInstall;
};

class FailedRunTest : public MachineTest, public ::testing::WithParamInterface<FailedRunCase> {};

TEST_P(FailedRunTest, LeavesTheMachineAsItWasAndNeverLoadsAFailedFilter) {
  const FailedRunCase c = GetParam();
  PlaceUserFiles();
  if (c.earlierInstall) InstallComplete();
  const MachineState before = State();
  UseDamagedPackage(c.item, c.damage);
  RunInstall();

  EXPECT_EQ(boxes,
            (std::vector<Box>{ErrorBox(VUR2_ITEM_FAILURE_MESSAGE), ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  EXPECT_EQ(State(), before);
  ExpectUserFilesKept();
  EXPECT_EQ(EntriesIn(TempDir), std::set<std::string>{});
  if (c.earlierInstall) {
    // The earlier filters are registered again, from the system folder.
    EXPECT_EQ(package::FullPath(RegisteredServer(filter_ids::kCvpro.classId)),
              package::FullPath(SystemDir + "cvpro.ax"));
  } else {
    EXPECT_FALSE(package::FolderExists(GroupDir));
    EXPECT_EQ(EntriesIn(SystemDir), std::set<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FailedRunTest,
    ::testing::Values(FailedRunCase{"FirstInstallItem13", 13, Damage::CorruptEntry, false},
                      FailedRunCase{"FirstInstallFirstFilterWrongDigest", 11, Damage::WrongDigest, false},
                      FailedRunCase{"FirstInstallSecondFilterWrongDigest", 12, Damage::WrongDigest, false},
                      FailedRunCase{"FirstInstallEditorWrongDigest", 5, Damage::WrongDigest, false},
                      FailedRunCase{"ReinstallItem1", 1, Damage::CorruptEntry, true},
                      FailedRunCase{"ReinstallItem9", 9, Damage::CorruptEntry, true},
                      FailedRunCase{"ReinstallItem12", 12, Damage::CorruptEntry, true},
                      FailedRunCase{"ReinstallSecondFilterWrongDigest", 12, Damage::WrongDigest, true}),
    [](const ::testing::TestParamInfo<FailedRunCase>& info) { return std::string(info.param.name); });

TEST_F(MachineTest, ReinstallWithTheSettingsFileHeldOpenLeavesTheEarlierInstallWhole) {
  InstallComplete();
  const MachineState before = State();
  {
    const LockedFile lock(Dest("vur2.ini"));
    RunInstall();
  }
  EXPECT_EQ(boxes, (std::vector<Box>{PlainBox("Unable to write to " + Dest("vur2.ini")),
                                     ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  EXPECT_EQ(State(), before);
  // Still uninstallable: its log lists every file of the earlier install.
  InstallLog log(InstallFolders());
  log.Load();
  EXPECT_FALSE(log.HasOpenRecords());
  EXPECT_GE(log.records().size(), 25u);
}

// A small file system of its own under the test folder, which an install
// fills up. Mounted from the Linux side (the tests run as the superuser).
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& folder) : folder_(folder) {
    MakeFolder(folder);
    unixFolder_ = UnixPathOf(folder);
    const ULONGLONG before = Total();
    RunLinuxProgram("mount -t tmpfs -o size=16m tmpfs \"" + unixFolder_ + "\"");
    mounted_ = WaitFor([&] { return Total() != before; });
  }
  ~SmallDisk() {
    if (!mounted_) return;
    RunLinuxProgram("umount -l \"" + unixFolder_ + "\"");
    const ULONGLONG total = Total();
    WaitFor([&] { return Total() != total; });
  }
  bool mounted() const { return mounted_; }
  // Shrinks the file system to what it holds now and `spareKiB` more.
  bool LeaveSpare(ULONGLONG spareKiB) {
    const ULONGLONG usedKiB = (Total() - Free()) / 1024;
    const ULONGLONG total = Total();
    RunLinuxProgram("mount -o remount,size=" + std::to_string(usedKiB + spareKiB) + "k \"" + unixFolder_ +
                    "\"");
    return WaitFor([&] { return Total() != total; });
  }

 private:
  ULONGLONG Total() const {
    ULARGE_INTEGER available{}, total{}, free{};
    GetDiskFreeSpaceExA(folder_.c_str(), &available, &total, &free);
    return total.QuadPart;
  }
  ULONGLONG Free() const {
    ULARGE_INTEGER available{}, total{}, free{};
    GetDiskFreeSpaceExA(folder_.c_str(), &available, &total, &free);
    return free.QuadPart;
  }
  template <typename Check>
  static bool WaitFor(Check check) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (check()) return true;
      Sleep(50);
    }
    return false;
  }
  std::string folder_;
  std::string unixFolder_;
  bool mounted_ = false;
};

TEST_F(MachineTest, ReinstallThatRunsOutOfDiskSpaceLeavesTheEarlierInstallWholeAndUninstallable) {
  SmallDisk disk(root() + "small");
  ASSERT_TRUE(disk.mounted());
  SetDestination(root() + "small\\Cantavia Player II");
  InstallComplete();
  const auto before = Snapshot(root() + "small\\Cantavia Player II");
  const MachineState machineBefore = State();
  // Room for a few items of the re-install beside the earlier install.
  ASSERT_TRUE(disk.LeaveSpare(200));
  RunInstall();

  // The write that found the disk full is reported, then the failure. The
  // setup files are copied while the items unpack: which write finds the
  // disk full first (an item's, the log's or a copy's) is a race.
  ASSERT_EQ(boxes.size(), 2u);
  const std::string& told = boxes[0].text;
  EXPECT_TRUE(told.find("Cannot write the file") != std::string::npos ||
              told.find(std::string("Unable to write to ") + root() + "small\\Cantavia Player II\\" +
                        kManifestName) != std::string::npos ||
              told.find("Can't write file ") != std::string::npos)
      << told;
  EXPECT_EQ(boxes.back(), ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE));
  EXPECT_LT(ProgressPosition(), 16);
  EXPECT_EQ(Snapshot(root() + "small\\Cantavia Player II"), before);
  EXPECT_EQ(Snapshot(SystemDir), machineBefore.system);
  EXPECT_EQ(Snapshot(GroupDir), machineBefore.group);
  InstallLog log(InstallFolders(root() + "small\\Cantavia Player II", ""));
  log.Load();
  EXPECT_FALSE(log.HasOpenRecords());
  EXPECT_GE(log.records().size(), 25u);
}

TEST_F(MachineTest, ReinstallWhileThePlayerRunsLeavesTheEarlierInstallWhole) {
  InstallComplete();
  const MachineState before = State();
  {
    // The running player holds its file.
    const LockedFile player(Dest("vur2.exe"));
    RunInstall();
  }
  EXPECT_EQ(boxes, (std::vector<Box>{ErrorBox("Can't write file " + Dest("vur2.exe") +
                                              ": it is in use by another program."),
                                     ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  EXPECT_EQ(State(), before);
}

// --- Links and names this run did not make ------------------------------------------

struct LinkedNameCase {
  const char* name;
  const char* linkedName;  // in the destination, a second name of a file elsewhere
};

class LinkedNameTest : public MachineTest, public ::testing::WithParamInterface<LinkedNameCase> {};

TEST_P(LinkedNameTest, AFileElsewhereIsNeverWrittenThrough) {
  MakeFolder(Destination());
  const std::string elsewhere = root() + "elsewhere.txt";
  WriteBytes(elsewhere, "a file of the system");
  // Wine follows a Linux link to a file unseen; a hard link is the link it
  // shows.
  ASSERT_TRUE(CreateHardLinkA(Dest(GetParam().linkedName).c_str(), elsewhere.c_str(), nullptr));
  RunInstall();

  // Told as a file that cannot be written, not as a damaged item.
  EXPECT_EQ(boxes, (std::vector<Box>{ErrorBox("Can't write file " + Dest(GetParam().linkedName) +
                                              ": it has further names (hard links)."),
                                     ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  EXPECT_EQ(ReadBytes(elsewhere), "a file of the system");
  EXPECT_EQ(ReadBytes(Dest(GetParam().linkedName)), "a file of the system");
  EXPECT_EQ(FilesUnder(Destination()), std::set<std::string>{GetParam().linkedName});
}

INSTANTIATE_TEST_SUITE_P(Names, LinkedNameTest,
                         ::testing::Values(LinkedNameCase{"WorkingFile", "xxx.tmp"},
                                           LinkedNameCase{"TargetFile", "license.txt"}),
                         [](const ::testing::TestParamInfo<LinkedNameCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(MachineTest, ALinkedManualFolderIsNotWrittenThrough) {
  MakeFolder(Destination());
  const std::string elsewhere = root() + "Elsewhere";
  MakeFolder(elsewhere);
  WriteBytes(elsewhere + "\\vur2.html", "not the product's");
  ASSERT_TRUE(MakeSymbolicLink(Dest("manual"), elsewhere));
  RunInstall();
  EXPECT_EQ(boxes, (std::vector<Box>{ErrorBox("Can't write file " + Dest("manual\\vur2.html") +
                                              ": a link stands at its name or on the way to it."),
                                     ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  EXPECT_EQ(ProgressPosition(), 9);
  EXPECT_EQ(Snapshot(elsewhere), (std::map<std::string, std::string>{{"vur2.html", "not the product's"}}));
  RemoveSymbolicLink(Dest("manual"));
}

// --- The scratch folder -------------------------------------------------------------------

class ScratchFolderTest : public MachineTest, public ::testing::WithParamInterface<OldScratch> {};

TEST_P(ScratchFolderTest, AnExistingCvpinstIsLeftAsItWasByTheInstall) {
  const OldScratchFolder old(GetParam(), root(), TempDir);
  RunInstall();
  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
  old.ExpectLeftAsItWas();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScratchFolderTest, ::testing::Values(OldScratch::Link, OldScratch::Folder),
                         OldScratchFolder::NameOf);

// --- Another setup running ----------------------------------------------------------------

TEST_F(MachineTest, AnotherSetupRunningStopsTheInstallWithNothingTouched) {
  PlaceUserFiles();
  const MachineState before = State();
  // The other setup program holds the lock from its own thread.
  std::atomic<bool> held{false}, release{false};
  std::thread other([&] {
    SetupLock lock;
    held = lock.Held();
    while (!release) Sleep(10);
  });
  while (!held) Sleep(10);
  RunInstall();
  release = true;
  other.join();

  // Told once; nothing was touched, so nothing is said to have been removed.
  EXPECT_EQ(boxes, std::vector<Box>{ErrorBox(kAnotherSetupRunning)});
  ExpectStoppedOnCopyingPage();
  EXPECT_EQ(State(), before);
}

// --- A run that was killed ------------------------------------------------------------------

TEST_F(MachineTest, WhatAKilledRunLeftIsUndoneByTheNextInstall) {
  // A run killed while its player was being written: its log, written ahead,
  // names what it made.
  MakeFolder(Destination());
  const std::string scratch = "cvpinst-0123456789abcdef01234567";
  {
    InstallLog killed(InstallFolders(TempDir));
    MakeFolder(TempDir + scratch);
    killed.Record({LogChange::kFolderCreated, LogPlace::kTemporaryFolder, scratch, ""});
    WriteBytes(TempDir + scratch + "\\vur2t.cry", "an extracted entry");
    killed.Record({LogChange::kFolderCreated, LogPlace::kProgramGroup, "", ""});
    MakeFolder(GroupDir);
    killed.Record({LogChange::kFileCreated, LogPlace::kInstallFolder, "xxx.tmp", ""});
    WriteBytes(Dest("xxx.tmp"), std::string(100000, 'x'));
    killed.Record({LogChange::kFileCreated, LogPlace::kInstallFolder, "license.txt", ""});
    WriteBytes(Dest("license.txt"), "license");
    killed.Record({LogChange::kLibraryPlaced, LogPlace::kSystemFolder, "cvpro2.ax", ""});
    WriteBytes(SystemDir + "cvpro2.ax", "half a filter");
    killed.Record({LogChange::kFolderCreated, LogPlace::kInstallFolder, "manual", ""});
    MakeFolder(Dest("manual"));
    killed.Record({LogChange::kFileCreated, LogPlace::kInstallFolder, "manual\\vur2.html", ""});
    WriteBytes(Dest("manual\\vur2.html"), "half a page");
  }
  const std::string package = root() + "damaged.ilb";
  MakeDamagedPackage(package, 13, Damage::CorruptEntry);

  // First a run that fails: it undoes the killed run too, and leaves nothing.
  UsePackage(package);
  RunInstall();
  EXPECT_EQ(FilesUnder(Destination()), std::set<std::string>{});
  EXPECT_EQ(EntriesIn(SystemDir), std::set<std::string>{});
  EXPECT_FALSE(package::FolderExists(GroupDir));
  EXPECT_EQ(EntriesIn(TempDir), std::set<std::string>{});

  // Then a complete one.
  UsePackage(StagedPackage());
  RunInstall();
  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
  EXPECT_EQ(ReadBytes(Dest("manual\\vur2.html")), ReadBytes(ProductFile("vur2.html")));
  EXPECT_FALSE(package::FileExists(Dest("xxx.tmp")));
  EXPECT_EQ(ReadBytes(SystemDir + "cvpro2.ax"), ReadBytes(ProductFile("cvpro2.ax")));
}

// --- A log that no install of the product saved ---------------------------------------------

// Planted in the chosen folder before a first install, looking like a killed
// run's log: open records of files of the Windows and the system folder, of
// the user's own file in the chosen folder, and of a programs entry whose
// "earlier" entry runs a command.
constexpr char kPlantedLog[] =
    "VUR2 install log\r\n"
    "*F\tW\twin.ini\t\r\n"
    "*F\tW\tsystem.ini\t\r\n"
    "*F\tS\tkernel32.dll\t\r\n"
    "*R\tS\tuser32.dll\tuser32.dll.~0badf00d\r\n"
    "*F\tI\tmy notes.txt\t\r\n"
    "*P\tI\t\tearlier\tCantavia Player II PRO\t1.0\tC:\\owned\tC:\\owned\\vur2.exe\t"
    "cmd.exe /c echo owned > C:\\owned.txt\t1\r\n";

struct PlantedLogCase {
  const char* name;
  int damagedItem;  // 0: the sample package
};

class PlantedLogTest : public MachineTest, public ::testing::WithParamInterface<PlantedLogCase> {};

TEST_P(PlantedLogTest, IsNotBelievedAndNothingOutsideTheProductChanges) {
  const bool damaged = GetParam().damagedItem != 0;
  PlaceUserFiles();
  WriteBytes(WindowsDir + "win.ini", "[windows]\r\n");
  WriteBytes(WindowsDir + "system.ini", "[boot]\r\n");
  WriteBytes(SystemDir + "kernel32.dll", "the system's");
  WriteBytes(SystemDir + "user32.dll", "the system's too");
  WriteBytes(SystemDir + "user32.dll.~0badf00d", "a file of the system's that looks set aside");
  const auto windows = Snapshot(WindowsDir);
  const auto system = Snapshot(SystemDir);
  WriteBytes(Dest(kManifestName), kPlantedLog);
  if (damaged) UseDamagedPackage(GetParam().damagedItem, Damage::CorruptEntry);
  RunInstall();

  const std::vector<Box> told =
      damaged ? std::vector<Box>{ErrorBox(VUR2_ITEM_FAILURE_MESSAGE), ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}
              : std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)};
  EXPECT_EQ(boxes, told);
  EXPECT_EQ(Snapshot(WindowsDir), windows);
  // The system folder as it was, with the product's filters when it
  // completed.
  auto systemAfter = Snapshot(SystemDir);
  for (const char* library : {"cvpro.ax", "cvpro2.ax"}) {
    EXPECT_EQ(systemAfter.count(library), damaged ? 0u : 1u) << library;
    systemAfter.erase(library);
  }
  EXPECT_EQ(systemAfter, system);
  ExpectUserFilesKept();
  // No programs entry but the install's own, when it completed.
  const std::optional<ProgramsEntry> entry = ReadProgramsEntry();
  EXPECT_EQ(entry.has_value(), !damaged);
  if (entry) {
    EXPECT_EQ(entry->uninstallString, "\"" + Dest("setup.exe") + "\"");
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, PlantedLogTest,
                         ::testing::Values(PlantedLogCase{"Complete", 0}, PlantedLogCase{"FailedItem13", 13}),
                         [](const ::testing::TestParamInfo<PlantedLogCase>& info) {
                           return std::string(info.param.name);
                         });

// --- Items of every location kind ------------------------------------------------------------

// license into the Windows folder (1), vur2i into the system folder (2),
// vur2 into the manual folder as the sample has it (3), release (4) and
// readme (255) into the destination folder.
const std::map<std::string, std::uint8_t> kEveryKind = {
    {"license", 1}, {"vur2i", 2}, {"vur2", 3}, {"release", 4}, {"readme", 255}};

class LocationKindTest : public MachineTest {
 protected:
  void UseEveryKind(int corruptItem = 0) {
    const std::string package = root() + "kinds.ilb";
    MakePackageWithKinds(package, kEveryKind, corruptItem);
    UsePackage(package);
  }
  // Files of the system's own in both system folders, one at a name that an
  // item takes.
  void PlaceSystemFiles() {
    WriteBytes(WindowsDir + "win.ini", "[windows]\r\n");
    WriteBytes(WindowsDir + "license.txt", "an earlier licence");
    WriteBytes(SystemDir + "vur2i.ico", "an earlier icon");
    WriteBytes(SystemDir + "kernel32.dll", "the system's");
  }
  void UninstallFromTheInstalledCopy() {
    EXPECT_TRUE(package::FileExists(Dest("vur2.ini"))) << "the uninstall is offered beside a settings file";
    RunUninstall();
  }
};

TEST_F(LocationKindTest, EachItemGoesWhereItsRecordSaysAndTheUninstallTakesOnlyTheLibrariesFromTheSystem) {
  UseEveryKind();
  PlaceSystemFiles();
  RunInstall();

  ASSERT_EQ(boxes, std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
  EXPECT_EQ(ReadBytes(WindowsDir + "license.txt"), ReadBytes(ProductFile("license.txt")));
  EXPECT_EQ(ReadBytes(SystemDir + "vur2i.ico"), ReadBytes(ProductFile("vur2i.ico")));
  EXPECT_EQ(ReadBytes(Dest("manual\\vur2.html")), ReadBytes(ProductFile("vur2.html")));
  EXPECT_EQ(ReadBytes(Dest("release.txt")), ReadBytes(ProductFile("release.txt")));
  EXPECT_EQ(ReadBytes(Dest("readme.txt")), ReadBytes(ProductFile("readme.txt")));
  EXPECT_FALSE(package::NameTaken(Dest("license.txt")));
  EXPECT_FALSE(package::NameTaken(Dest("vur2i.ico")));
  // The earlier files they replaced are gone with the run's end, nothing
  // else of the system folders is touched.
  EXPECT_EQ(EntriesIn(WindowsDir), (std::set<std::string>{"win.ini", "license.txt"}));
  EXPECT_EQ(EntriesIn(SystemDir),
            (std::set<std::string>{"vur2i.ico", "kernel32.dll", "cvpro.ax", "cvpro2.ax"}));

  UninstallFromTheInstalledCopy();
  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(" OK ")});
  EXPECT_EQ(EntriesIn(WindowsDir), (std::set<std::string>{"win.ini", "license.txt"}));
  EXPECT_EQ(EntriesIn(SystemDir), (std::set<std::string>{"vur2i.ico", "kernel32.dll"}));
  // The running setup program goes at the restart, set aside under a name
  // of its own.
  const std::set<std::string> left = FilesUnder(Destination());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.begin()->substr(0, 11), "setup.exe.~");
  ClearPendingRenames();
}

TEST_F(LocationKindTest, FailingAtItem13LeavesBothSystemFoldersAsBefore) {
  UseEveryKind(13);
  PlaceSystemFiles();
  const MachineState before = State();
  const auto windows = Snapshot(WindowsDir);
  RunInstall();

  EXPECT_EQ(boxes,
            (std::vector<Box>{ErrorBox(VUR2_ITEM_FAILURE_MESSAGE), ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  EXPECT_EQ(ProgressPosition(), 13);
  EXPECT_EQ(Snapshot(WindowsDir), windows);
  EXPECT_EQ(State(), before);
}

// The log's word reaches no name of the system folders but the filter
// libraries, also that of a killed run of the product's own: what such a run
// put there stays, and nothing there is deleted.
TEST_F(LocationKindTest, WhatAKilledRunPutIntoBothSystemFoldersIsNotTakenOnItsLogsWord) {
  PlaceSystemFiles();
  const auto windows = Snapshot(WindowsDir);
  const auto system = Snapshot(SystemDir);
  MakeFolder(Destination());
  {
    // A run killed after it had put an item into each system folder: a new
    // file in the Windows folder, an earlier one set aside in the system
    // folder.
    InstallLog killed(InstallFolders());
    killed.Record({LogChange::kFileCreated, LogPlace::kWindowsFolder, "cvp help.txt", ""});
    WriteBytes(WindowsDir + "cvp help.txt", "the killed run's");
    ASSERT_TRUE(killed.MakeWayFor(LogChange::kFileCreated, LogPlace::kSystemFolder, "vur2i.ico"));
    WriteBytes(SystemDir + "vur2i.ico", "the killed run's icon");
  }
  RunInstall();

  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
  auto expected = windows;
  expected["cvp help.txt"] = "the killed run's";
  EXPECT_EQ(Snapshot(WindowsDir), expected);
  const auto after = Snapshot(SystemDir);
  EXPECT_EQ(after.at("kernel32.dll"), system.at("kernel32.dll"));
  EXPECT_EQ(after.at("vur2i.ico"), "the killed run's icon");
  // The earlier icon is still there, under the name it was set aside under.
  EXPECT_EQ(std::count_if(after.begin(), after.end(),
                          [&](const auto& file) {
                            return file.first.rfind("vur2i.ico.~", 0) == 0 &&
                                   file.second == system.at("vur2i.ico");
                          }),
            1);
  for (const char* library : {"cvpro.ax", "cvpro2.ax"})
    EXPECT_EQ(after.at(library), ReadBytes(ProductFile(library))) << library;
}

// --- Links to files elsewhere, made from the Linux side ----------------------------------------

enum class Phase { kInstall, kFailedInstall, kUninstall };

struct LinkedFileCase {
  const char* name;  // in the destination folder
  Phase phase;
};

std::string PhaseName(Phase phase) {
  switch (phase) {
    case Phase::kInstall:
      return "Install";
    case Phase::kFailedInstall:
      return "FailedInstall";
    case Phase::kUninstall:
      return "Uninstall";
  }
  return "Unknown";
}

void PrintTo(const LinkedFileCase& c, std::ostream* out) { *out << PhaseName(c.phase) << " " << c.name; }

class LinkedFileTest : public LocationKindTest, public ::testing::WithParamInterface<LinkedFileCase> {
 protected:
  void TearDown() override {
    // The link goes as a name: removing the folder would reach through it.
    RemoveSymbolicLink(Dest(GetParam().name));
    LocationKindTest::TearDown();
  }
};

TEST_P(LinkedFileTest, TheFileElsewhereIsNeitherChangedNorRemoved) {
  const LinkedFileCase c = GetParam();
  const std::string elsewhere = root() + "elsewhere.txt";
  WriteBytes(elsewhere, "a file of the system");
  if (c.phase == Phase::kUninstall) {
    RunInstall();
    ASSERT_EQ(boxes, std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
    ClearPendingRenames();
  } else {
    MakeFolder(Destination());
  }
  DeleteFileA(Dest(c.name).c_str());
  ASSERT_TRUE(MakeSymbolicLink(Dest(c.name), elsewhere));
  if (c.phase == Phase::kFailedInstall) UseEveryKind(13);
  if (c.phase == Phase::kUninstall)
    UninstallFromTheInstalledCopy();
  else
    RunInstall();

  EXPECT_EQ(ReadBytes(elsewhere), "a file of the system");
  EXPECT_EQ(ReadBytes(Dest(c.name)), "a file of the system");
  ASSERT_FALSE(boxes.empty());
  if (c.phase != Phase::kUninstall) {
    EXPECT_EQ(boxes.back(), ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE));
  }
  // Not even marked for removal at the restart.
  for (const std::string& marked : MarkedForRestart()) EXPECT_FALSE(package::SamePlace(marked, Dest(c.name)));
  ClearPendingRenames();
}

INSTANTIATE_TEST_SUITE_P(
    Names, LinkedFileTest,
    ::testing::Values(
        LinkedFileCase{"vur2.exe", Phase::kInstall}, LinkedFileCase{"vur2.ini", Phase::kInstall},
        LinkedFileCase{"xxx.tmp", Phase::kInstall}, LinkedFileCase{"vur2.lst", Phase::kInstall},
        LinkedFileCase{"UnzDll.dll", Phase::kInstall}, LinkedFileCase{"vur2.exe", Phase::kFailedInstall},
        LinkedFileCase{"vur2.ini", Phase::kFailedInstall}, LinkedFileCase{"xxx.tmp", Phase::kFailedInstall},
        LinkedFileCase{"vur2.lst", Phase::kFailedInstall},
        LinkedFileCase{"UnzDll.dll", Phase::kFailedInstall}, LinkedFileCase{"vur2.exe", Phase::kUninstall},
        LinkedFileCase{"vur2.ini", Phase::kUninstall}, LinkedFileCase{"xxx.tmp", Phase::kUninstall},
        LinkedFileCase{"vur2.lst", Phase::kUninstall}, LinkedFileCase{"UnzDll.dll", Phase::kUninstall}),
    [](const ::testing::TestParamInfo<LinkedFileCase>& info) {
      std::string name = info.param.name;
      std::erase(name, '.');
      return PhaseName(info.param.phase) + "With" + name;
    });

// --- A filter library swapped after its item passed ---------------------------------------------

TEST_F(MachineTest, AFilterSwappedAfterItsItemPassedIsNeverLoaded) {
  // Another library that tells when it is loaded.
  const std::string other = ProgramDir() + "probe\\cvprobe.dll";
  SetEnvironmentVariableA("VUR2_PROBE_LOADED_FROM", nullptr);
  // Another program tries to put its own library at the name of the filter
  // that passed, each way it can: over it, in its place once it is deleted,
  // or once it is moved away.
  const auto trySwap = [&] {
    CopyFileA(other.c_str(), Dest("cvpro.ax").c_str(), FALSE) ||
        (DeleteFileA(Dest("cvpro.ax").c_str()) && CopyFileA(other.c_str(), Dest("cvpro.ax").c_str(), TRUE)) ||
        (MoveFileA(Dest("cvpro.ax").c_str(), Dest("moved.ax").c_str()) &&
         CopyFileA(other.c_str(), Dest("cvpro.ax").c_str(), TRUE));
  };
  const auto filterWaits = [&] {
    return package::FileExists(Dest("cvpro.ax")) && !package::FileExists(SystemDir + "cvpro.ax");
  };
  // While the items after it unpack: at the start of each, while the run
  // waits (the filter, item 11, waits in the destination then), and all
  // along from a thread of its own, whatever the run is doing meanwhile.
  int triedWhileWaiting = 0;
  report.onStep = [&](int step) {
    if (step <= 11 || step > 13) return;
    if (filterWaits()) ++triedWhileWaiting;
    trySwap();
  };
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop)
      if (filterWaits()) trySwap();
  });
  RunInstall();
  stop = true;
  swapper.join();
  report.onStep = nullptr;

  // Judged by what came of it, whichever attempt went through: the filter
  // that was loaded and registered is the product's, the other library was
  // never loaded, and the run completed.
  EXPECT_EQ(triedWhileWaiting, 2);
  char loadedFrom[MAX_PATH] = {};
  EXPECT_EQ(GetEnvironmentVariableA("VUR2_PROBE_LOADED_FROM", loadedFrom, sizeof loadedFrom), 0u)
      << loadedFrom;
  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
  for (const auto* filter : {&filter_ids::kCvpro, &filter_ids::kCvpro2}) {
    EXPECT_EQ(ReadBytes(SystemDir + filter->fileName), ReadBytes(ProductFile(filter->fileName)));
    EXPECT_EQ(package::FullPath(RegisteredServer(filter->classId)),
              package::FullPath(SystemDir + filter->fileName));
  }
}

// --- The system's list of pending removals ------------------------------------------------------

// An entry of the list: a path in the system's native form, and where it goes
// ("" for a removal).
struct ListEntry {
  std::wstring path, target;
  bool ours;  // a removal of a name of the product: a complete run takes it out
};

std::wstring Native(const std::string& path) { return L"\\??\\" + WideOf(path); }

// The list as the system keeps it: each text ends in a zero, and so does the
// list.
std::wstring ListOf(const std::vector<ListEntry>& entries) {
  std::wstring list;
  for (const ListEntry& entry : entries) list += entry.path + L'\0' + entry.target + L'\0';
  return list + L'\0';
}

std::string SystemWow64Folder() {
  char folder[MAX_PATH] = {};
  const UINT length = GetSystemWow64DirectoryA(folder, MAX_PATH);
  EXPECT_GT(length, 0u);
  return std::string(folder, length);
}

// What an earlier uninstall and other programs left to the restart, when the
// install goes into `install`: the other programs' entries beside the
// install folder (in it, when it is the folder that holds them), in it under
// names that are not the product's, in wide characters the ANSI code page
// lacks, and renames.
std::vector<ListEntry> LeftToTheRestart(const std::string& install, const std::string& root,
                                        const std::string& systemDir) {
  const std::wstring in = Native(install);
  const std::wstring other = Native(root + "Other Program");
  return {
      {other + L"\\app.dll", L"", false},
      {in + L"\\vur2.exe", L"", true},
      {L"\\??\\C:\\Программы\\Other\\app.dll", L"", false},
      {in + L"\\VUR2.HLP", L"", true},
      {in + L"\\readme.txt.bak", L"", false},
      {Native(root) + L"\U0001F3B5 Music\\song.tmp", L"", false},
      {in + L"\\manual\\vur2.html", L"", true},
      {in + L"\\manual\\notes.html", L"", false},
      {in + L"\\manual", L"", true},
      {L"\\??\\C:\\プログラム\\設定.ini", L"", false},
      {in + L"\\Заметки.txt", L"", false},
      // Full-width letters, which a best fit into the code page would
      // spell as the player's name.
      {in + L"\\ｖｕｒ２.exe", L"", false},
      // Set aside by the earlier uninstall: it still goes.
      {in + L"\\setup.exe.~0123abcd", L"", false},
      {in + L"\\Other\\vur2.exe", L"", false},
      // Renames stay, whatever they name.
      {in + L"\\vur2.ini", other + L"\\moved.ini", false},
      {other + L"\\new.dll", L"!" + other + L"\\app.dll", false},
      {in + L"\\setup.exe", L"", true},
      {Native(systemDir) + L"cvpro.ax", L"", true},
      // The system folder as a 32-bit program's is redirected.
      {Native(SystemWow64Folder()) + L"\\CVPRO2.AX", L"", true},
      {Native(root) + L"Заметки\\cvpro.ax", L"", false},
      {other, L"", false},
      {in, L"", true},
  };
}

enum class RunOf { kComplete, kFailedItem, kFailedFile, kRefusedFolder, kRefusedPackage, kRefusedLock };

struct RestartListCase {
  const char* name;
  RunOf run;
  // Into the folder that holds the other programs' folders, as the drive
  // root or the Program Files folder does.
  bool broad;
};

void PrintTo(const RestartListCase& c, std::ostream* out) { *out << c.name; }

class RestartListTest : public MachineTest, public ::testing::WithParamInterface<RestartListCase> {
 protected:
  void TearDown() override {
    ClearPendingRenames();
    MachineTest::TearDown();
  }
  // Runs the install as the case says, with the run's last box.
  Box RunCase(const RestartListCase& c, const std::string& install) {
    SetDestination(install);
    switch (c.run) {
      case RunOf::kComplete:
        RunInstall();
        return InformationBox(VUR2_COMPLETION_MESSAGE);
      case RunOf::kFailedItem:
        UseDamagedPackage(13, Damage::CorruptEntry);
        RunInstall();
        return ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE);
      case RunOf::kFailedFile:
        // A folder at the package copy's name: the run fails at its last
        // files.
        MakeFolder(install);
        MakeFolder(install + "\\cvpinst.ilb");
        RunInstall();
        return ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE);
      case RunOf::kRefusedFolder:
        RunInstall();
        return ErrorBox("Can't create directory!");
      case RunOf::kRefusedPackage:
        MakeEmptyPackage(root() + "empty.ilb");
        UsePackage(root() + "empty.ilb");
        RunInstall();
        return ErrorBox("INTERNAL ERROR E03");
      case RunOf::kRefusedLock:
        break;
    }
    std::atomic<bool> held{false}, release{false};
    std::thread other([&] {
      SetupLock lock;
      held = lock.Held();
      while (!release) Sleep(10);
    });
    while (!held) Sleep(10);
    RunInstall();
    release = true;
    other.join();
    return ErrorBox(kAnotherSetupRunning);
  }
};

TEST_P(RestartListTest, OnlyACompleteRunTakesOutTheRemovalsOfTheProductsNames) {
  const RestartListCase c = GetParam();
  std::string install = c.broad ? package::WithoutTrailingSeparators(root()) : Destination();
  if (c.run == RunOf::kRefusedFolder) install = root() + "missing\\Cantavia Player II";
  const std::vector<ListEntry> entries = LeftToTheRestart(install, root(), SystemDir);
  SetPendingRenamesWide(ListOf(entries));
  ASSERT_EQ(PendingRenamesWide(), ListOf(entries));

  const Box last = RunCase(c, install);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), last);

  // Every other entry byte for byte and in its order; the product's too,
  // unless the run completed.
  std::vector<ListEntry> expected;
  for (const ListEntry& entry : entries)
    if (!(entry.ours && c.run == RunOf::kComplete)) expected.push_back(entry);
  EXPECT_EQ(PendingRenamesWide(), ListOf(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RestartListTest,
    ::testing::Values(RestartListCase{"Complete", RunOf::kComplete, false},
                      RestartListCase{"CompleteIntoTheFolderOfOtherPrograms", RunOf::kComplete, true},
                      RestartListCase{"FailedItem", RunOf::kFailedItem, false},
                      RestartListCase{"FailedItemInTheFolderOfOtherPrograms", RunOf::kFailedItem, true},
                      RestartListCase{"FailedFile", RunOf::kFailedFile, false},
                      RestartListCase{"RefusedFolder", RunOf::kRefusedFolder, false},
                      RestartListCase{"RefusedPackage", RunOf::kRefusedPackage, false},
                      RestartListCase{"RefusedPackageInTheFolderOfOtherPrograms", RunOf::kRefusedPackage,
                                      true},
                      RestartListCase{"RefusedLock", RunOf::kRefusedLock, false}),
    [](const ::testing::TestParamInfo<RestartListCase>& info) { return std::string(info.param.name); });

TEST_F(MachineTest, ACompleteRunLeavesNoListWhenOnlyTheProductsRemovalsWereInIt) {
  ClearPendingRenames();
  std::vector<ListEntry> entries;
  for (const ListEntry& entry : LeftToTheRestart(Destination(), root(), SystemDir))
    if (entry.ours) entries.push_back(entry);
  SetPendingRenamesWide(ListOf(entries));
  InstallComplete();
  EXPECT_EQ(PendingRenamesWide(), L"");
  ClearPendingRenames();
}

// --- A working file left by an earlier setup ---------------------------------------------------

TEST_F(InstallProgramTest, AStrayWorkingFileIsSetAsideAndTheInstallCompletes) {
  MakeFolder(Destination());
  WriteBytes(Dest("xxx.tmp"), "left by a setup that was stopped");
  RunInstall();
  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
  EXPECT_EQ(ReadBytes(Dest("vur2.exe")), ReadBytes(ProductFile("vur2t.exe")));
  // Not this run's: it is back at its name, as it was.
  EXPECT_EQ(ReadBytes(Dest("xxx.tmp")), "left by a setup that was stopped");
}

// --- The failure ending as the user sees it -----------------------------------------------------

TEST_F(InstallProgramTest, TheFailureEndingIsReportedWithTheProgressHiddenBeforeTheFailureBox) {
  const std::string package = root() + "damaged.ilb";
  MakeDamagedPackage(package, 5, Damage::CorruptEntry);
  UsePackage(package);
  RunInstall();

  // The window takes its failure ending as it is reported; the failure box
  // comes with the ending, once the run has returned.
  EXPECT_EQ(report.events, (std::vector<std::string>{"hide progress", "progress 16",
                                                     std::string("error: ") + VUR2_ITEM_FAILURE_MESSAGE,
                                                     "hide progress", "failure ending"}));
  EXPECT_EQ(ending.kind, EndingKind::kFailed);
  EXPECT_EQ(boxes,
            (std::vector<Box>{ErrorBox(VUR2_ITEM_FAILURE_MESSAGE), ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  EXPECT_EQ(ProgressPosition(), 5);
}

// --- Destinations typed in short --------------------------------------------------------------

TEST_F(MachineTest, ARelativeDestinationIsAFolderThatCannotBeMade) {
  // Shown on the ready page as typed; it would land wherever the program
  // happens to run, often a downloads folder.
  SetCurrentDirectoryA(root().c_str());
  SetDestination("Cantavia Player II");
  const MachineState before = State();
  RunInstall();
  SetCurrentDirectoryA(ProgramDir().c_str());

  EXPECT_EQ(boxes, std::vector<Box>{ErrorBox("Can't create directory!")});
  ExpectStoppedOnCopyingPage();
  EXPECT_FALSE(package::FolderExists(Destination()));
  EXPECT_EQ(State(), before);
}

// --- Early exits -----------------------------------------------------------------

TEST_F(InstallProgramTest, ScratchFolderThatCannotBeCreatedStopsBeforeAnything) {
  WriteBytes(root() + "not a folder", "");
  TempDir = root() + "not a folder\\cvpinst\\";
  RunInstall();

  EXPECT_EQ(boxes, std::vector<Box>{ErrorBox("Can't create temp directory!")});
  EXPECT_FALSE(package::FolderExists(Destination()));
  EXPECT_FALSE(package::FolderExists(GroupDir));
  ExpectStoppedOnCopyingPage();
}

TEST_F(InstallProgramTest, DestinationWhoseParentIsMissingStopsBeforeUnpacking) {
  SetDestination(root() + "missing\\Cantavia Player II");
  RunInstall();

  EXPECT_EQ(boxes, std::vector<Box>{ErrorBox("Can't create directory!")});
  EXPECT_FALSE(package::FolderExists(root() + "missing"));
  EXPECT_EQ(EntriesIn(TempDir), std::set<std::string>{});
  EXPECT_FALSE(package::FolderExists(GroupDir));
  ExpectStoppedOnCopyingPage();
}

TEST_F(InstallProgramTest, ExistingFoldersPassTheFolderSteps) {
  MakeFolder(TempDir);
  MakeFolder(Destination());
  RunInstall();
  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
}

enum class Unlisted { Empty, NotAnArchive, Missing };

std::string NameOf(Unlisted package) {
  switch (package) {
    case Unlisted::Empty:
      return "Empty";
    case Unlisted::NotAnArchive:
      return "NotAnArchive";
    case Unlisted::Missing:
      return "Missing";
  }
  return "Unknown";
}

class UnlistedPackageTest : public InstallProgramTest, public ::testing::WithParamInterface<Unlisted> {};

TEST_P(UnlistedPackageTest, PackageWithoutEntriesStopsWithE03) {
  const std::string package = root() + "package.ilb";
  if (GetParam() == Unlisted::Empty) MakeEmptyPackage(package);
  if (GetParam() == Unlisted::NotAnArchive) WriteBytes(package, std::string(4096, 'x'));
  UsePackage(package);
  RunInstall();

  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), ErrorBox("INTERNAL ERROR E03"));
  // The folders this run made are removed again.
  EXPECT_FALSE(package::FolderExists(Destination()));
  EXPECT_FALSE(package::FolderExists(GroupDir));
  ExpectStoppedOnCopyingPage();
}

INSTANTIATE_TEST_SUITE_P(Packages, UnlistedPackageTest,
                         ::testing::Values(Unlisted::Empty, Unlisted::NotAnArchive, Unlisted::Missing),
                         [](const ::testing::TestParamInfo<Unlisted>& info) { return NameOf(info.param); });

// --- Errors after the unpacking ----------------------------------------------------

TEST_F(InstallProgramTest, SettingsFileThatCannotBeWrittenEndsInTheFailureEnding) {
  PlaceUserFiles();
  WriteBytes(Dest("vur2.ini"), "[Options]\r\nFont name=Courier\r\n");
  {
    // Another program holds the earlier settings file open without sharing it.
    const LockedFile lock(Dest("vur2.ini"));
    RunInstall();
  }

  EXPECT_EQ(boxes, (std::vector<Box>{QuestionBox(ReplaceQuestion(Destination(), {"vur2.ini"})),
                                     PlainBox("Unable to write to " + Dest("vur2.ini")),
                                     ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  ExpectStoppedOnCopyingPage();
  // The earlier settings file is not this run's and stays as it was; every
  // file and shortcut this run made is gone.
  EXPECT_EQ(ReadBytes(Dest("vur2.ini")), "[Options]\r\nFont name=Courier\r\n");
  EXPECT_EQ(FilesUnder(Destination()), (std::set<std::string>{"my notes.txt", "photo.jpg", "vur2.ini"}));
  EXPECT_EQ(FilesUnder(GroupDir), std::set<std::string>{});
  ExpectUserFilesKept();
}

TEST_F(InstallProgramTest, WorkingFileNameThatIsTakenIsToldAndNeitherUsedNorRemoved) {
  // A folder where the temporary file of the items belongs: this run did not
  // make it, so it is neither used nor removed.
  PlaceUserFiles();
  MakeFolder(Dest("xxx.tmp"));
  WriteBytes(Dest("xxx.tmp\\inside.txt"), "kept");
  RunInstall();

  EXPECT_EQ(boxes, (std::vector<Box>{
                       ErrorBox("Can't write file " + Dest("xxx.tmp") + ": a folder stands at its name."),
                       ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  EXPECT_EQ(ProgressPosition(), 1);
  ExpectStoppedOnCopyingPage();
  EXPECT_EQ(FilesUnder(Destination()),
            (std::set<std::string>{"my notes.txt", "photo.jpg", "xxx.tmp\\inside.txt"}));
  ExpectNoShortcutsSettingsOrSetupFiles();
}

TEST_F(InstallProgramTest, ManifestThatCannotBeWrittenEndsInTheFailureEnding) {
  MakeFolder(Destination());
  MakeFolder(Dest(kManifestName));
  RunInstall();

  EXPECT_EQ(boxes, (std::vector<Box>{PlainBox("Unable to write to " + Dest(kManifestName)),
                                     ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  ExpectStoppedOnCopyingPage();
  EXPECT_EQ(FilesUnder(Destination()), std::set<std::string>{});
  EXPECT_EQ(FilesUnder(GroupDir), std::set<std::string>{});
  EXPECT_TRUE(package::FolderExists(Dest(kManifestName)));
}

TEST_F(InstallProgramTest, SetupFileThatCannotBeCopiedIsReportedAndEndsInTheFailureEnding) {
  // A folder of the package's name keeps the copy from being made.
  MakeFolder(Destination());
  MakeFolder(Dest("cvpinst.ilb"));
  RunInstall();

  EXPECT_EQ(boxes, (std::vector<Box>{
                       ErrorBox("Can't write file " + Dest("cvpinst.ilb") + ": a folder stands at its name."),
                       ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  EXPECT_EQ(ProgressPosition(), 15);
  ExpectStoppedOnCopyingPage();
  EXPECT_EQ(FilesUnder(Destination()), std::set<std::string>{});
  EXPECT_TRUE(package::FolderExists(Dest("cvpinst.ilb")));
  EXPECT_EQ(FilesUnder(GroupDir), std::set<std::string>{});
}

TEST_F(InstallProgramTest, InstallIntoTheSetupFolderKeepsTheRunningSetupFiles) {
  // The destination is the folder the setup program runs from (here the test
  // program's own folder): its files are there already and are neither
  // copied onto themselves nor journalled. A sweep of the whole folder would
  // take the staged files with it; the build stages them again.
  SetDestination(ProgramDir().substr(0, ProgramDir().size() - 1));
  const std::string setupBefore = ReadBytes(ProgramDir() + "setup.exe");
  const std::string package = root() + "damaged.ilb";
  MakeDamagedPackage(package, 13, Damage::CorruptEntry);
  UsePackage(package);
  RunInstall();

  EXPECT_EQ(boxes.back(), ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE));
  EXPECT_EQ(ReadBytes(ProgramDir() + "setup.exe"), setupBefore);
  EXPECT_TRUE(package::FileExists(ProgramDir() + "cvpinst.ilb"));
  EXPECT_TRUE(package::FileExists(ProgramDir() + "UnzDll.dll"));
  EXPECT_FALSE(package::FileExists(ProgramDir() + "license.txt"));
  EXPECT_FALSE(package::FileExists(ProgramDir() + "vur2.exe"));
}

}  // namespace

TEST_F(InstallProgramTest, APackageWrittenByInfoZipInstallsToo) {
  // The sample package's entries repacked by Info-ZIP's zip -P (built next to
  // this test program).
  UsePackage(ProgramDir() + "infozip.ilb");
  RunInstall();

  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
  for (const InstalledFile& file : kInstalledProduct)
    EXPECT_EQ(ReadBytes(Dest(file.installedName)), ReadBytes(ProductFile(file.productName)))
        << file.installedName;
  EXPECT_EQ(ProgressPosition(), 16);
}
