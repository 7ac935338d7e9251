/*
 * Keeps one scenario's screenshots: the constructor makes the scenario's folder and deletes the
 * .png files of an earlier run, and each Take saves a capture under the next sequence number,
 * counted from the files taken so far, followed by a short name made from the caller's text.
 */
#include "driver/shot_book.h"

#include <cctype>
#include <cstdio>

#include "driver/disk.h"
#include "driver/image.h"
#include "driver/paths.h"
#include "platform/handles.h"

namespace e2e {

namespace {

// "Please install first." -> "please-install-first"
std::string FileNamePart(const std::string& text) {
  std::string name;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      name += static_cast<char>(std::tolower(c));
    } else if (!name.empty() && name.back() != '-') {
      name += '-';
    }
    // Names are cut at about 40 characters, so a long caption still gives a short file name.
    if (name.size() >= 40) break;
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  // A text with no letters or digits, such as "!!", gives "shot".
  return name.empty() ? "shot" : name;
}

}  // namespace

ShotBook::ShotBook(const std::string& scenario) : folder_(ScreenshotsFolder() + scenario + "\\") {
  MakeFolders(folder_);
  WIN32_FIND_DATAA found{};
  win::FindHandle search(FindFirstFileA((folder_ + "*.png").c_str(), &found));
  if (!search) return;
  do {
    DeleteFileA((folder_ + found.cFileName).c_str());
  } while (FindNextFileA(search.get(), &found));
}

std::string ShotBook::Take(HWND window, const std::string& name) {
  char number[8];
  // Numbers are padded to two digits: the first shot is "01", and the hundredth becomes "100".
  std::snprintf(number, sizeof number, "%02zu", files_.size() + 1);
  const std::string path = folder_ + number + "-" + FileNamePart(name) + ".png";
  WritePng(path, CaptureSettled(window));
  files_.push_back(path);
  return path;
}

}  // namespace e2e
