#pragma once
// Pictures of the running program. Each is a bitmap file compressed with
// gzip, in an RCDATA resource, drawn for a screen at 200% (twice the size of
// its place at 96 dots per inch). The program reduces it to the size of its
// place on the screen by area averaging, so that it stays crisp at 100%,
// 125% and 150% and is shown pixel for pixel at 200%.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/handles.h"

// The pixels of a picture, rows from top to bottom, each 0x00RRGGBB.
struct PicturePixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // width * height

  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool operator==(const PicturePixels&) const = default;
};

// How PicturePixels lie in memory, for the system's bitmap functions: 32 bits
// per pixel, rows from the top.
BITMAPINFO PixelsInfo(int width, int height);

// The picture `id` as a bitmap for the screen of `width` x `height` pixels.
// Throws Exception when the program has no such picture or its data are
// damaged.
win::Bitmap LoadPicture(int id, int width, int height);

// The bitmap file held compressed in the RCDATA resource `id`, or "" when
// there is none. Throws Exception when the data do not inflate whole.
std::string InflatedPictureFile(int id);

// The pixels of a bitmap file of 8 (with its colour table) or 24 bits per
// pixel. Throws Exception when the file is damaged.
PicturePixels DecodeBitmapFile(const std::string& file);

// `picture` brought to `width` x `height` by area averaging: every new pixel
// is the mean of the old pixels it covers, each weighted by the share of it
// that lies under the new pixel. A reduction by a whole factor averages
// blocks; the same size gives the picture back unchanged.
PicturePixels ScaleByArea(const PicturePixels& picture, int width, int height);
