// Files opened, created, renamed and deleted through a handle that has been
// checked to be the plain file at its name: what stands elsewhere, reached
// through a link or a second name, is never changed.
#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "package/file_ops.h"
#include "support/links.h"
#include "support/test_folders.h"

namespace {

using package::File;
using package::FileRemoval;
using package::OpenOutcome;
using test_support::ReadBytes;
using test_support::WriteBytes;

// What stands at the name "item" (or "sub/item") of the checked folder.
enum class Standing {
  kPlainFile,
  kNothing,
  // The name is a symbolic link to the one file in the outside folder, which every case must leave
  // with its first bytes.
  kLinkToOutsideFile,
  // A hard link: the outside file gets a second name inside the checked folder, so both names
  // reach the same bytes.
  kSecondNameOfOutsideFile,
  kFolder,
  // Here "sub" is a symbolic link to the outside folder, so "sub/file.txt" reaches the outside
  // file through a linked folder rather than through a linked file.
  kFileInLinkedFolder,
};

// One row of the table below: what Place puts at the name, and the outcome that each of the three
// checked calls must give for it; `name` becomes the test's name.
struct StandingCase {
  const char* name;
  Standing standing;
  OpenOutcome opened;   // by OpenChecked for a change
  FileRemoval removal;  // by RemoveFileChecked
  OpenOutcome created;  // by CreateChecked at the same name
};

// GoogleTest finds this overload and prints a failing parameter by its row name instead of its raw
// bytes.
void PrintTo(const StandingCase& c, std::ostream* out) { *out << c.name; }

// Each case gets a fresh "checked" folder and an "outside" folder holding one file; the outside
// folder stands for what no checked call may change.
class CheckedFileTest : public ::testing::TestWithParam<StandingCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(package::CreateFolder(folder_));
    ASSERT_TRUE(package::CreateFolder(outside_));
    WriteBytes(outsideFile_, "a file of the system");
  }
  void TearDown() override {
    // Links go first, as names: removing the tree would reach through them.
    for (const std::string& link : links_) test_support::RemoveSymbolicLink(link);
  }
  // Puts `standing` at the name and returns the name relative to folder_.
  std::string Place(Standing standing) {
    // Every standing except kFileInLinkedFolder uses this single name directly inside folder_.
    const std::string item = package::JoinPath(folder_, "item");
    switch (standing) {
      case Standing::kPlainFile:
        WriteBytes(item, "the run's own file");
        break;
      case Standing::kNothing:
        break;
      case Standing::kLinkToOutsideFile:
        EXPECT_TRUE(test_support::MakeSymbolicLink(item, outsideFile_));
        links_.push_back(item);
        break;
      case Standing::kSecondNameOfOutsideFile:
#ifdef _WIN32
        EXPECT_TRUE(CreateHardLinkA(item.c_str(), outsideFile_.c_str(), nullptr));
#else
        EXPECT_EQ(::link(outsideFile_.c_str(), item.c_str()), 0);
#endif
        break;
      case Standing::kFolder:
        EXPECT_TRUE(package::CreateFolder(item));
        break;
      case Standing::kFileInLinkedFolder: {
        const std::string sub = package::JoinPath(folder_, "sub");
        EXPECT_TRUE(test_support::MakeSymbolicLink(sub, outside_));
        links_.push_back(sub);
        // Returns early with a two-part name, so the checked calls must follow "sub" to find the
        // file and must refuse because of that link.
        return package::JoinPath("sub", "file.txt");
      }
    }
    return "item";
  }
  // Checks the bytes and also the full entry list, so a create that slipped through the linked
  // folder and made a new file outside fails here too.
  void ExpectOutsideUnchanged() {
    EXPECT_EQ(ReadBytes(outsideFile_), "a file of the system");
    EXPECT_EQ(test_support::FolderEntries(outside_), (std::set<std::string>{"file.txt"}));
  }

  // Declared before the paths, so it is constructed first; folder_, outside_ and outsideFile_ are
  // then built from it in declaration order.
  test_support::ScratchFolder scratch_;
  const std::string folder_ = scratch_ / "checked";
  const std::string outside_ = scratch_ / "outside";
  const std::string outsideFile_ = package::JoinPath(outside_, "file.txt");
  std::vector<std::string> links_;
};

TEST_P(CheckedFileTest, OnlyThePlainFileAtTheNameIsOpenedForAChangeOrRemoved) {
  const StandingCase c = GetParam();
  const std::string relative = Place(c.standing);

  // The File lives only inside the braces, so it is gone before RemoveFileChecked works on the
  // same name.
  OpenOutcome outcome = OpenOutcome::kFailed;
  {
    File file = File::OpenChecked(folder_, relative, File::Use::kChange, &outcome);
    EXPECT_EQ(outcome, c.opened);
    EXPECT_EQ(file.IsOpen(), c.opened == OpenOutcome::kOpened);
  }
  // False asks for no removal at restart: the in-use test below shows false gives kInUse and true
  // gives kAtRestart.
  EXPECT_EQ(package::RemoveFileChecked(folder_, relative, false), c.removal);
  ExpectOutsideUnchanged();
  // A removal that reports kGone for the plain file must really free the name, and the refused
  // folder must still stand.
  if (c.standing == Standing::kPlainFile) {
    EXPECT_FALSE(package::NameTaken(package::JoinPath(folder_, relative)));
  }
  if (c.standing == Standing::kFolder) {
    EXPECT_TRUE(package::FolderExists(package::JoinPath(folder_, relative)));
  }
}

TEST_P(CheckedFileTest, ACreateNeverOpensWhatStandsAtTheName) {
  const StandingCase c = GetParam();
  std::string relative = Place(c.standing);
  // A new name inside the linked folder: made there, it would be outside.
  if (c.standing == Standing::kFileInLinkedFolder) relative = package::JoinPath("sub", "new.txt");

  OpenOutcome outcome = OpenOutcome::kFailed;
  {
    File file = File::CreateChecked(folder_, relative, &outcome);
    EXPECT_EQ(outcome, c.created);
    EXPECT_EQ(file.IsOpen(), c.created == OpenOutcome::kOpened);
    if (file.IsOpen()) {
      EXPECT_TRUE(file.Write("new", 3));
      EXPECT_TRUE(file.Close());
    }
  }
  ExpectOutsideUnchanged();
  // Only a name that was free lets a create open. In that case the bytes read back must be the
  // three just written.
  if (c.created == OpenOutcome::kOpened) {
    EXPECT_EQ(ReadBytes(package::JoinPath(folder_, relative)), "new");
  }
  // For a plain file the create gives kTaken, so the run's own file keeps its bytes.
  if (c.standing == Standing::kPlainFile) {
    EXPECT_EQ(ReadBytes(package::JoinPath(folder_, relative)), "the run's own file");
  }
}

// Only the plain file opens for change and is removed. A name inside the linked folder is
// kNotPlain even for a create, while every other taken name gives kTaken.
INSTANTIATE_TEST_SUITE_P(
    Names, CheckedFileTest,
    ::testing::Values(StandingCase{"PlainFile", Standing::kPlainFile, OpenOutcome::kOpened,
                                   FileRemoval::kGone, OpenOutcome::kTaken},
                      StandingCase{"Nothing", Standing::kNothing, OpenOutcome::kMissing, FileRemoval::kGone,
                                   OpenOutcome::kOpened},
                      StandingCase{"LinkToOutsideFile", Standing::kLinkToOutsideFile, OpenOutcome::kNotPlain,
                                   FileRemoval::kLeft, OpenOutcome::kTaken},
                      StandingCase{"SecondNameOfOutsideFile", Standing::kSecondNameOfOutsideFile,
                                   OpenOutcome::kNotPlain, FileRemoval::kLeft, OpenOutcome::kTaken},
                      StandingCase{"Folder", Standing::kFolder, OpenOutcome::kNotPlain, FileRemoval::kLeft,
                                   OpenOutcome::kTaken},
                      StandingCase{"FileInLinkedFolder", Standing::kFileInLinkedFolder,
                                   OpenOutcome::kNotPlain, FileRemoval::kLeft, OpenOutcome::kNotPlain}),
    [](const ::testing::TestParamInfo<StandingCase>& info) { return std::string(info.param.name); });

class CheckedFileChangeTest : public ::testing::Test {
 protected:
  test_support::ScratchFolder folder_;
};

// a.txt is renamed to b.txt, then onto taken.txt with replacing allowed, so one entry is left,
// holding "a". The first rename, without replacing, must fail and leave taken.txt as it was.
TEST_F(CheckedFileChangeTest, RenamesGoThroughTheHandleAndNeverReplaceUnasked) {
  WriteBytes(folder_ / "a.txt", "a");
  WriteBytes(folder_ / "taken.txt", "taken");
  File file = File::OpenChecked(folder_.Path(), "a.txt", File::Use::kChange);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_FALSE(file.Rename("taken.txt", false));
  EXPECT_EQ(ReadBytes(folder_ / "taken.txt"), "taken");
  EXPECT_TRUE(file.Rename("b.txt", false));
  EXPECT_TRUE(file.Rename("taken.txt", true));
  file.Close();
  EXPECT_EQ(folder_.Entries(), (std::set<std::string>{"taken.txt"}));
  EXPECT_EQ(ReadBytes(folder_ / "taken.txt"), "a");
}

// The base folder may itself be reached through a link (the user's own); a
// check judges by where the base leads at that moment. Pointed at another
// folder, the base gives the plain files there, and a link there back to the
// first folder's file of the same name is not followed.
TEST_F(CheckedFileChangeTest, ALinkedBaseIsCheckedWhereItLeadsAtEachOpen) {
  const std::string first = folder_ / "first";
  const std::string second = folder_ / "second";
  const std::string base = folder_ / "base";
  // This path will become a symbolic link from the second folder back to the first folder's a.txt.
  const std::string way_back = package::JoinPath(second, "a.txt");
  ASSERT_TRUE(package::CreateFolder(first));
  ASSERT_TRUE(package::CreateFolder(second));
  WriteBytes(package::JoinPath(first, "a.txt"), "first");
  WriteBytes(package::JoinPath(second, "b.txt"), "second");
  // Reads up to 16 bytes through a checked open and gives "(refused)" when the open fails, so a
  // refusal and an empty file read differently.
  const auto read = [&](const char* name) {
    File file = File::OpenChecked(base, name, File::Use::kRead);
    char bytes[16] = {};
    return file.IsOpen() ? std::string(bytes, file.ReadFully(bytes, sizeof bytes)) : std::string("(refused)");
  };

  ASSERT_TRUE(test_support::MakeSymbolicLink(base, first));
  EXPECT_EQ(read("a.txt"), "first");
  // Repointing base between opens shows that no earlier check is reused: the second read goes by
  // where base leads now.
  test_support::RemoveSymbolicLink(base);
  ASSERT_TRUE(test_support::MakeSymbolicLink(base, second));
  EXPECT_EQ(read("b.txt"), "second");
  ASSERT_TRUE(test_support::MakeSymbolicLink(way_back, package::JoinPath(first, "a.txt")));
  OpenOutcome outcome = OpenOutcome::kFailed;
  // Through base, a.txt is now a link, so the open for a change and the plain read are both
  // refused.
  EXPECT_FALSE(File::OpenChecked(base, "a.txt", File::Use::kChange, &outcome).IsOpen());
  EXPECT_EQ(outcome, OpenOutcome::kNotPlain);
  EXPECT_EQ(read("a.txt"), "(refused)");

  // The links are removed by name before cleanup, and the first folder's file must still hold its
  // own bytes.
  test_support::RemoveSymbolicLink(way_back);
  test_support::RemoveSymbolicLink(base);
  EXPECT_EQ(ReadBytes(package::JoinPath(first, "a.txt")), "first");
}

TEST_F(CheckedFileChangeTest, AFileMadeNewIsReadBackAndDeletedThroughItsHandle) {
  File file = File::CreateChecked(folder_.Path(), "new.txt");
  ASSERT_TRUE(file.IsOpen());
  ASSERT_TRUE(file.Write("content", 7));
  // The write leaves the position at the end; without the rewind ReadFully would find nothing to
  // read.
  ASSERT_TRUE(file.Rewind());
  char bytes[16] = {};
  EXPECT_EQ(file.ReadFully(bytes, sizeof bytes), 7u);
  EXPECT_EQ(std::string(bytes, 7), "content");
  // The delete goes through the handle and closes it, which leaves the folder empty.
  EXPECT_TRUE(file.Delete());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(folder_.Entries(), std::set<std::string>{});
}

// The read-only mark set here does not stop a checked removal.
TEST_F(CheckedFileChangeTest, AReadOnlyFileIsDeletedThroughItsHandle) {
  WriteBytes(folder_ / "read-only.txt", "kept by the user");
  ASSERT_TRUE(package::SetReadOnly(folder_ / "read-only.txt", true));
  EXPECT_EQ(package::RemoveFileChecked(folder_.Path(), "read-only.txt", false), FileRemoval::kGone);
  EXPECT_EQ(folder_.Entries(), std::set<std::string>{});
}

#ifdef _WIN32
// The system's list of files to remove at the next restart.
std::string PendingRenames() {
  // Reads the restart list and then deletes it, so each call both returns the current list and
  // empties it for the next. A value that is missing, or too big for the 64 KiB buffer, reads as
  // empty.
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_READ | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return {};
  std::string value(65536, '\0');
  DWORD size = static_cast<DWORD>(value.size());
  if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                       reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
    size = 0;
  RegDeleteValueA(key, "PendingFileRenameOperations");
  RegCloseKey(key);
  // Cuts the buffer down to the byte count the query reported.
  value.resize(size);
  return value;
}

// While the handle is open for a change, another program can't move, delete or open the file for
// writing by name, yet a rename through the handle still works.
TEST_F(CheckedFileChangeTest, AHeldFileCannotBeChangedByNameByAnotherProgram) {
  WriteBytes(folder_ / "held.txt", "held");
  File file = File::OpenChecked(folder_.Path(), "held.txt", File::Use::kChange);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_FALSE(MoveFileA((folder_ / "held.txt").c_str(), (folder_ / "other.txt").c_str()));
  EXPECT_FALSE(DeleteFileA((folder_ / "held.txt").c_str()));
  const HANDLE writer =
      CreateFileA((folder_ / "held.txt").c_str(), GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(file.Rename("moved.txt", false));
  file.Close();
  EXPECT_EQ(ReadBytes(folder_ / "moved.txt"), "held");
}

TEST_F(CheckedFileChangeTest, AFileInUseIsMarkedForRemovalAtRestartOnlyWhenAsked) {
  WriteBytes(folder_ / "in use.txt", "in use");
  // Called first only to clear whatever the restart list held before the test.
  PendingRenames();
  // A share mode of 0 keeps this handle exclusive, so the file is in use for the checked removal.
  const HANDLE user = CreateFileA((folder_ / "in use.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(user, INVALID_HANDLE_VALUE);
  EXPECT_EQ(package::RemoveFileChecked(folder_.Path(), "in use.txt", false), FileRemoval::kInUse);
  // Without being asked, nothing was added to the restart list, and the file's path appears there
  // only after the second call.
  EXPECT_EQ(PendingRenames(), "");
  EXPECT_EQ(package::RemoveFileChecked(folder_.Path(), "in use.txt", true), FileRemoval::kAtRestart);
  CloseHandle(user);
  EXPECT_NE(PendingRenames().find(folder_ / "in use.txt"), std::string::npos);
  EXPECT_EQ(ReadBytes(folder_ / "in use.txt"), "in use");
}
#endif

#ifdef _WIN32
TEST(FullPath, ADriveAloneNamesItsRootAndRelativeNamesTheirFolder) {
  // A drive letter alone gives that drive's root, with a trailing backslash.
  EXPECT_EQ(package::FullPath("C:"), "C:\\");
  char current[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, current);
  std::string expected = current;
  // The current folder gets exactly one backslash before the relative name, even when it is itself
  // a root that already ends in one.
  if (expected.back() != '\\') expected += '\\';
  EXPECT_EQ(package::FullPath("Product"), expected + "Product");
  EXPECT_EQ(package::RelativeToFolder("C:\\Product\\", "C:\\Product\\manual\\vur2.html"),
            "manual\\vur2.html");
  // "C:\Product2" merely begins with the same letters and is not inside "C:\Product", so no
  // relative name results.
  EXPECT_EQ(package::RelativeToFolder("C:\\Product", "C:\\Product2\\x.txt"), "");
}
#endif

}  // namespace
