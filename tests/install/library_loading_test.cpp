// Where the setup program takes libraries from. It runs elevated, often from
// a downloads folder: a library planted there, in the current folder or on
// the PATH under the name of one that a filter needs must never be loaded.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "install/filters.h"
#include "install/programs_entry.h"
#include "package/payload_item.h"
#include "platform/libraries.h"
#include "support/procedure_fixture.h"

namespace {

using namespace fixture;

constexpr char kLoadedFrom[] = "VUR2_PROBE_LOADED_FROM";
constexpr char kRegistered[] = "VUR2_PROBE_REGISTERED";

std::string ProbeFolder() { return ProgramDir() + "probe\\"; }

std::string Environment(const char* name) {
  char value[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(tolower(c)); });
  return text;
}

// Copies of cvprobe.dll in the test program's folder (where the setup
// program's own folder would be), in the current folder and in a folder on
// the PATH; all gone again when the test ends.
class PlantedLibraries {
 public:
  explicit PlantedLibraries(const std::string& scratch)
      : currentFolder_(scratch + "current\\"), pathFolder_(scratch + "on path\\") {
    MakeFolder(currentFolder_);
    MakeFolder(pathFolder_);
    for (const std::string& folder : {ProgramDir(), currentFolder_, pathFolder_})
      EXPECT_TRUE(CopyFileA(Source().c_str(), (folder + "cvprobe.dll").c_str(), FALSE)) << folder;
    char saved[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, saved);
    savedCurrent_ = saved;
    SetCurrentDirectoryA(currentFolder_.c_str());
    std::string path(32767, '\0');
    path.resize(GetEnvironmentVariableA("PATH", path.data(), static_cast<DWORD>(path.size())));
    savedPath_ = path;
    SetEnvironmentVariableA("PATH", (pathFolder_ + ";" + path).c_str());
    SetEnvironmentVariableA(kLoadedFrom, nullptr);
    SetEnvironmentVariableA(kRegistered, nullptr);
  }
  ~PlantedLibraries() {
    SetCurrentDirectoryA(savedCurrent_.c_str());
    SetEnvironmentVariableA("PATH", savedPath_.c_str());
    DeleteFileA((ProgramDir() + "cvprobe.dll").c_str());
  }
  static std::string Source() { return ProbeFolder() + "cvprobe.dll"; }

 private:
  std::string currentFolder_, pathFolder_, savedCurrent_, savedPath_;
};

class LibraryLoadingTest : public ProcedureTest {};

TEST_F(LibraryLoadingTest, FilterTakesWhatItNeedsOnlyFromItsOwnFolder) {
  PlantedLibraries planted(root());
  MakeFolder(SystemDir);
  ASSERT_TRUE(
      CopyFileA((ProbeFolder() + "probe_filter.dll").c_str(), (SystemDir + "cvpro.ax").c_str(), FALSE));

  RegisterFilterLibraries(SystemDir, true);
  EXPECT_EQ(Environment(kLoadedFrom), "") << "a planted library was loaded";
  EXPECT_EQ(Environment(kRegistered), "");

  // Beside the filter, in the folder it was installed into, it is found.
  ASSERT_TRUE(CopyFileA(PlantedLibraries::Source().c_str(), (SystemDir + "cvprobe.dll").c_str(), FALSE));
  RegisterFilterLibraries(SystemDir, true);
  EXPECT_EQ(Lower(Environment(kLoadedFrom)), Lower(SystemDir + "cvprobe.dll"));
  EXPECT_EQ(Environment(kRegistered), "1");
}

TEST_F(LibraryLoadingTest, RestrictedSearchFindsNoLibraryByNameOutsideTheSystemFolder) {
  PlantedLibraries planted(root());
  // The plant works while the search is not restricted ...
  HMODULE found = LoadLibraryA("cvprobe.dll");
  ASSERT_NE(found, nullptr);
  FreeLibrary(found);
  SetEnvironmentVariableA(kLoadedFrom, nullptr);

  // ... and finds nothing once it is.
  win::RestrictLibrarySearch();
  EXPECT_EQ(LoadLibraryA("cvprobe.dll"), nullptr);
  EXPECT_EQ(Environment(kLoadedFrom), "");
  // Libraries of the system still load by name.
  EXPECT_NE(LoadLibraryA("version.dll"), nullptr);
}

// A library loaded for its registration must be the plain file at its name,
// with the bytes its item checked.
struct CheckedLoadCase {
  const char* name;
  bool link;         // the name is a link to the library elsewhere
  bool otherDigest;  // the digest asked for is not the library's
  CheckedCall result;
};

void PrintTo(const CheckedLoadCase& c, std::ostream* out) { *out << c.name; }

class CheckedLoadTest : public ProcedureTest, public ::testing::WithParamInterface<CheckedLoadCase> {
 protected:
  void TearDown() override {
    if (GetParam().link) RemoveSymbolicLink(folder() + "\\cvpro.ax");
    ProcedureTest::TearDown();
  }
  std::string folder() const { return root() + "libraries"; }
};

TEST_P(CheckedLoadTest, OnlyThePlainFileWithItsItemsDigestIsLoaded) {
  const CheckedLoadCase c = GetParam();
  MakeFolder(folder());
  const std::string library = folder() + "\\cvpro.ax";
  if (c.link) {
    ASSERT_TRUE(CopyFileA(PlantedLibraries::Source().c_str(), (root() + "elsewhere.ax").c_str(), FALSE));
    ASSERT_TRUE(MakeSymbolicLink(library, root() + "elsewhere.ax"));
  } else {
    ASSERT_TRUE(CopyFileA(PlantedLibraries::Source().c_str(), library.c_str(), FALSE));
  }
  const std::string digest =
      c.otherDigest ? std::string(32, 'A') : package::FileDigest(PlantedLibraries::Source());
  SetEnvironmentVariableA(kLoadedFrom, nullptr);

  EXPECT_EQ(CallCheckedRegistrationEntry(folder(), "cvpro.ax", true, digest), c.result);
  EXPECT_EQ(Environment(kLoadedFrom).empty(), c.result != CheckedCall::kCalled) << Environment(kLoadedFrom);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, CheckedLoadTest,
    ::testing::Values(CheckedLoadCase{"TheCheckedFile", false, false, CheckedCall::kCalled},
                      CheckedLoadCase{"OtherBytes", false, true, CheckedCall::kRefused},
                      CheckedLoadCase{"ALink", true, false, CheckedCall::kRefused}),
    [](const ::testing::TestParamInfo<CheckedLoadCase>& info) { return std::string(info.param.name); });

}  // namespace
