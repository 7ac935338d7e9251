// A folder that already holds files of the user's own: the install asks
// before it replaces one at a product's name that no install of the product
// made, and the uninstall takes only what an install made.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "install/install_log.h"
#include "install/install_program.h"
#include "install/programs_entry.h"
#include "package/file_ops.h"
#include "support/procedure_fixture.h"

namespace {

using namespace fixture;

// Every file under `folder` with its bytes and its modification time.
std::map<std::string, std::string> BytesAndTimes(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : Snapshot(folder)) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExA((folder + "\\" + name).c_str(), GetFileExInfoStandard, &data)) << name;
    const std::uint64_t time =
        (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    files[name] = bytes + " @" + std::to_string(time);
  }
  return files;
}

class UserFilesTest : public ProcedureTest {
 protected:
  // The user's own folder: a readme of his at the product's name, and two
  // files of his that no product names, one of them starting with "cvp".
  void MakeUsersFolder() {
    MakeFolder(Destination());
    WriteBytes(Dest("readme.txt"), "MY OWN README");
    WriteBytes(Dest("cvpinfo.doc"), "my notes on the player");
    WriteBytes(Dest("notes.txt"), "my notes");
  }
};

TEST_F(UserFilesTest, NoLeavesTheFolderAndTheMachineAsTheyWere) {
  MakeUsersFolder();
  const auto before = BytesAndTimes(Destination());
  const std::string pending = PendingRenames();
  report.answerYes = false;
  RunInstall();

  EXPECT_EQ(ending.kind, EndingKind::kDeclined);
  EXPECT_EQ(boxes, std::vector<Box>{QuestionBox(ReplaceQuestion(Destination(), {"readme.txt"}))});
  EXPECT_EQ(BytesAndTimes(Destination()), before);
  EXPECT_FALSE(package::FolderExists(GroupDir));
  EXPECT_FALSE(ReadProgramsEntry().has_value());
  EXPECT_EQ(EntriesIn(root() + "system"), std::set<std::string>{});
  EXPECT_EQ(EntriesIn(root() + "scratch"), std::set<std::string>{});
  EXPECT_EQ(PendingRenames(), pending);
}

TEST_F(UserFilesTest, YesReplacesThemAndTheUninstallKeepsWhatNoInstallMade) {
  MakeUsersFolder();
  RunInstall();
  EXPECT_EQ(boxes, (std::vector<Box>{QuestionBox(ReplaceQuestion(Destination(), {"readme.txt"})),
                                     InformationBox(VUR2_COMPLETION_MESSAGE)}));
  EXPECT_EQ(ReadBytes(Dest("readme.txt")), ReadBytes(ProductFile("readme.txt")));

  // A reinstall over the product's own files asks nothing.
  RunInstall();
  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(VUR2_COMPLETION_MESSAGE)});

  ClearPendingRenames();
  RunUninstall();
  EXPECT_EQ(boxes, std::vector<Box>{InformationBox(" OK ")});
  EXPECT_EQ(ReadBytes(Dest("cvpinfo.doc")), "my notes on the player");
  EXPECT_EQ(ReadBytes(Dest("notes.txt")), "my notes");
  EXPECT_FALSE(package::FileExists(Dest("readme.txt")));
  EXPECT_FALSE(package::FileExists(Dest("vur2.exe")));
  ClearPendingRenames();
}

// A log in the folder that no install of the product saved, naming the
// user's readme as a file the product made (a finished install's record or a
// killed run's): it is not believed, so the question still comes, and "No"
// leaves the folder as it was.
class PlantedLogUserFilesTest : public UserFilesTest, public ::testing::WithParamInterface<char> {};

TEST_P(PlantedLogUserFilesTest, DoesNotMakeTheUsersFilesTheProducts) {
  MakeUsersFolder();
  WriteBytes(Dest(kManifestName),
             std::string("VUR2 install log\r\n") + GetParam() + "F\tI\treadme.txt\t\r\n");
  const auto before = BytesAndTimes(Destination());
  report.answerYes = false;
  RunInstall();

  EXPECT_EQ(ending.kind, EndingKind::kDeclined);
  EXPECT_EQ(boxes, std::vector<Box>{QuestionBox(ReplaceQuestion(Destination(), {"readme.txt"}))});
  EXPECT_EQ(BytesAndTimes(Destination()), before);
}

INSTANTIATE_TEST_SUITE_P(States, PlantedLogUserFilesTest, ::testing::Values('+', '*'),
                         [](const ::testing::TestParamInfo<char>& info) {
                           return std::string(info.param == '+' ? "Closed" : "Open");
                         });

TEST_F(UserFilesTest, TheQuestionNamesTheFirstFewAndCountsTheRest) {
  MakeFolder(Destination());
  // In the order the install writes them; a folder at a product's name is
  // no file to replace (the install's own step tells about it).
  const std::vector<std::string> planted = {"license.txt", "readme.txt", "cve.exe", "back05.avi",
                                            "vur2.exe",    "setup.exe",  "vur2.ini"};
  for (const std::string& name : planted) WriteBytes(Dest(name), "the user's " + name);
  MakeFolder(Dest("release.txt"));
  report.answerYes = false;
  RunInstall();

  ASSERT_EQ(boxes.size(), 1u);
  const std::string& question = boxes[0].text;
  EXPECT_EQ(boxes[0], QuestionBox(ReplaceQuestion(Destination(), planted)));
  EXPECT_NE(question.find("7 files"), std::string::npos) << question;
  for (std::size_t i = 0; i < planted.size(); ++i)
    EXPECT_EQ(question.find("\n" + planted[i] + "\n") != std::string::npos, i < 5) << planted[i];
  EXPECT_NE(question.find("\nand 2 more\n"), std::string::npos) << question;
  EXPECT_EQ(question.find("release.txt"), std::string::npos) << question;
  for (const std::string& name : planted) EXPECT_EQ(ReadBytes(Dest(name)), "the user's " + name) << name;
}

}  // namespace
