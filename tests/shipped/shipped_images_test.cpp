// The shipped images as Windows checks them and Wine does not: each
// manifest's identity names the processor of the image it sits in, and every
// image keeps ASLR and DEP; the setup program and the unzip engine import no
// library that could load from their folder before their first line; the
// unzip engine tells its own version.
#include <gtest/gtest.h>
#include <vur2_version.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pe_image.h"
#include "support/test_folders.h"
#include "support/version_information.h"

namespace {

std::vector<std::string> ShippedImages() {
  std::vector<std::string> paths;
  std::string_view list = VUR2_SHIPPED_IMAGES;
  while (!list.empty()) {
    const std::size_t bar = list.find('|');
    paths.emplace_back(list.substr(0, bar));
    list = bar == std::string_view::npos ? std::string_view() : list.substr(bar + 1);
  }
  return paths;
}

TEST(ShippedImages, NameTheirOwnProcessorAndKeepAslrAndDep) {
  const std::vector<std::string> paths = ShippedImages();
  ASSERT_EQ(paths.size(), 7u);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const pe_image::Image image = pe_image::ReadImage(test_support::ReadBytes(path));
    EXPECT_EQ(pe_image::ShippedImageProblems(image), std::vector<std::string>());
  }
}

TEST(ShippedImages, SetupManifestNamesTheProcessor) {
  // The check above has something to compare: setup.exe's manifest names a
  // processor, and it is the image's.
  const pe_image::Image image = pe_image::ReadImage(test_support::ReadBytes(VUR2_DEMO_SETUP));
  ASSERT_EQ(image.manifests.size(), 1u);
  const std::optional<std::string> architecture = pe_image::AssemblyArchitecture(image.manifests[0]);
  ASSERT_TRUE(architecture.has_value());
  EXPECT_EQ(*architecture, pe_image::ManifestArchitectureOf(image.machine));
  EXPECT_EQ(*architecture, "x86");
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST(ShippedImages, SetupAndEngineImportOnlyKernel32AndTheCRuntime) {
  // What an import table names loads, and runs its entry point, before the
  // program's first line: only what the C runtime calls before WinMain (or
  // the engine's DllMain), both of them libraries that Windows always takes
  // from its system folder. Every other library loads on first use, after
  // the program has limited the library search (cmake/DelayImports.cmake).
  for (const char* path : {VUR2_DEMO_SETUP, VUR2_DEMO_ENGINE}) {
    SCOPED_TRACE(path);
    std::vector<std::string> imported = pe_image::ReadImage(test_support::ReadBytes(path)).importedLibraries;
    std::transform(imported.begin(), imported.end(), imported.begin(), Lower);
    std::sort(imported.begin(), imported.end());
    EXPECT_EQ(imported, (std::vector<std::string>{"kernel32.dll", "msvcrt.dll"}))
        << "a library outside cmake/DelayImports.cmake is imported: add a .def for it there";
  }
}

using test_support::VersionInformation;

TEST(ShippedImages, EngineTellsItsOwnNameAndTheSetupsProductVersion) {
  const VersionInformation engine(VUR2_DEMO_ENGINE);
  const VersionInformation setup(VUR2_DEMO_SETUP);
  ASSERT_TRUE(engine.Present());
  ASSERT_TRUE(setup.Present());

  EXPECT_EQ(engine.Text("FileDescription"), "VUR2 Setup unzip engine");
  EXPECT_EQ(engine.Text("OriginalFilename"), "UnzDll.dll");
  EXPECT_EQ(engine.Text("ProductName"), setup.Text("ProductName"));
  EXPECT_EQ(engine.Text("ProductVersion"), setup.Text("ProductVersion"));
  EXPECT_EQ(engine.Text("ProductVersion"), VUR2_VERSION_TEXT);
  EXPECT_EQ(engine.Text("FileVersion"), VUR2_VERSION_TEXT);

  const VS_FIXEDFILEINFO* engineFixed = engine.Fixed();
  const VS_FIXEDFILEINFO* setupFixed = setup.Fixed();
  ASSERT_NE(engineFixed, nullptr);
  ASSERT_NE(setupFixed, nullptr);
  EXPECT_EQ(engineFixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(engineFixed->dwProductVersionMS, setupFixed->dwProductVersionMS);
  EXPECT_EQ(engineFixed->dwProductVersionLS, setupFixed->dwProductVersionLS);
  const WORD numbers[] = {VUR2_VERSION_NUMBERS};
  EXPECT_EQ(engineFixed->dwProductVersionMS, static_cast<DWORD>(MAKELONG(numbers[1], numbers[0])));
  EXPECT_EQ(engineFixed->dwProductVersionLS, static_cast<DWORD>(MAKELONG(numbers[3], numbers[2])));
}

}  // namespace
