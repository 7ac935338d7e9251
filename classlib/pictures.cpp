#include "classlib/pictures.h"

#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "classlib/application.h"
#include "classlib/exceptions.h"

namespace {

// No picture of this program comes near this; a larger size read from a
// damaged resource is refused before anything is allocated.
constexpr std::uint32_t kLargestPicture = 16u << 20;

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

// A bitmap for the screen from the bytes of a bitmap file.
win::Bitmap BitmapFromFile(const std::string& file) {
  BITMAPFILEHEADER fileHeader;
  BITMAPINFOHEADER infoHeader;
  if (file.size() < sizeof fileHeader + sizeof infoHeader) Damaged();
  std::memcpy(&fileHeader, file.data(), sizeof fileHeader);
  std::memcpy(&infoHeader, file.data() + sizeof fileHeader, sizeof infoHeader);
  if (fileHeader.bfType != 0x4D42 || fileHeader.bfOffBits >= file.size() || infoHeader.biWidth <= 0 ||
      infoHeader.biHeight <= 0 || infoHeader.biCompression != BI_RGB || infoHeader.biBitCount < 8) {
    Damaged();
  }
  const std::uint64_t stride =
      ((static_cast<std::uint64_t>(infoHeader.biWidth) * infoHeader.biBitCount + 31) / 32) * 4;
  if (stride * static_cast<std::uint64_t>(infoHeader.biHeight) > file.size() - fileHeader.bfOffBits)
    Damaged();

  const auto* info = reinterpret_cast<const BITMAPINFO*>(file.data() + sizeof fileHeader);
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, file.data() + fileHeader.bfOffBits,
                                  info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (!bitmap) throw Exception("A picture of the program cannot be shown.");
  return win::Bitmap(bitmap);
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

win::Bitmap LoadPicture(int id) {
  if (FindResourceA(ProgramModule(), MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_BITMAP))) {
    win::Bitmap bitmap(
        static_cast<HBITMAP>(LoadImageA(ProgramModule(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, 0)));
    if (!bitmap) Damaged();
    return bitmap;
  }
  const std::string file = InflatedPictureFile(id);
  if (file.empty()) throw Exception("A picture of the program is missing.");
  return BitmapFromFile(file);
}
