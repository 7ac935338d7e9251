// The tests' scratch folder: its own new folder, and gone afterwards with
// everything in it, without reaching through a link to what lies elsewhere.
#include "test_folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "file_ops.h"

#ifndef _WIN32
#include <filesystem>
#endif

namespace {

using test_support::ScratchFolder;

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

TEST(ScratchFolder, IsANewEmptyFolderOfItsOwn) {
  const ScratchFolder first;
  const ScratchFolder second;
  EXPECT_TRUE(package::FolderExists(first.Path()));
  EXPECT_NE(first.Path(), second.Path());
  EXPECT_FALSE(package::EndsWithSeparator(first.Path()));
  EXPECT_EQ(first / "name", first.Path() + package::kPathSeparator + "name");
}

TEST(ScratchFolder, GoesWithSubfoldersAndReadOnlyFiles) {
  std::string path;
  {
    const ScratchFolder folder;
    path = folder.Path();
    ASSERT_TRUE(package::CreateFolder(folder / "sub"));
    ASSERT_TRUE(package::CreateFolder(folder / "sub" + package::kPathSeparator + "deeper"));
    const std::string file =
        folder / "sub" + package::kPathSeparator + "deeper" + package::kPathSeparator + "f";
    Write(file, "x");
    ASSERT_TRUE(package::SetReadOnly(file, true));
    Write(folder / "top.txt", "y");
    ASSERT_TRUE(package::SetReadOnly(folder / "top.txt", true));
  }
  EXPECT_FALSE(package::NameTaken(path));
}

#ifndef _WIN32
TEST(ScratchFolder, RemovesALinkInsideWithoutEnteringIt) {
  const ScratchFolder elsewhere;
  Write(elsewhere / "kept.txt", "not the test's");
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
