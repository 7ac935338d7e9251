// The install procedure from the copying page to its endings, with the sample
// package and packages damaged for the test.
#include <gtest/gtest.h>

#include <windows.h>

#include "filter_ids.h"
#include "install_log.h"
#include "wizard_fixture.h"

namespace {

using namespace fixture;

// Where each file of the product ends up after a complete install, and the
// product file it must equal.
struct InstalledFile {
  const char* installedName;  // relative to the install folder
  const char* productName;    // in the product folder the package was made from
};
constexpr InstalledFile kInstalledProduct[] = {
    {"license.txt", "license.txt"},   {"readme.txt", "readme.txt"},     {"release.txt", "release.txt"},
    {"vur2i.ico", "vur2i.ico"},       {"cve.exe", "cve.exe"},           {"vur2.hlp", "vur2_hlp.hlp"},
    {"vur2.cnt", "vur2_cnt.cnt"},     {"vur2.exe", "vur2t.exe"},        {"manual\\vur2.html", "vur2.html"},
    {"back05.avi", "back05.avi"},     {"cvr2.exe", "cvr2t.exe"},
};
constexpr const char* kSetupFiles[] = {"setup.exe", "cvpinst.ilb", "UnzDll.dll"};

struct ShortcutRow {
  const char* file;
  const char* caption;
};
constexpr ShortcutRow kShortcuts[] = {
    {"vur2.exe", "Cantavia Player II"}, {"cve.exe", "Cantavia Editor II"}, {"cvr2.exe", "Cantavia PROducer II"},
    {"vur2.hlp", "Help"},               {"release.txt", "Release notes"},  {"readme.txt", "Readme"},
    {"setup.exe", "Uninstall"},
};

class InstallProgramTest : public WizardTest {
 protected:
  // Files of the user's own, in the destination folder before the install.
  void PlaceUserFiles() {
    MakeFolder(Destination());
    WriteFileBytes(Dest("my notes.txt"), "notes of the user");
    SetFileAttributesA(Dest("my notes.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    WriteFileBytes(Dest("photo.jpg"), "a picture");
    SetFileAttributesA(Dest("photo.jpg").c_str(), FILE_ATTRIBUTE_HIDDEN);
  }
  void ExpectUserFilesKept() {
    EXPECT_EQ(ReadFileBytes(Dest("my notes.txt")), "notes of the user");
    EXPECT_EQ(ReadFileBytes(Dest("photo.jpg")), "a picture");
  }
  // The copying page as the failure ending and the early exits leave it.
  void ExpectStoppedOnCopyingPage() {
    EXPECT_TRUE(form_->Button2->Enabled());
    EXPECT_EQ(form_->Button2->Caption(), "Exit");
    EXPECT_FALSE(form_->L_I1->Visible());
    EXPECT_FALSE(form_->L_I2->Visible());
    EXPECT_FALSE(form_->PB->Visible());
    EXPECT_TRUE(form_->Panel6->Visible());
  }
  void ExpectNoShortcutsSettingsOrSetupFiles() {
    EXPECT_EQ(FilesUnder(form_->GroupDir), std::set<std::string>{});
    EXPECT_FALSE(IsFile(Dest("vur2.ini")));
    EXPECT_FALSE(IsFile(Dest(kManifestName)));
    for (const char* name : kSetupFiles) EXPECT_FALSE(IsFile(Dest(name))) << name;
  }
};

TEST_F(InstallProgramTest, CompleteInstallPlacesEveryFileAndEndsWithTheCompletionMessage) {
  PlaceUserFiles();
  EnterCopyingPage();
  form_->InstallProgram();

  // Product files under their final names, byte for byte; nothing left under
  // a working name.
  for (const InstalledFile& file : kInstalledProduct) {
    ASSERT_TRUE(IsFile(Dest(file.installedName))) << file.installedName;
    EXPECT_EQ(ReadFileBytes(Dest(file.installedName)), ReadFileBytes(ProductFile(file.productName)))
        << file.installedName;
  }
  for (const char* name : kSetupFiles)
    EXPECT_EQ(ReadFileBytes(Dest(name)), ReadFileBytes(ProgramDir() + name)) << name;
  std::set<std::string> expected = {"my notes.txt", "photo.jpg", "vur2.ini", kManifestName};
  for (const InstalledFile& file : kInstalledProduct) expected.insert(file.installedName);
  for (const char* name : kSetupFiles) expected.insert(name);
  EXPECT_EQ(FilesUnder(Destination()), expected);
  ExpectUserFilesKept();

  // Filters in the system folder, registered there.
  for (const auto* filter : {&filter_ids::kCvpro, &filter_ids::kCvpro2}) {
    const std::string installed = form_->SystemDir + filter->fileName;
    EXPECT_EQ(ReadFileBytes(installed), ReadFileBytes(ProductFile(filter->fileName)));
    EXPECT_EQ(FullPathOf(RegisteredServer(filter->classId)), FullPathOf(installed)) << filter->fileName;
  }

  // Seven shortcuts in the program group.
  std::set<std::string> links;
  for (const ShortcutRow& row : kShortcuts) {
    links.insert(std::string(row.caption) + ".LNK");
    const LinkInfo link = ReadLink(form_->GroupDir + row.caption + ".LNK");
    ASSERT_TRUE(link.loaded) << row.caption;
    EXPECT_EQ(link.path, Dest(row.file));
    EXPECT_EQ(link.description, row.caption);
    EXPECT_EQ(link.arguments, "");
    EXPECT_EQ(link.workingDirectory, Destination() + "\\");
    EXPECT_EQ(link.iconPath, Dest(row.file));
    EXPECT_EQ(link.iconIndex, 0);
  }
  EXPECT_EQ(FilesUnder(form_->GroupDir), links);

  // The settings file: fourteen entries in order.
  const std::vector<std::string> settings = FreshSettingsLines(Destination());
  EXPECT_EQ(ReadLines(Dest("vur2.ini")), settings);

  // The log names what this run placed, closed, and not the user's files;
  // the system folder's libraries and the shortcuts are in it too.
  InstallLog log({Destination(), form_->GroupDir, form_->SystemDir});
  log.Load();
  std::set<std::string> listed;
  std::set<std::string> listedLinks;
  std::set<std::string> listedLibraries;
  for (const LogRecord& record : log.records()) {
    EXPECT_TRUE(record.closed) << record.name;
    EXPECT_EQ(record.aside, "") << record.name;
    if (record.change == LogChange::kFolderCreated) continue;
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

  // One box, the completion message; then the window closed (the scratch
  // folder is gone) and tells what is left to do.
  EXPECT_EQ(recorder_.boxes(), std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
  EXPECT_EQ(form_->PB->Position(), 16);
  EXPECT_EQ(form_->PB->Max(), 16);
  EXPECT_EQ(EntriesIn(form_->TempDir), std::set<std::string>{});
  EXPECT_FALSE(form_->Visible());
  EXPECT_EQ(form_->L_I1->Caption(), "");
  EXPECT_EQ(form_->L_I2->Caption(), "OK, close the setup.");
  EXPECT_TRUE(form_->Button2->Enabled());
  EXPECT_EQ(form_->Button2->Caption(), "Close");
}

TEST_F(InstallProgramTest, InstallFromTheReadyPageClosesTheWindowOnceItHasEnded) {
  form_->Panel1->Hide();
  form_->Panel5->Show();
  form_->Step = 5;
  form_->Button1Click();

  EXPECT_EQ(recorder_.boxes(), std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
  EXPECT_EQ(form_->Step, 6);
  EXPECT_FALSE(form_->Visible());
  EXPECT_EQ(EntriesIn(form_->TempDir), std::set<std::string>{});
  EXPECT_TRUE(IsFile(Dest("vur2.ini")));
  EXPECT_EQ(form_->L_I2->Caption(), "OK, close the setup.");
}

TEST_F(InstallProgramTest, ReinstallReplacesTheEarlierProgramsAndKeepsOtherSettings) {
  MakeFolder(Destination());
  WriteFileBytes(Dest("vur2.exe"), "earlier player");
  WriteFileBytes(Dest("vur2.ini"), "[Options]\r\nFont name=Courier\r\nLast file=intro.avi\r\n[Window]\r\nLeft=10\r\n");
  WriteFileBytes(form_->SystemDir + "cvpro.ax", "earlier filter");
  EnterCopyingPage();
  form_->InstallProgram();

  EXPECT_EQ(recorder_.boxes(), std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
  EXPECT_EQ(ReadFileBytes(Dest("vur2.exe")), ReadFileBytes(ProductFile("vur2t.exe")));
  EXPECT_EQ(ReadFileBytes(form_->SystemDir + "cvpro.ax"), ReadFileBytes(ProductFile("cvpro.ax")));
  const std::vector<std::string> lines = ReadLines(Dest("vur2.ini"));
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1], "Font name=Arial");  // replaced in place
  EXPECT_EQ(lines[2], "Last file=intro.avi");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Left=10"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Transparent=1"), lines.end());
}

// --- A payload item that fails ---------------------------------------------------

struct ItemFailureCase {
  int item;       // 1-based, install order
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
  WriteFileBytes(Dest("vur2.exe"), "earlier player");
  WriteFileBytes(form_->SystemDir + "cvpro.ax", "earlier filter");
  EnterCopyingPage();
  form_->InstallProgram();

  // The item's own box, then the install-failure message.
  const std::vector<Box>& boxes = recorder_.boxes();
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes.back(), ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE));
  if (c.damage == Damage::CorruptEntry) {
    EXPECT_EQ(boxes, (std::vector<Box>{ErrorBox(VUR2_ITEM_FAILURE_MESSAGE), ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  } else {
    EXPECT_EQ(boxes[boxes.size() - 2], ErrorBox("INTERNAL ERROR E01"));
  }
  EXPECT_EQ(form_->PB->Position(), c.item);
  EXPECT_EQ(form_->PB->Max(), 16);
  ExpectStoppedOnCopyingPage();
  ExpectNoShortcutsSettingsOrSetupFiles();

  // Everything as before the run: the user's files and the earlier player in
  // the destination, the earlier filter alone in the system folder and never
  // loaded, no program group, no scratch folder.
  EXPECT_EQ(FilesUnder(Destination()), (std::set<std::string>{"my notes.txt", "photo.jpg", "vur2.exe"}));
  EXPECT_EQ(EntriesIn(Destination()), (std::set<std::string>{"my notes.txt", "photo.jpg", "vur2.exe"}));
  ExpectUserFilesKept();
  EXPECT_EQ(ReadFileBytes(Dest("vur2.exe")), "earlier player");
  EXPECT_EQ(EntriesIn(form_->SystemDir), std::set<std::string>{"cvpro.ax"});
  EXPECT_EQ(ReadFileBytes(form_->SystemDir + "cvpro.ax"), "earlier filter");
  EXPECT_EQ(RegisteredServer(filter_ids::kCvpro.classId), "");
  EXPECT_EQ(RegisteredServer(filter_ids::kCvpro2.classId), "");
  EXPECT_FALSE(IsFolder(form_->GroupDir));
  EXPECT_EQ(EntriesIn(form_->TempDir), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Items, ItemFailureTest,
                         ::testing::Values(ItemFailureCase{1, Damage::CorruptEntry},
                                           ItemFailureCase{5, Damage::CorruptEntry},
                                           ItemFailureCase{9, Damage::CorruptEntry},
                                           ItemFailureCase{12, Damage::CorruptEntry},
                                           ItemFailureCase{13, Damage::CorruptEntry},
                                           ItemFailureCase{1, Damage::OmitEntry},
                                           ItemFailureCase{13, Damage::OmitEntry}),
                         [](const ::testing::TestParamInfo<ItemFailureCase>& info) {
                           return "Item" + std::to_string(info.param.item) +
                                  (info.param.damage == Damage::OmitEntry ? "Missing" : "Damaged");
                         });

// --- Early exits -----------------------------------------------------------------

TEST_F(InstallProgramTest, ScratchFolderThatCannotBeCreatedStopsBeforeAnything) {
  WriteFileBytes(root() + "not a folder", "");
  form_->TempDir = root() + "not a folder\\cvpinst\\";
  EnterCopyingPage();
  form_->InstallProgram();

  EXPECT_EQ(recorder_.boxes(), std::vector<Box>{ErrorBox("Can't create temp directory!")});
  EXPECT_FALSE(IsFolder(Destination()));
  EXPECT_FALSE(IsFolder(form_->GroupDir));
  ExpectStoppedOnCopyingPage();
}

TEST_F(InstallProgramTest, DestinationWhoseParentIsMissingStopsBeforeUnpacking) {
  form_->DPath->SetPath(root() + "missing\\Cantavia Player II");
  EnterCopyingPage();
  form_->InstallProgram();

  EXPECT_EQ(recorder_.boxes(), std::vector<Box>{ErrorBox("Can't create directory!")});
  EXPECT_FALSE(IsFolder(root() + "missing"));
  EXPECT_EQ(EntriesIn(form_->TempDir), std::set<std::string>{});
  EXPECT_FALSE(IsFolder(form_->GroupDir));
  ExpectStoppedOnCopyingPage();
}

TEST_F(InstallProgramTest, ExistingFoldersPassTheFolderSteps) {
  MakeFolder(form_->TempDir);
  MakeFolder(Destination());
  EnterCopyingPage();
  form_->InstallProgram();
  EXPECT_EQ(recorder_.boxes(), std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
}

enum class Unlisted { Empty, NotAnArchive, Missing };

std::string NameOf(Unlisted package) {
  switch (package) {
    case Unlisted::Empty: return "Empty";
    case Unlisted::NotAnArchive: return "NotAnArchive";
    case Unlisted::Missing: return "Missing";
  }
  return "Unknown";
}

class UnlistedPackageTest : public InstallProgramTest, public ::testing::WithParamInterface<Unlisted> {};

TEST_P(UnlistedPackageTest, PackageWithoutEntriesStopsWithE03) {
  const std::string package = root() + "package.ilb";
  if (GetParam() == Unlisted::Empty) MakeEmptyPackage(package);
  if (GetParam() == Unlisted::NotAnArchive) WriteFileBytes(package, std::string(4096, 'x'));
  UsePackage(package);
  EnterCopyingPage();
  recorder_.clear();  // the component may have reported the package when it was named
  form_->InstallProgram();

  ASSERT_FALSE(recorder_.boxes().empty());
  EXPECT_EQ(recorder_.boxes().back(), ErrorBox("INTERNAL ERROR E03"));
  // The folders this run made are removed again.
  EXPECT_FALSE(IsFolder(Destination()));
  EXPECT_FALSE(IsFolder(form_->GroupDir));
  ExpectStoppedOnCopyingPage();
}

INSTANTIATE_TEST_SUITE_P(Packages, UnlistedPackageTest,
                         ::testing::Values(Unlisted::Empty, Unlisted::NotAnArchive, Unlisted::Missing),
                         [](const ::testing::TestParamInfo<Unlisted>& info) { return NameOf(info.param); });

// --- Errors after the unpacking ----------------------------------------------------

TEST_F(InstallProgramTest, SettingsFileThatCannotBeWrittenEndsInTheFailureEnding) {
  PlaceUserFiles();
  WriteFileBytes(Dest("vur2.ini"), "[Options]\r\nFont name=Courier\r\n");
  EnterCopyingPage();
  {
    // Another program holds the earlier settings file open without sharing it.
    const LockedFile lock(Dest("vur2.ini"));
    form_->InstallProgram();
  }

  EXPECT_EQ(recorder_.boxes(), (std::vector<Box>{PlainBox("Unable to write to " + Dest("vur2.ini")),
                                                 ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  ExpectStoppedOnCopyingPage();
  // The earlier settings file is not this run's and stays as it was; every
  // file and shortcut this run made is gone.
  EXPECT_EQ(ReadFileBytes(Dest("vur2.ini")), "[Options]\r\nFont name=Courier\r\n");
  EXPECT_EQ(FilesUnder(Destination()), (std::set<std::string>{"my notes.txt", "photo.jpg", "vur2.ini"}));
  EXPECT_EQ(FilesUnder(form_->GroupDir), std::set<std::string>{});
  ExpectUserFilesKept();
}

TEST_F(InstallProgramTest, WorkingFileNameThatIsTakenIsRefusedAsAnItemFailure) {
  // A folder where the temporary file of the items belongs: this run did not
  // make it, so it is neither used nor removed.
  PlaceUserFiles();
  MakeFolder(Dest("xxx.tmp"));
  WriteFileBytes(Dest("xxx.tmp\\inside.txt"), "kept");
  EnterCopyingPage();
  form_->InstallProgram();

  EXPECT_EQ(recorder_.boxes(),
            (std::vector<Box>{ErrorBox(VUR2_ITEM_FAILURE_MESSAGE), ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  EXPECT_EQ(form_->PB->Position(), 1);
  ExpectStoppedOnCopyingPage();
  EXPECT_EQ(FilesUnder(Destination()), (std::set<std::string>{"my notes.txt", "photo.jpg", "xxx.tmp\\inside.txt"}));
  ExpectNoShortcutsSettingsOrSetupFiles();
}

TEST_F(InstallProgramTest, ManifestThatCannotBeWrittenEndsInTheFailureEnding) {
  MakeFolder(Destination());
  MakeFolder(Dest(kManifestName));
  EnterCopyingPage();
  form_->InstallProgram();

  EXPECT_EQ(recorder_.boxes(), (std::vector<Box>{PlainBox("Unable to write to " + Dest(kManifestName)),
                                                 ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  ExpectStoppedOnCopyingPage();
  EXPECT_EQ(FilesUnder(Destination()), std::set<std::string>{});
  EXPECT_EQ(FilesUnder(form_->GroupDir), std::set<std::string>{});
  EXPECT_TRUE(IsFolder(Dest(kManifestName)));
}

TEST_F(InstallProgramTest, SetupFileThatCannotBeCopiedIsReportedAndEndsInTheFailureEnding) {
  // A folder of the package's name keeps the copy from being made.
  MakeFolder(Destination());
  MakeFolder(Dest("cvpinst.ilb"));
  EnterCopyingPage();
  form_->InstallProgram();

  EXPECT_EQ(recorder_.boxes(), (std::vector<Box>{ErrorBox("Can't copy file cvpinst.ilb!"),
                                                 ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE)}));
  EXPECT_EQ(form_->PB->Position(), 15);
  ExpectStoppedOnCopyingPage();
  EXPECT_EQ(FilesUnder(Destination()), std::set<std::string>{});
  EXPECT_TRUE(IsFolder(Dest("cvpinst.ilb")));
  EXPECT_EQ(FilesUnder(form_->GroupDir), std::set<std::string>{});
}

TEST_F(InstallProgramTest, InstallIntoTheSetupFolderKeepsTheRunningSetupFiles) {
  // The destination is the folder the setup program runs from (here the test
  // program's own folder): its files are there already and are neither
  // copied onto themselves nor journalled. A sweep of the whole folder would
  // take the staged files with it; the build stages them again.
  form_->DPath->SetPath(ProgramDir().substr(0, ProgramDir().size() - 1));
  const std::string setupBefore = ReadFileBytes(ProgramDir() + "setup.exe");
  const std::string package = root() + "damaged.ilb";
  MakeDamagedPackage(package, 13, Damage::CorruptEntry);
  UsePackage(package);
  EnterCopyingPage();
  form_->InstallProgram();

  EXPECT_EQ(recorder_.boxes().back(), ErrorBox(VUR2_INSTALL_FAILURE_MESSAGE));
  EXPECT_EQ(ReadFileBytes(ProgramDir() + "setup.exe"), setupBefore);
  EXPECT_TRUE(IsFile(ProgramDir() + "cvpinst.ilb"));
  EXPECT_TRUE(IsFile(ProgramDir() + "UnzDll.dll"));
  EXPECT_FALSE(IsFile(ProgramDir() + "license.txt"));
  EXPECT_FALSE(IsFile(ProgramDir() + "vur2.exe"));
}

}  // namespace

TEST_F(InstallProgramTest, APackageWrittenByInfoZipInstallsToo) {
  // The sample package's entries repacked by Info-ZIP's zip -P (built next to
  // this test program).
  UsePackage(ProgramDir() + "infozip.ilb");
  EnterCopyingPage();
  form_->InstallProgram();

  EXPECT_EQ(recorder_.boxes(), std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});
  for (const InstalledFile& file : kInstalledProduct)
    EXPECT_EQ(ReadFileBytes(Dest(file.installedName)), ReadFileBytes(ProductFile(file.productName)))
        << file.installedName;
  EXPECT_EQ(form_->PB->Position(), 16);
}
