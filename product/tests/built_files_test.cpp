// The filter libraries as the install and the uninstall use them: loaded from
// their folder, their self-registration entry points called without
// arguments. Each writes its class for the current user, pointing at itself,
// and removes the whole class again. Also checks the version information of
// every built file of the product.
#include <gtest/gtest.h>
#include <olectl.h>
#include <windows.h>

#include <optional>
#include <string>

#include "filter_ids.h"
#include "support/version_information.h"

namespace {

using filter_ids::FilterClass;
using EntryPoint = HRESULT(__stdcall*)();

// Owns a library loaded by its full path and frees it when destroyed, so a scope can unload it
// before the registry is checked. get() is null when the load fails, and entry() is null when the
// name is not exported; the tests assert both before they call anything.
class Library {
 public:
  explicit Library(const std::string& path) : module_(LoadLibraryA(path.c_str())) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }
  EntryPoint entry(const char* name) const {
    // The address passes through void* to turn GetProcAddress's generic function pointer into
    // EntryPoint: no arguments and an HRESULT result, the form of the self-registration functions.
    return reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_;
};

// Closes whatever key it received, so an assertion that returns early leaves no handle open.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY* receive() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Folder of this test program, with its trailing backslash; the product's
// built files lie beside it.
std::string BuiltFilesFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  // find_last_of plus one keeps the trailing backslash, so "D:\out\t.exe" gives "D:\out\" and a
  // file name can be appended directly.
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

std::string ClassKey(const FilterClass& filter) {
  return std::string(filter_ids::kClassesKey) + "\\" + filter.classId;
}

bool KeyExists(const std::string& path) {
  Key key;
  // Any failure to open for reading under kClassesRoot counts as absent.
  return RegOpenKeyExA(filter_ids::kClassesRoot, path.c_str(), 0, KEY_READ, key.receive()) == ERROR_SUCCESS;
}

// A REG_SZ value; nothing when the key or value is missing or of another type.
std::optional<std::string> ReadText(const std::string& keyPath, const char* valueName) {
  Key key;
  if (RegOpenKeyExA(filter_ids::kClassesRoot, keyPath.c_str(), 0, KEY_READ, key.receive()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  char buffer[1024];
  DWORD size = sizeof buffer;
  DWORD type = 0;
  if (RegQueryValueExA(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ || size == 0) {
    return std::nullopt;
  }
  // size comes back as the stored byte count including the terminating zero, so size - 1 drops it:
  // "Both" is stored as 5 bytes and read as 4 characters. The size == 0 check keeps that
  // subtraction from wrapping, and a value longer than the buffer fails the query and reads as
  // nothing.
  return std::string(buffer, size - 1);
}

// Creates any missing keys along the path, so tests can plant deep subkeys. An ASSERT here ends
// only this helper, not the calling test.
void WriteText(const std::string& keyPath, const char* valueName, const std::string& text) {
  Key key;
  ASSERT_EQ(RegCreateKeyExA(filter_ids::kClassesRoot, keyPath.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            key.receive(), nullptr),
            ERROR_SUCCESS);
  // The size counts the terminating zero, the same way the filter library writes its values.
  ASSERT_EQ(RegSetValueExA(key.get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1)),
            ERROR_SUCCESS);
}

bool SamePath(const std::string& a, const std::string& b) {
  // Paths are compared ignoring case because the library writes the path the loader reports, whose
  // case may differ from the one built here.
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

class FilterRegistrationTest : public ::testing::TestWithParam<FilterClass> {
 protected:
  void SetUp() override {
    // Removes any class key left by an earlier run, so every test starts with no class and cannot
    // pass on leftovers.
    RegDeleteTreeA(filter_ids::kClassesRoot, ClassKey(GetParam()).c_str());
    libraryPath_ = BuiltFilesFolder() + GetParam().fileName;
  }
  // Runs even after a failed assertion, so no test leaves its class registered.
  void TearDown() override { RegDeleteTreeA(filter_ids::kClassesRoot, ClassKey(GetParam()).c_str()); }

  std::string libraryPath_;
};

TEST_P(FilterRegistrationTest, RegistersItsClassAtItsOwnPathAndRemovesItAgain) {
  const FilterClass& filter = GetParam();
  Library library(libraryPath_);
  ASSERT_NE(library.get(), nullptr) << libraryPath_;
  EntryPoint registerServer = library.entry("DllRegisterServer");
  EntryPoint unregisterServer = library.entry("DllUnregisterServer");
  ASSERT_NE(registerServer, nullptr);
  ASSERT_NE(unregisterServer, nullptr);

  // Registration must write three things: the class name as the class key's default value, the
  // library's own path under InprocServer32, and ThreadingModel "Both".
  ASSERT_EQ(registerServer(), S_OK);
  const std::string classKey = ClassKey(filter);
  EXPECT_EQ(ReadText(classKey, nullptr), filter.className);
  std::optional<std::string> server = ReadText(classKey + "\\InprocServer32", nullptr);
  ASSERT_TRUE(server.has_value());
  EXPECT_TRUE(SamePath(*server, libraryPath_)) << *server << " vs " << libraryPath_;
  EXPECT_EQ(ReadText(classKey + "\\InprocServer32", "ThreadingModel"), "Both");

  ASSERT_EQ(unregisterServer(), S_OK);
  // The class key itself must be gone, not just its values.
  EXPECT_FALSE(KeyExists(classKey));
}

TEST_P(FilterRegistrationTest, RegisteringReplacesWhatAnEarlierCopyLeft) {
  const std::string classKey = ClassKey(GetParam());
  WriteText(classKey, nullptr, "Old filter");
  WriteText(classKey + "\\InprocServer32", nullptr, "C:\\Old\\System\\old.ax");
  // Plants what an earlier copy might have left: another name, another server path, and a subkey
  // two levels deep that the library never writes.
  WriteText(classKey + "\\Leftover\\Deeper", "Setting", "stale");

  Library library(libraryPath_);
  ASSERT_NE(library.get(), nullptr);
  ASSERT_EQ(library.entry("DllRegisterServer")(), S_OK);

  EXPECT_EQ(ReadText(classKey, nullptr), GetParam().className);
  std::optional<std::string> server = ReadText(classKey + "\\InprocServer32", nullptr);
  ASSERT_TRUE(server.has_value());
  EXPECT_TRUE(SamePath(*server, libraryPath_)) << *server;
  // Leftover being gone shows that the whole tree is deleted before writing, not just its values
  // overwritten.
  EXPECT_FALSE(KeyExists(classKey + "\\Leftover"));
}

TEST_P(FilterRegistrationTest, UnregisteringRemovesSubkeysAndSucceedsWhenNothingIsLeft) {
  const std::string classKey = ClassKey(GetParam());
  Library library(libraryPath_);
  ASSERT_NE(library.get(), nullptr);
  ASSERT_EQ(library.entry("DllRegisterServer")(), S_OK);
  // A subkey the library never writes, added after registration; unregistering must still remove
  // the class key with everything under it.
  WriteText(classKey + "\\Instance\\{00000000-0000-0000-0000-000000000001}", "FriendlyName",
            "added by another program");

  EntryPoint unregisterServer = library.entry("DllUnregisterServer");
  ASSERT_EQ(unregisterServer(), S_OK);
  EXPECT_FALSE(KeyExists(classKey));
  // Unregister maps ERROR_FILE_NOT_FOUND to S_OK, so a repeated uninstall does not fail.
  EXPECT_EQ(unregisterServer(), S_OK) << "a second call finds nothing to remove";
  EXPECT_FALSE(KeyExists(classKey));
}

INSTANTIATE_TEST_SUITE_P(Filters, FilterRegistrationTest,
                         ::testing::Values(filter_ids::kCvpro, filter_ids::kCvpro2),
                         [](const ::testing::TestParamInfo<FilterClass>& info) {
                           // Names come from the position in Values, so index 0 must stay kCvpro
                           // and index 1 kCvpro2.
                           return info.index == 0 ? std::string("cvpro") : std::string("cvpro2");
                         });

TEST(FilterLibraries, EachRegistersOnlyItsOwnClass) {
  // With equal ids, the checks below could not tell the two libraries apart.
  ASSERT_STRNE(filter_ids::kCvpro.classId, filter_ids::kCvpro2.classId);
  for (const FilterClass* filter : {&filter_ids::kCvpro, &filter_ids::kCvpro2}) {
    RegDeleteTreeA(filter_ids::kClassesRoot, ClassKey(*filter).c_str());
  }
  {
    // This block unloads cvpro.ax before the checks, so the registry shows only what its
    // registration wrote.
    Library first(BuiltFilesFolder() + filter_ids::kCvpro.fileName);
    ASSERT_NE(first.get(), nullptr);
    ASSERT_EQ(first.entry("DllRegisterServer")(), S_OK);
  }
  EXPECT_TRUE(KeyExists(ClassKey(filter_ids::kCvpro)));
  EXPECT_FALSE(KeyExists(ClassKey(filter_ids::kCvpro2)));

  Library second(BuiltFilesFolder() + filter_ids::kCvpro2.fileName);
  ASSERT_NE(second.get(), nullptr);
  // cvpro2.ax never registered here. Its unregistration must still succeed and must touch only its
  // own class.
  ASSERT_EQ(second.entry("DllUnregisterServer")(), S_OK);
  EXPECT_TRUE(KeyExists(ClassKey(filter_ids::kCvpro))) << "cvpro2.ax removed cvpro.ax's class";
  // This test has no TearDown, so it removes cvpro.ax's class itself.
  RegDeleteTreeA(filter_ids::kClassesRoot, ClassKey(filter_ids::kCvpro).c_str());
}

// builtName is the file in the build folder; installedName is what OriginalFilename must name.
// They differ for the player and producer, e.g. vur2t.exe is named vur2.exe.
struct BuiltFile {
  const char* builtName;
  const char* installedName;
  const char* description;
  DWORD fileType;
};

class VersionInformationTest : public ::testing::TestWithParam<BuiltFile> {};

TEST_P(VersionInformationTest, NamesTheFileAndTheProduct) {
  const BuiltFile& file = GetParam();
  const std::string path = BuiltFilesFolder() + file.builtName;
  const test_support::VersionInformation version(path);
  ASSERT_TRUE(version.Present()) << path;
  EXPECT_EQ(version.Text("FileDescription"), file.description);
  EXPECT_EQ(version.Text("OriginalFilename"), file.installedName);
  EXPECT_EQ(version.Text("ProductName"), "Cantavia Player II PRO");
  ASSERT_NE(version.Fixed(), nullptr);
  // VFT_APP for the programs, VFT_DLL for the filter libraries.
  EXPECT_EQ(version.Fixed()->dwFileType, file.fileType);
}

INSTANTIATE_TEST_SUITE_P(Files, VersionInformationTest,
                         ::testing::Values(BuiltFile{"vur2t.exe", "vur2.exe", "Cantavia Player II", VFT_APP},
                                           BuiltFile{"cve.exe", "cve.exe", "Cantavia Editor II", VFT_APP},
                                           BuiltFile{"cvr2t.exe", "cvr2.exe", "Cantavia PROducer II",
                                                     VFT_APP},
                                           BuiltFile{"cvpro.ax", "cvpro.ax", "Cantavia Filter", VFT_DLL},
                                           BuiltFile{"cvpro2.ax", "cvpro2.ax", "Cantavia Filter 2", VFT_DLL}),
                         [](const ::testing::TestParamInfo<BuiltFile>& info) {
                           std::string name = info.param.builtName;
                           // "cvpro2.ax" gives "cvpro2"; the stems must stay unique for the test
                           // names.
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
