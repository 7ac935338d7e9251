// Checks the resources that setup.exe carries: the pictures (stored for 200%,
// shown at the size of their places, reduced by area averaging), the icon
// sizes, the licence text's form, the manifest's requests and the version
// information.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classlib/pictures.h"
#include "platform/exceptions.h"
#include "resources/resource_ids.h"
#include "support/version_information.h"

namespace {

// Reads a resource from this test program's own image (module nullptr). The view points into the
// loaded image, so it needs no freeing and stays valid while the program runs. A missing or
// unloadable resource gives an empty view, which the tests treat as absent.
std::string_view ResourceBytes(int id, LPCSTR type) {
  HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type);
  if (info == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, info);
  if (loaded == nullptr) return {};
  return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, info)};
}

// The pixels of a bitmap as the screen holds them, rows from the top.
PicturePixels PixelsOf(HBITMAP bitmap) {
  BITMAP size{};
  // GetObjectA supplies only the size; the pixels come from GetDIBits below.
  GetObjectA(bitmap, sizeof size, &size);
  BITMAPINFO info = PixelsInfo(size.bmWidth, size.bmHeight);
  PicturePixels pixels{size.bmWidth, size.bmHeight,
                       std::vector<std::uint32_t>(static_cast<std::size_t>(size.bmWidth) * size.bmHeight)};
  const win::WindowDc screen(nullptr);
  const int rows =
      GetDIBits(screen.get(), bitmap, 0, size.bmHeight, pixels.pixels.data(), &info, DIB_RGB_COLORS);
  // Every row must be copied; a short count means the pixels were not all read.
  EXPECT_EQ(rows, size.bmHeight);
  // The fourth byte of each 32-bit pixel carries no colour, so clearing it lets comparisons see
  // only red, green and blue.
  for (std::uint32_t& pixel : pixels.pixels) pixel &= 0xFFFFFF;
  return pixels;
}

struct PictureCase {
  int id;
  const char* name;
  // The stored bitmap is twice this size in each direction.
  LONG placeWidth;  // the place the windows give it, at 96 dots per inch
  LONG placeHeight;
  WORD bitsPerPixel;
};

class PictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureTest, IsStoredCompressedAtTwiceTheSizeOfItsPlace) {
  const PictureCase& c = GetParam();
  // Nothing may be found under RT_BITMAP: the picture exists only as compressed RCDATA.
  EXPECT_TRUE(ResourceBytes(c.id, MAKEINTRESOURCEA(2) /* RT_BITMAP */).empty());
  const std::string file = InflatedPictureFile(c.id);
  // Both headers must fit before they are read; the info header starts right after the file
  // header.
  ASSERT_GE(file.size(), sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER));
  EXPECT_EQ(file.substr(0, 2), "BM");
  BITMAPINFOHEADER header;
  std::memcpy(&header, file.data() + sizeof(BITMAPFILEHEADER), sizeof header);
  EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
  // E.g. the banner's 247 x 67 place gives 494 x 134 stored.
  EXPECT_EQ(header.biWidth, 2 * c.placeWidth);
  EXPECT_EQ(header.biHeight, 2 * c.placeHeight);  // positive: bottom-up rows
  EXPECT_EQ(header.biBitCount, c.bitsPerPixel);
  // BI_RGB: uncompressed rows, as the picture decoding expects.
  EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
}

TEST_P(PictureTest, IsShownAtTheSizeOfItsPlaceAtEveryDpi) {
  const PictureCase& c = GetParam();
  // From 100% to 250% of 96 dots per inch.
  for (int dpi : {96, 120, 144, 192, 240}) {
    SCOPED_TRACE(dpi);
    // MulDiv rounds to the nearest whole: the banner at 120 dpi needs 247 * 120 / 96 = 308.75, so
    // 309 wide, and 83.75, so 84 high. The picture must come out exactly that size even when it is
    // not a whole multiple.
    const int width = MulDiv(c.placeWidth, dpi, 96), height = MulDiv(c.placeHeight, dpi, 96);
    win::Bitmap image = LoadPicture(c.id, width, height);
    ASSERT_TRUE(image);
    BITMAP bitmap{};
    EXPECT_EQ(GetObjectA(image.get(), sizeof bitmap, &bitmap), static_cast<int>(sizeof bitmap));
    EXPECT_EQ(bitmap.bmWidth, width);
    EXPECT_EQ(bitmap.bmHeight, height);
  }
}

// At 200% the screen shows the stored picture pixel for pixel; at 100% every
// pixel is the rounded mean of a 2 x 2 block of it.
TEST_P(PictureTest, IsTheStoredPictureAt200PercentAndItsBlockMeansAt100) {
  const PictureCase& c = GetParam();
  const PicturePixels stored = DecodeBitmapFile(InflatedPictureFile(c.id));
  ASSERT_EQ(stored.width, 2 * c.placeWidth);
  ASSERT_EQ(stored.height, 2 * c.placeHeight);
  // Asked for exactly its stored size, LoadPicture must return the decoded file unchanged.
  EXPECT_TRUE(PixelsOf(LoadPicture(c.id, stored.width, stored.height).get()) == stored);

  // Pixels are appended row by row from the top, the order PixelsOf returns.
  PicturePixels halved{c.placeWidth, c.placeHeight, {}};
  for (int y = 0; y < halved.height; ++y) {
    for (int x = 0; x < halved.width; ++x) {
      std::uint32_t pixel = 0;
      // Shifts 0, 8 and 16 take blue, green and red in turn from 0x00RRGGBB.
      for (int shift : {0, 8, 16}) {
        unsigned sum = 0;
        for (int dy : {0, 1})
          for (int dx : {0, 1}) sum += (stored.At(2 * x + dx, 2 * y + dy) >> shift) & 0xFF;
        // (sum + 2) / 4 rounds the mean half up: a block of 1, 1, 2, 2 sums to 6, and 8 / 4 = 2.
        pixel |= ((sum + 2) / 4) << shift;
      }
      halved.pixels.push_back(pixel);
    }
  }
  EXPECT_TRUE(PixelsOf(LoadPicture(c.id, halved.width, halved.height).get()) == halved);
}

// Places from resource_ids.h; the small picture and banner use 8 bits per pixel (256 colours), the
// splash 24.
INSTANTIATE_TEST_SUITE_P(Pictures, PictureTest,
                         ::testing::Values(PictureCase{IDB_SMALL, "small", 64, 64, 8},
                                           PictureCase{IDB_BANNER, "banner", 247, 67, 8},
                                           PictureCase{IDB_SPLASH, "splash", 400, 200, 24}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                           return std::string(info.param.name);
                         });

// The compressed splash picture holds exactly the picture file it was made
// from, pixel for pixel.
TEST(CompressedPicture, InflatesToThePictureFile) {
  std::ifstream source(VUR2_SPLASH_PICTURE, std::ios::binary);
  ASSERT_TRUE(source) << VUR2_SPLASH_PICTURE;
  // VUR2_SPLASH_PICTURE is the source picture's path, supplied by the build. The comparison covers
  // every byte, headers included.
  const std::string original((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(InflatedPictureFile(IDB_SPLASH) == original);
}

// Grey pixels of one row.
PicturePixels GreyRow(std::initializer_list<std::uint32_t> levels) {
  PicturePixels row{static_cast<int>(levels.size()), 1, {}};
  // Multiplying by 0x010101 puts one level in all three channels: 100 becomes 0x646464.
  for (std::uint32_t level : levels) row.pixels.push_back(level * 0x010101);
  return row;
}

PicturePixels Filled(int width, int height, std::uint32_t colour) {
  return {width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, colour)};
}

struct ScaleCase {
  const char* name;
  PicturePixels picture;
  int width;
  int height;
  PicturePixels expected;
};

class ScaleByAreaTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleByAreaTest, AveragesWhatEachNewPixelCovers) {
  const ScaleCase& c = GetParam();
  const PicturePixels scaled = ScaleByArea(c.picture, c.width, c.height);
  EXPECT_EQ(scaled.width, c.width);
  EXPECT_EQ(scaled.height, c.height);
  // Only the pixels are compared with expected; the sizes are checked through c.width and
  // c.height.
  EXPECT_EQ(scaled.pixels, c.expected.pixels);
}

// In "half", red's bytes 0, 1, 2, 3 sum to 6 and give (6 + 2) / 4 = 2, while blue's 0, 0, 0, 255
// give 257 / 4 = 64 = 0x40, hence 0x020040. In "two_to_three", the middle new pixel covers old
// [2/3, 4/3): equal parts of 0 and 255, 127.5, rounded to 128.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleByAreaTest,
    ::testing::Values(
        // The same size: unchanged.
        ScaleCase{"same_size",
                  {2, 2, {0x010203, 0xFFFEFD, 0x808080, 0x00FF00}},
                  2,
                  2,
                  {2, 2, {0x010203, 0xFFFEFD, 0x808080, 0x00FF00}}},
        // Half: the mean of each 2 x 2 block, rounded half up, per colour.
        ScaleCase{"half", {2, 2, {0x000000, 0x010000, 0x020000, 0x0300FF}}, 1, 1, {1, 1, {0x020040}}},
        // 5 to 4 (80%): new pixel n covers old [1.25n, 1.25n + 1.25).
        // (4*0 + 100) / 5, (3*100 + 2*200) / 5, (2*200 + 3*40) / 5, (40 + 4*250) / 5.
        ScaleCase{"five_to_four", GreyRow({0, 100, 200, 40, 250}), 4, 1, GreyRow({20, 140, 104, 208})},
        // Down a column the same way as along a row.
        ScaleCase{"five_to_four_down",
                  {1, 5, {0, 100 * 0x010101, 200 * 0x010101, 40 * 0x010101, 250 * 0x010101}},
                  1,
                  4,
                  {1, 4, {20 * 0x010101, 140 * 0x010101, 104 * 0x010101, 208 * 0x010101}}},
        // Above the stored size old pixels repeat, blended where a new pixel
        // straddles two.
        ScaleCase{"two_to_three", GreyRow({0, 255}), 3, 1, GreyRow({0, 128, 255})},
        // One colour stays that colour at any size, with nothing lost at the
        // edges.
        ScaleCase{"plain_down", Filled(800, 400, 0x123456), 500, 250, Filled(500, 250, 0x123456)},
        ScaleCase{"plain_odd", Filled(7, 5, 0xA0B0C0), 3, 2, Filled(3, 2, 0xA0B0C0)},
        ScaleCase{"plain_up", Filled(3, 2, 0xFFFFFF), 11, 13, Filled(11, 13, 0xFFFFFF)}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

// A bitmap file of 8 bits per pixel: `width` x `height`, `colours` entries
// in its colour table, every pixel index `index`.
std::string PaletteFile(int width, int height, int colours, unsigned char index) {
  // Each row is padded to a multiple of 4 bytes: width 3 takes 4 bytes, 3 pixels and one byte of
  // padding.
  const int stride = (width + 3) / 4 * 4;
  BITMAPFILEHEADER fileHeader{};
  BITMAPINFOHEADER infoHeader{};
  // 0x4D42 stored little-endian gives the bytes "B" then "M", the mark checked elsewhere.
  fileHeader.bfType = 0x4D42;
  // Pixels start after both headers and 4 bytes per colour entry: 14 + 40 + 64 = 118 for 16
  // colours.
  fileHeader.bfOffBits = sizeof fileHeader + sizeof infoHeader + 4 * colours;
  fileHeader.bfSize = fileHeader.bfOffBits + stride * height;
  infoHeader.biSize = sizeof infoHeader;
  infoHeader.biWidth = width;
  infoHeader.biHeight = height;
  infoHeader.biPlanes = 1;
  infoHeader.biBitCount = 8;
  // biCompression stays zero, which is BI_RGB.
  infoHeader.biClrUsed = colours;
  std::string file(reinterpret_cast<const char*>(&fileHeader), sizeof fileHeader);
  file.append(reinterpret_cast<const char*>(&infoHeader), sizeof infoHeader);
  for (int i = 0; i < colours; ++i) {
    // RGBQUAD holds blue, green, red, then a reserved byte: entry i gets blue i, green 2i, red 3i.
    const RGBQUAD entry{static_cast<BYTE>(i), static_cast<BYTE>(2 * i), static_cast<BYTE>(3 * i), 0};
    file.append(reinterpret_cast<const char*>(&entry), sizeof entry);
  }
  // Every pixel byte, padding included, holds the same index.
  file.append(static_cast<std::size_t>(stride) * height, static_cast<char>(index));
  return file;
}

TEST(BitmapFile, PixelsComeFromTheColourTable) {
  const PicturePixels pixels = DecodeBitmapFile(PaletteFile(3, 2, 16, 5));
  EXPECT_EQ(pixels.width, 3);
  EXPECT_EQ(pixels.height, 2);
  // Red 15, green 10, blue 5: entry 5 of the table (blue first in the file).
  EXPECT_EQ(pixels.pixels, std::vector<std::uint32_t>(6, 0x0F0A05));
}

TEST(BitmapFile, DamagedFilesAreRefused) {
  const std::string good = PaletteFile(3, 2, 16, 5);
  // Copies the good file with the one byte at `at` replaced.
  auto with = [&](std::size_t at, char byte) {
    std::string file = good;
    file[at] = byte;
    return file;
  };
  const std::size_t info = sizeof(BITMAPFILEHEADER);
  // Each case damages one thing. "no width" zeroes only the width's low byte, which is enough
  // because 3 fits in that byte. "index beyond the colour table" uses index 16 in a table of 16
  // entries, where the last entry is 15.
  const std::pair<const char*, std::string> cases[] = {
      {"truncated pixels", good.substr(0, good.size() - 1)},
      {"too short for its headers", good.substr(0, info + 10)},
      {"no bitmap mark", with(0, 'X')},
      {"index beyond the colour table", PaletteFile(3, 2, 16, 16)},
      {"16 bits per pixel", with(info + offsetof(BITMAPINFOHEADER, biBitCount), 16)},
      {"run-length compressed", with(info + offsetof(BITMAPINFOHEADER, biCompression), BI_RLE8)},
      {"no width", with(info + offsetof(BITMAPINFOHEADER, biWidth), 0)},
  };
  // Every damaged file must throw Exception rather than yield pixels.
  for (const auto& [name, file] : cases) EXPECT_THROW(DecodeBitmapFile(file), Exception) << name;
}

TEST(WindowIcon, OffersSixteenThirtyTwoAndFortyEightPixels) {
  // RT_GROUP_ICON: a 6-byte header, then one 14-byte entry per image.
  std::string_view group = ResourceBytes(IDI_MAIN, MAKEINTRESOURCEA(14));
  ASSERT_GE(group.size(), 6u);
  std::uint16_t count;
  // The image count follows the reserved and type words; memcpy avoids unaligned reads.
  std::memcpy(&count, group.data() + 4, sizeof count);
  // The exact size rules out a truncated directory or trailing bytes.
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::set<int> sizes;
  for (std::uint16_t i = 0; i < count; ++i) {
    // Each entry holds the width at byte 0, the height at 1, the bit count at 6 and the image's
    // resource id at 12. A width byte of 0 would mean 256, which is not among the expected sizes.
    const auto* entry = reinterpret_cast<const unsigned char*>(group.data() + 6 + 14 * i);
    EXPECT_EQ(entry[0], entry[1]) << "square image";
    std::uint16_t bits;
    std::memcpy(&bits, entry + 6, sizeof bits);
    EXPECT_EQ(bits, 32) << "image " << i;
    std::uint16_t imageId;
    std::memcpy(&imageId, entry + 12, sizeof imageId);
    // Every listed image must exist as its own RT_ICON resource.
    EXPECT_FALSE(ResourceBytes(imageId, MAKEINTRESOURCEA(3) /* RT_ICON */).empty());
    sizes.insert(entry[0]);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48}));
}

TEST(LicenceText, IsPlainAnsiWithCrLfLines) {
  std::string_view text = ResourceBytes(IDR_LICENCE, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  ASSERT_GT(text.size(), 200u);
  EXPECT_NE(text.find("Cantavia Player II PRO"), std::string_view::npos);
  // The last line must end with CRLF too.
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
    } else if (c == '\r') {
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare carriage return at " << i;
    } else {
      // Only printable ASCII from space to tilde is allowed, so a tab, zero or byte above 0x7E
      // fails.
      ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int{c} << " at " << i;
    }
  }
}

TEST(Manifest, RequestsAdministratorThemedControlsAndDpiAwareness) {
  // Resource type 24 is RT_MANIFEST. The checks are plain substring searches, so spacing and
  // attribute order do not matter, but the exact quoting does.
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
  // A length equal to MAX_PATH would mean a truncated path.
  ASSERT_TRUE(length > 0 && length < MAX_PATH);
  const test_support::VersionInformation version(path);
  ASSERT_TRUE(version.Present());
  EXPECT_EQ(version.Text("ProductName"), "Cantavia Player II PRO");
  EXPECT_EQ(version.Text("FileDescription"), "VUR2 Setup");
  EXPECT_EQ(version.Text("ProductVersion"), "1.2");

  const VS_FIXEDFILEINFO* fixed = version.Fixed();
  ASSERT_NE(fixed, nullptr);
  // MAKELONG(2, 1) gives 0x00010002: major version 1 in the high word and minor version 2 in the
  // low word, i.e. version 1.2.
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(2, 1));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(2, 1));
}

}  // namespace
