#pragma once
// Pictures of the screen: capture, comparison and PNG files.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A picture of 24-bit colour, rows from top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // width * height

  Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool operator==(const Image&) const = default;
};

// The screen within `area` (screen coordinates), as it is shown now.
Image CaptureScreen(const RECT& area);

// The screen area of a window once its picture has settled: two captures in
// a row (a poll interval apart) must agree, so that a page that is still
// being drawn is not taken half-drawn. Settles within `timeout` or returns
// the last capture.
Image CaptureSettled(HWND window, int timeoutMs = 2000);

// Draws a system icon (IDI_INFORMATION, ...) at `size` pixels on a plain
// background, the way an icon control of that size shows it: the icon's
// own image for that size where the system has one.
Image RenderSystemIcon(LPCSTR iconId, Rgb background, SIZE size);

// Mean difference per colour channel over the top-left area both pictures
// share; 0 for identical pictures, up to 255.
double MeanDifference(const Image& a, const Image& b);

// The smallest rectangle of `image` that holds every pixel within `area`
// (the picture's own coordinates) that is not `background`; an empty
// rectangle when there is none.
RECT DrawnArea(const Image& image, const RECT& area, Rgb background);

// How many pixels within `area` are `colour`.
int CountOf(const Image& image, const RECT& area, Rgb colour);

// PNG file of 8-bit RGB, no interlace. Throws std::runtime_error when the
// file cannot be written.
std::vector<std::uint8_t> EncodePng(const Image& image);
void WritePng(const std::string& path, const Image& image);

}  // namespace e2e
