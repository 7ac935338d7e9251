// The tests' scratch folder: its own new folder, and gone afterwards with
// everything in it, without reaching through a link to what lies elsewhere;
// and the listings and whole-file reads and writes the tests check with.
#include "support/test_folders.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "package/file_ops.h"

#ifndef _WIN32
#include <filesystem>
#endif

namespace {

using test_support::FolderEntries;
using test_support::ReadBytes;
using test_support::ScratchFolder;
using test_support::WriteBytes;
using Names = std::set<std::string>;

// Two folders made in one process still get different paths, from the shared counter.
TEST(ScratchFolder, IsANewEmptyFolderOfItsOwn) {
  const ScratchFolder first;
  const ScratchFolder second;
  EXPECT_TRUE(package::FolderExists(first.Path()));
  EXPECT_NE(first.Path(), second.Path());
  EXPECT_FALSE(package::EndsWithSeparator(first.Path()));
  EXPECT_EQ(first / "name", first.Path() + package::kPathSeparator + "name");
}

// The inner scope ends the folder's life, so its destructor must clear the read-only flags at two
// depths before the tree can go; NameTaken then shows nothing of it is left.
TEST(ScratchFolder, GoesWithSubfoldersAndReadOnlyFiles) {
  std::string path;
  {
    const ScratchFolder folder;
    path = folder.Path();
    ASSERT_TRUE(package::CreateFolder(folder / "sub"));
    ASSERT_TRUE(package::CreateFolder(folder / "sub" + package::kPathSeparator + "deeper"));
    const std::string file =
        folder / "sub" + package::kPathSeparator + "deeper" + package::kPathSeparator + "f";
    WriteBytes(file, "x");
    ASSERT_TRUE(package::SetReadOnly(file, true));
    WriteBytes(folder / "top.txt", "y");
    ASSERT_TRUE(package::SetReadOnly(folder / "top.txt", true));
  }
  EXPECT_FALSE(package::NameTaken(path));
}

TEST(ScratchFolder, ListsWhatLiesDirectlyInIt) {
  const ScratchFolder folder;
  EXPECT_EQ(folder.Entries(), Names{});
  ASSERT_TRUE(package::CreateFolder(folder / "sub"));
  WriteBytes(folder / "sub" + package::kPathSeparator + "deeper.txt", "not listed");
  WriteBytes(folder / "b.txt", "");
  WriteBytes(folder / "a.txt", "");
  EXPECT_EQ(folder.Entries(), (Names{"a.txt", "b.txt", "sub"}));
  EXPECT_EQ(FolderEntries(folder / "sub"), Names{"deeper.txt"});
  // A missing folder is not an empty one.
  EXPECT_THROW(FolderEntries(folder / "absent"), std::runtime_error);
}

TEST(WholeFiles, ReadBackEveryByteAndReplaceTheOldContent) {
  const ScratchFolder folder;
  // The length is given because the literal holds a NUL; CR, LF, 0x1A and 0xFF are bytes a
  // text-mode stream could change or stop at.
  const std::string bytes("\0\r\n\x1a\xff end", 9);
  // A longer old content first, so a leftover tail would show if the write did not truncate.
  WriteBytes(folder / "f.bin", "an older and longer content");
  WriteBytes(folder / "f.bin", bytes);
  EXPECT_EQ(ReadBytes(folder / "f.bin"), bytes);
  WriteBytes(folder / "empty", "");
  EXPECT_EQ(ReadBytes(folder / "empty"), "");
}

TEST(WholeFiles, FailLoudlyWhereThereIsNoFile) {
  const ScratchFolder folder;
  EXPECT_THROW(ReadBytes(folder / "absent"), std::runtime_error);
  // The write fails because its folder does not exist; the stream does not make it.
  EXPECT_THROW(WriteBytes(folder / "absent" + package::kPathSeparator + "f", "x"), std::runtime_error);
}

#ifndef _WIN32
TEST(ScratchFolder, RemovesALinkInsideWithoutEnteringIt) {
  // Declared before the inner folder, so it outlives it and its file can be checked after the
  // link's removal.
  const ScratchFolder elsewhere;
  WriteBytes(elsewhere / "kept.txt", "not the test's");
  std::string path;
  {
    const ScratchFolder folder;
    path = folder.Path();
    std::filesystem::create_directory_symlink(elsewhere.Path(), folder / "link");
  }
  EXPECT_FALSE(package::NameTaken(path));
  EXPECT_TRUE(package::FileExists(elsewhere / "kept.txt"));
}
#endif

}  // namespace
