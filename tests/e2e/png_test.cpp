// The PNG writer: the file is read back here chunk by chunk, its check sums
// recomputed and its picture inflated and compared pixel by pixel. And where
// a capture shows something other than its background.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "driver/image.h"
#include "driver/paths.h"

namespace e2e {
namespace {

std::uint32_t BigEndian(const std::vector<std::uint8_t>& bytes, size_t at) {
  return (std::uint32_t{bytes.at(at)} << 24) | (std::uint32_t{bytes.at(at + 1)} << 16) |
         (std::uint32_t{bytes.at(at + 2)} << 8) | bytes.at(at + 3);
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// Splits a PNG file into its chunks, checking signature and check sums.
std::vector<Chunk> ReadChunks(const std::vector<std::uint8_t>& png) {
  const std::vector<std::uint8_t> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(png.size() >= 8 && std::equal(signature.begin(), signature.end(), png.begin()));
  std::vector<Chunk> chunks;
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = BigEndian(png, at);
    Chunk chunk{std::string(png.begin() + at + 4, png.begin() + at + 8),
                std::vector<std::uint8_t>(png.begin() + at + 8, png.begin() + at + 8 + length)};
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, png.data() + at + 4, 4 + length);
    EXPECT_EQ(BigEndian(png, at + 8 + length), static_cast<std::uint32_t>(crc)) << "chunk " << chunk.type;
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  return chunks;
}

// A picture whose pixels all differ from their neighbours, so that a row or
// channel out of place shows.
Image Pattern(int width, int height) {
  Image image{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.pixels.push_back(Rgb{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 13 + 5),
                                 static_cast<std::uint8_t>((x ^ y) * 3)});
  return image;
}

Image Decode(const std::vector<Chunk>& chunks) {
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  const auto& header = chunks.front().data;
  EXPECT_EQ(header.size(), 13u);
  Image image{static_cast<int>(BigEndian(header, 0)), static_cast<int>(BigEndian(header, 4)), {}};
  EXPECT_EQ(header[8], 8);   // bits per channel
  EXPECT_EQ(header[9], 2);   // RGB
  EXPECT_EQ(header[12], 0);  // not interlaced
  std::vector<std::uint8_t> packed;
  for (const Chunk& chunk : chunks)
    if (chunk.type == "IDAT") packed.insert(packed.end(), chunk.data.begin(), chunk.data.end());
  uLongf rawSize = static_cast<uLongf>(image.height) * (1 + 3 * image.width);
  std::vector<std::uint8_t> raw(rawSize);
  EXPECT_EQ(uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
  EXPECT_EQ(rawSize, raw.size());
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = raw.data() + static_cast<size_t>(y) * (1 + 3 * image.width);
    EXPECT_EQ(row[0], 0) << "filter of row " << y;
    for (int x = 0; x < image.width; ++x)
      image.pixels.push_back(Rgb{row[1 + 3 * x], row[2 + 3 * x], row[3 + 3 * x]});
  }
  return image;
}

TEST(Png, WritesAFileThatDecodesToThePicture) {
  for (auto [width, height] : std::map<int, int>{{1, 1}, {3, 2}, {41, 17}, {503, 297}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const Image picture = Pattern(width, height);
    const std::string path = TempFolder() + "vur2-e2e-png-test.png";
    WritePng(path, picture);
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    in.close();
    DeleteFileA(path.c_str());
    EXPECT_EQ(file, EncodePng(picture));
    EXPECT_EQ(Decode(ReadChunks(file)), picture);
  }
}

TEST(Png, RefusesAPathItCannotWrite) {
  EXPECT_THROW(WritePng(TempFolder() + "no such folder\\x.png", Pattern(2, 2)), std::runtime_error);
}

TEST(DrawnArea, IsTheSmallestRectangleOfWhatDiffersFromTheBackground) {
  const Rgb face{240, 240, 240}, ink{12, 37, 71};
  Image image{8, 6, std::vector<Rgb>(48, face)};
  auto paint = [&](int x, int y) { image.pixels[static_cast<size_t>(y) * image.width + x] = ink; };
  paint(2, 1);
  paint(5, 3);
  paint(7, 5);  // outside the area looked at below
  const RECT area{0, 0, 7, 5};
  const RECT drawn = DrawnArea(image, area, face);
  EXPECT_EQ(drawn.left, 2);
  EXPECT_EQ(drawn.top, 1);
  EXPECT_EQ(drawn.right, 6);
  EXPECT_EQ(drawn.bottom, 4);
  EXPECT_EQ(CountOf(image, area, ink), 2);
  EXPECT_EQ(CountOf(image, area, face), 33);
  // Nothing drawn: an empty rectangle. An area reaching outside the
  // picture is cut to it.
  const RECT none = DrawnArea(Image{4, 4, std::vector<Rgb>(16, face)}, RECT{-3, -3, 10, 10}, face);
  EXPECT_TRUE(IsRectEmpty(&none));
  EXPECT_EQ(CountOf(image, RECT{-3, -3, 100, 100}, ink), 3);
}

}  // namespace
}  // namespace e2e
