/*
 * Captures screen areas and draws system icons into a 32-bit top-down DIB section, turns the
 * result into RGB Image pixels, compares pictures and encodes them as PNG. Canvas owns a memory DC
 * with its bitmap selected for as long as the Canvas lives; CaptureScreen and RenderSystemIcon
 * draw into it, and ToImage then reorders the BGRA bytes into Rgb values. CaptureSettled repeats
 * captures until two in a row agree or a deadline passes. DrawnArea and CountOf first clip their
 * area to the picture. EncodePng writes the signature, an IHDR chunk, one zlib-compressed IDAT
 * chunk and an IEND chunk, each with its CRC.
 */
#include "driver/image.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "driver/owned.h"
#include "driver/wait.h"

namespace e2e {

namespace {

// A 32-bit top-down DIB section selected into a memory DC compatible with
// the screen.
class Canvas {
 public:
  Canvas(HDC screen, int width, int height)
      : width_(width), height_(height), dc_(CreateCompatibleDC(screen)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes row 0 the top row, so byte group i is pixel (i % width, i / width),
    // the same order that Image uses.
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // bits_ points into memory owned by the bitmap and stays valid only while bitmap_ lives.
    bitmap_.reset(CreateDIBSection(dc_.get(), &info, DIB_RGB_COLORS, &bits_, nullptr, 0));
    if (!dc_ || !bitmap_ || !bits_) throw std::runtime_error("cannot make a picture buffer");
    // Selecting the bitmap into the DC is what makes drawing on dc() land in bits_.
    selection_.emplace(dc_.get(), bitmap_.get());
  }
  HDC dc() const { return dc_.get(); }

  Image ToImage() const {
    // Makes sure any batched GDI drawing has reached the bits before they are read.
    GdiFlush();
    Image image{width_, height_, std::vector<Rgb>(static_cast<size_t>(width_) * height_)};
    const auto* bgra = static_cast<const std::uint8_t*>(bits_);
    for (size_t i = 0; i < image.pixels.size(); ++i)
      image.pixels[i] = Rgb{bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i]};
    return image;
  }

 private:
  // The declaration order matters: members are destroyed in reverse, so the selection is undone
  // first, then the bitmap is deleted, and the DC goes last.
  int width_, height_;
  MemoryDc dc_;
  win::GdiObject bitmap_;
  void* bits_ = nullptr;
  std::optional<Selection> selection_;
};

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Writes the most significant byte first; 256 becomes 00 00 01 00.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so the position where the type starts
  // is recorded.
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The check sum covers the chunk type and its data.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + typeAt, static_cast<uInt>(4 + data.size()));
  PutBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

Image CaptureScreen(const RECT& area) {
  // The right and bottom edges of a RECT are exclusive, so the area {10,10,30,20} is 20 by 10
  // pixels.
  const int width = area.right - area.left, height = area.bottom - area.top;
  if (width <= 0 || height <= 0) throw std::runtime_error("cannot capture an empty screen area");
  ScreenDc screen;
  if (!screen) throw std::runtime_error("cannot open the screen for a capture");
  Canvas canvas(screen.get(), width, height);
  // CAPTUREBLT includes layered windows in the copy.
  if (!BitBlt(canvas.dc(), 0, 0, width, height, screen.get(), area.left, area.top, SRCCOPY | CAPTUREBLT))
    throw std::runtime_error("cannot copy the screen (error " + std::to_string(GetLastError()) + ")");
  return canvas.ToImage();
}

Image CaptureSettled(HWND window, int timeoutMs) {
  // A program that answers is asked to paint the window now (the system
  // sends it WM_PAINT and waits), so that a page just switched is not taken
  // before it was drawn. One that is busy is taken as it stands.
  DWORD_PTR ignored = 0;
  // The WM_NULL round trip tests whether the program answers within 2000 ms; SMTO_ABORTIFHUNG
  // returns at once for a program the system considers hung.
  if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored))
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT area{};
  GetWindowRect(window, &area);
  Deadline deadline{Millis(timeoutMs)};
  Image last = CaptureScreen(area);
  for (;;) {
    // Pauses for twice the poll interval between captures, which gives the window time to draw
    // between them.
    std::this_thread::sleep_for(kPollInterval * 2);
    // The rectangle is read again each round, so a window that moves or resizes is captured where
    // it is now; a new size makes the Images unequal.
    GetWindowRect(window, &area);
    Image next = CaptureScreen(area);
    // The newest capture is returned even when the deadline ends the loop. The deadline is checked
    // only after a capture, so the call can run over the timeout by one round.
    if (next == last || deadline.Passed()) return next;
    last = std::move(next);
  }
}

Image RenderSystemIcon(LPCSTR iconId, Rgb background, SIZE size) {
  const int width = size.cx, height = size.cy;
  // A null instance makes LoadImageA load a predefined system icon, at the size requested.
  const win::Icon icon(static_cast<HICON>(LoadImageA(nullptr, iconId, IMAGE_ICON, width, height, 0)));
  if (!icon) throw std::runtime_error("cannot load a system icon");
  ScreenDc screen;
  Canvas canvas(screen.get(), width, height);
  win::GdiObject brush(CreateSolidBrush(RGB(background.r, background.g, background.b)));
  RECT all{0, 0, width, height};
  // The background is filled first so that the icon's transparent parts show that colour, the way
  // a captured control shows the box behind it.
  FillRect(canvas.dc(), &all, static_cast<HBRUSH>(brush.get()));
  DrawIconEx(canvas.dc(), 0, 0, icon.get(), width, height, 0, nullptr, DI_NORMAL);
  return canvas.ToImage();
}

double MeanDifference(const Image& a, const Image& b) {
  const int width = std::min(a.width, b.width), height = std::min(a.height, b.height);
  // Pictures with no shared area count as fully different.
  if (width <= 0 || height <= 0) return 255.0;
  long long sum = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Rgb p = a.At(x, y), q = b.At(x, y);
      // For p=(10,20,30) and q=(12,20,25) this adds 2+0+5=7. Dividing by 3*w*h gives the mean per
      // channel; long long holds up to 765 per pixel without overflow.
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
  return static_cast<double>(sum) / (3.0 * width * height);
}

namespace {

// `area` within the picture's bounds.
RECT Within(const Image& image, const RECT& area) {
  // Clamps to the picture; an area outside it gives right<=left or bottom<=top, and the loops over
  // it then run zero times.
  return RECT{std::max(area.left, 0L), std::max(area.top, 0L),
              std::min(area.right, static_cast<LONG>(image.width)),
              std::min(area.bottom, static_cast<LONG>(image.height))};
}

}  // namespace

RECT DrawnArea(const Image& image, const RECT& area, Rgb background) {
  const RECT inside = Within(image, area);
  // The bounds start inverted, so the first pixel found sets all four sides and later pixels can
  // only widen them.
  RECT drawn{inside.right, inside.bottom, inside.left, inside.top};
  for (LONG y = inside.top; y < inside.bottom; ++y)
    for (LONG x = inside.left; x < inside.right; ++x)
      if (!(image.At(x, y) == background)) {
        drawn.left = std::min(drawn.left, x);
        drawn.top = std::min(drawn.top, y);
        // Right and bottom are kept exclusive, hence x+1 and y+1.
        drawn.right = std::max(drawn.right, x + 1);
        drawn.bottom = std::max(drawn.bottom, y + 1);
      }
  // When no pixel was found, or the area was empty, left is still at least right, and an all-zero
  // RECT is returned.
  if (drawn.left >= drawn.right) return RECT{};
  return drawn;
}

int CountOf(const Image& image, const RECT& area, Rgb colour) {
  const RECT inside = Within(image, area);
  int count = 0;
  for (LONG y = inside.top; y < inside.bottom; ++y)
    for (LONG x = inside.left; x < inside.right; ++x)
      if (image.At(x, y) == colour) ++count;
  return count;
}

std::vector<std::uint8_t> EncodePng(const Image& image) {
  // Each row: filter type 0 (none), then the row's RGB bytes.
  std::vector<std::uint8_t> raw;
  // Each row takes 1 filter byte plus 3 bytes per pixel; a 100-pixel row takes 301.
  raw.reserve(static_cast<size_t>(image.height) * (1 + 3 * static_cast<size_t>(image.width)));
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < image.width; ++x) {
      Rgb p = image.At(x, y);
      raw.insert(raw.end(), {p.r, p.g, p.b});
    }
  }
  // compressBound gives the largest size the output can need; compress2 then sets packedSize to
  // the real size, and the vector is cut to it.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) !=
      Z_OK)
    throw std::runtime_error("cannot compress a picture");
  packed.resize(packedSize);

  std::vector<std::uint8_t> header;
  PutBigEndian(header, static_cast<std::uint32_t>(image.width));
  PutBigEndian(header, static_cast<std::uint32_t>(image.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace

  // The fixed eight-byte PNG signature.
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  // IEND has no data: its length is 0 and its CRC covers only the type.
  PutChunk(png, "IEND", {});
  return png;
}

void WritePng(const std::string& path, const Image& image) {
  std::vector<std::uint8_t> png = EncodePng(image);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Failures of the open or the write also show here, as the stream's error flags are sticky.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace e2e
