#include "classlib/pictures.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "classlib/application.h"
#include "platform/exceptions.h"

namespace {

// No picture of this program comes near this; a larger size read from a
// damaged resource is refused before anything is allocated.
constexpr std::uint32_t kLargestPicture = 16u << 20;
// Sides of a picture, stored or on the screen, stay below this, which keeps
// the sums of the area averaging within 32 bits per row.
constexpr int kLongestSide = 1 << 15;

HMODULE ProgramModule() {
  return Application().Instance() ? Application().Instance() : GetModuleHandleA(nullptr);
}

std::string_view ResourceBytes(int id, LPCSTR type) {
  HMODULE module = ProgramModule();
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {};
  return {static_cast<const char*>(bytes), SizeofResource(module, found)};
}

[[noreturn]] void Damaged() { throw Exception("A picture of the program is damaged."); }

// How much of each old pixel lies under one new pixel, along one side. In
// units where an old pixel is `newSize` long and a new one `oldSize`, so
// the shares of every new pixel add up to `oldSize`.
struct Share {
  int old;
  std::uint32_t amount;
};

std::vector<std::vector<Share>> SharesAlong(int oldSize, int newSize) {
  std::vector<std::vector<Share>> shares(static_cast<std::size_t>(newSize));
  for (int n = 0; n < newSize; ++n) {
    const std::uint64_t start = static_cast<std::uint64_t>(n) * oldSize, end = start + oldSize;
    for (std::uint64_t o = start / newSize; o * newSize < end; ++o) {
      const std::uint64_t from = std::max(start, o * newSize), to = std::min(end, (o + 1) * newSize);
      shares[n].push_back({static_cast<int>(o), static_cast<std::uint32_t>(to - from)});
    }
  }
  return shares;
}

}  // namespace

std::string InflatedPictureFile(int id) {
  const std::string_view packed = ResourceBytes(id, reinterpret_cast<LPCSTR>(RT_RCDATA));
  if (packed.empty()) return {};
  // gzip ends with the size of what it holds, in 4 little-endian bytes.
  if (packed.size() < 18) Damaged();
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i)
    size |= std::uint32_t{static_cast<unsigned char>(packed[packed.size() - 4 + i])} << (8 * i);
  if (size == 0 || size > kLargestPicture) Damaged();

  std::string file(size, '\0');
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) Damaged();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(file.data());
  stream.avail_out = size;
  const int result = inflate(&stream, Z_FINISH);
  const bool whole = result == Z_STREAM_END && stream.total_out == size && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole) Damaged();
  return file;
}

PicturePixels DecodeBitmapFile(const std::string& file) {
  BITMAPFILEHEADER fileHeader;
  BITMAPINFOHEADER infoHeader;
  if (file.size() < sizeof fileHeader + sizeof infoHeader) Damaged();
  std::memcpy(&fileHeader, file.data(), sizeof fileHeader);
  std::memcpy(&infoHeader, file.data() + sizeof fileHeader, sizeof infoHeader);
  const int bits = infoHeader.biBitCount;
  if (fileHeader.bfType != 0x4D42 || infoHeader.biSize < sizeof infoHeader || infoHeader.biWidth <= 0 ||
      infoHeader.biWidth >= kLongestSide || infoHeader.biHeight <= 0 || infoHeader.biHeight >= kLongestSide ||
      infoHeader.biCompression != BI_RGB || (bits != 8 && bits != 24) || fileHeader.bfOffBits > file.size()) {
    Damaged();
  }
  const int width = infoHeader.biWidth, height = infoHeader.biHeight;
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  if (stride * height > file.size() - fileHeader.bfOffBits) Damaged();

  // The colour table of a picture of 256 colours follows the info header.
  std::vector<std::uint32_t> colours;
  if (bits == 8) {
    const std::size_t count = infoHeader.biClrUsed ? infoHeader.biClrUsed : 256;
    const std::size_t first = sizeof fileHeader + infoHeader.biSize;
    if (count > 256 || first + 4 * count > fileHeader.bfOffBits) Damaged();
    colours.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      RGBQUAD entry;
      std::memcpy(&entry, file.data() + first + 4 * i, sizeof entry);
      colours[i] = (std::uint32_t{entry.rgbRed} << 16) | (std::uint32_t{entry.rgbGreen} << 8) | entry.rgbBlue;
    }
  }

  PicturePixels picture{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    // Rows are stored from the bottom up.
    const auto* row = reinterpret_cast<const unsigned char*>(file.data() + fileHeader.bfOffBits +
                                                             stride * (height - 1 - y));
    std::uint32_t* out = &picture.pixels[static_cast<std::size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      if (bits == 8) {
        if (row[x] >= colours.size()) Damaged();
        out[x] = colours[row[x]];
      } else {
        const unsigned char* p = row + 3 * x;  // blue, green, red
        out[x] = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
      }
    }
  }
  return picture;
}

PicturePixels ScaleByArea(const PicturePixels& picture, int width, int height) {
  if (width <= 0 || height <= 0 || width >= kLongestSide || height >= kLongestSide || picture.width <= 0 ||
      picture.height <= 0 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) {
    throw Exception("A picture of the program cannot be shown at this size.");
  }
  const auto across = SharesAlong(picture.width, width);
  const auto down = SharesAlong(picture.height, height);

  // Along the rows first: per old row and new column, the sum of each
  // colour weighted by the shares (at most 255 * old width).
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(picture.height) * width * 3);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t sum[3] = {};
      for (const Share& share : across[x]) {
        const std::uint32_t pixel = picture.At(share.old, y);
        for (int c = 0; c < 3; ++c) sum[c] += ((pixel >> (8 * c)) & 0xFF) * share.amount;
      }
      std::copy(sum, sum + 3, &rows[(static_cast<std::size_t>(y) * width + x) * 3]);
    }
  }
  // Then down the columns, and every sum divided by the whole area, rounded.
  const std::uint64_t area = static_cast<std::uint64_t>(picture.width) * picture.height;
  PicturePixels scaled{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint64_t sum[3] = {};
      for (const Share& share : down[y]) {
        const std::uint32_t* row = &rows[(static_cast<std::size_t>(share.old) * width + x) * 3];
        for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t{row[c]} * share.amount;
      }
      std::uint32_t pixel = 0;
      for (int c = 0; c < 3; ++c) pixel |= static_cast<std::uint32_t>((sum[c] + area / 2) / area) << (8 * c);
      scaled.pixels[static_cast<std::size_t>(y) * width + x] = pixel;
    }
  }
  return scaled;
}

BITMAPINFO PixelsInfo(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

win::Bitmap LoadPicture(int id, int width, int height) {
  const std::string file = InflatedPictureFile(id);
  if (file.empty()) throw Exception("A picture of the program is missing.");
  PicturePixels shown = DecodeBitmapFile(file);
  // Stored for the screen at hand (200%), the picture is drawn as it is.
  if (shown.width != width || shown.height != height) shown = ScaleByArea(shown, width, height);

  BITMAPINFO info = PixelsInfo(shown.width, shown.height);
  const win::WindowDc screen(nullptr);
  HBITMAP bitmap =
      CreateDIBitmap(screen.get(), &info.bmiHeader, CBM_INIT, shown.pixels.data(), &info, DIB_RGB_COLORS);
  if (!bitmap) throw Exception("A picture of the program cannot be shown.");
  return win::Bitmap(bitmap);
}
