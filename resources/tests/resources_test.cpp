// Checks the resources that setup.exe carries: picture sizes and colour depths
// as the wizard and the splash window lay them out, the icon sizes, the licence
// text's form, the manifest's requests and the version information.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "classlib/pictures.h"
#include "resources/resource_ids.h"

namespace {

std::string_view ResourceBytes(int id, LPCSTR type) {
  HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type);
  if (info == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, info);
  if (loaded == nullptr) return {};
  return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, info)};
}

struct PictureCase {
  int id;
  const char* name;
  LONG width;
  LONG height;
  WORD bitsPerPixel;
  bool compressed;  // a bitmap file in gzip form (RCDATA) instead of a bitmap resource
};

class PictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureTest, HasTheSizeAndDepthTheWindowsLayOut) {
  const PictureCase& c = GetParam();
  // The bitmap's own header: after the file header when stored as a file.
  std::string file;
  std::string_view bytes;
  if (c.compressed) {
    EXPECT_TRUE(ResourceBytes(c.id, MAKEINTRESOURCEA(2) /* RT_BITMAP */).empty()) << c.name;
    file = InflatedPictureFile(c.id);
    ASSERT_GE(file.size(), sizeof(BITMAPFILEHEADER)) << c.name;
    EXPECT_EQ(file.substr(0, 2), "BM") << c.name;
    bytes = std::string_view(file).substr(sizeof(BITMAPFILEHEADER));
  } else {
    bytes = ResourceBytes(c.id, MAKEINTRESOURCEA(2) /* RT_BITMAP */);
  }
  ASSERT_GE(bytes.size(), sizeof(BITMAPINFOHEADER)) << c.name;
  BITMAPINFOHEADER header;
  std::memcpy(&header, bytes.data(), sizeof header);
  EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER)) << c.name;
  EXPECT_EQ(header.biWidth, c.width) << c.name;
  EXPECT_EQ(header.biHeight, c.height) << c.name;  // positive: bottom-up rows
  EXPECT_EQ(header.biBitCount, c.bitsPerPixel) << c.name;
  EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB)) << c.name;

  // The program turns it into a bitmap of that size.
  win::Bitmap image = LoadPicture(c.id);
  ASSERT_TRUE(image) << c.name;
  BITMAP bitmap{};
  EXPECT_EQ(GetObjectA(image.get(), sizeof bitmap, &bitmap), static_cast<int>(sizeof bitmap));
  EXPECT_EQ(bitmap.bmWidth, c.width) << c.name;
  EXPECT_EQ(bitmap.bmHeight, c.height) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureTest,
                         ::testing::Values(PictureCase{IDB_SMALL, "small", 64, 64, 8, false},
                                           PictureCase{IDB_BANNER, "banner", 247, 67, 8, true},
                                           PictureCase{IDB_SPLASH, "splash", 400, 200, 24, true}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                           return std::string(info.param.name);
                         });

// The compressed splash picture holds exactly the picture file it was made
// from, pixel for pixel.
TEST(CompressedPicture, InflatesToThePictureFile) {
  std::ifstream source(VUR2_SPLASH_PICTURE, std::ios::binary);
  ASSERT_TRUE(source) << VUR2_SPLASH_PICTURE;
  const std::string original((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(InflatedPictureFile(IDB_SPLASH) == original);
}

TEST(WindowIcon, OffersSixteenThirtyTwoAndFortyEightPixels) {
  // RT_GROUP_ICON: a 6-byte header, then one 14-byte entry per image.
  std::string_view group = ResourceBytes(IDI_MAIN, MAKEINTRESOURCEA(14));
  ASSERT_GE(group.size(), 6u);
  std::uint16_t count;
  std::memcpy(&count, group.data() + 4, sizeof count);
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::set<int> sizes;
  for (std::uint16_t i = 0; i < count; ++i) {
    const auto* entry = reinterpret_cast<const unsigned char*>(group.data() + 6 + 14 * i);
    EXPECT_EQ(entry[0], entry[1]) << "square image";
    std::uint16_t bits;
    std::memcpy(&bits, entry + 6, sizeof bits);
    EXPECT_EQ(bits, 32) << "image " << i;
    std::uint16_t imageId;
    std::memcpy(&imageId, entry + 12, sizeof imageId);
    EXPECT_FALSE(ResourceBytes(imageId, MAKEINTRESOURCEA(3) /* RT_ICON */).empty());
    sizes.insert(entry[0]);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48}));
}

TEST(LicenceText, IsPlainAnsiWithCrLfLines) {
  std::string_view text = ResourceBytes(IDR_LICENCE, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  ASSERT_GT(text.size(), 200u);
  EXPECT_NE(text.find("Cantavia Player II PRO"), std::string_view::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
    } else if (c == '\r') {
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare carriage return at " << i;
    } else {
      ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int{c} << " at " << i;
    }
  }
}

TEST(Manifest, RequestsAdministratorThemedControlsAndDpiAwareness) {
  std::string_view manifest = ResourceBytes(1 /* CREATEPROCESS_MANIFEST_RESOURCE_ID */, MAKEINTRESOURCEA(24));
  ASSERT_FALSE(manifest.empty());
  for (const char* needle : {"level=\"requireAdministrator\"", "name=\"Microsoft.Windows.Common-Controls\"",
                             "version=\"6.0.0.0\"", "<dpiAware", ">true</dpiAware>"}) {
    EXPECT_NE(manifest.find(needle), std::string_view::npos) << needle;
  }
}

TEST(VersionInformation, NamesTheProductAndTheSetup) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  ASSERT_TRUE(length > 0 && length < MAX_PATH);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));

  auto text = [&](const char* name) {
    std::string query = std::string("\\StringFileInfo\\040904E4\\") + name;
    void* value = nullptr;
    UINT valueLength = 0;
    if (!VerQueryValueA(block.data(), query.c_str(), &value, &valueLength)) return std::string();
    return std::string(static_cast<const char*>(value));
  };
  EXPECT_EQ(text("ProductName"), "Cantavia Player II PRO");
  EXPECT_EQ(text("FileDescription"), "VUR2 Setup");
  EXPECT_EQ(text("ProductVersion"), "1.2");

  void* value = nullptr;
  UINT valueLength = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &valueLength));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(2, 1));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(2, 1));
}

}  // namespace
