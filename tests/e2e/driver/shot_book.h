#pragma once
// The screenshots of one scenario, numbered in the order taken:
// <build>\screenshots\<scenario>\NN-name.png.
#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

class ShotBook {
 public:
  // Empties the scenario's folder of the pictures of an earlier run.
  explicit ShotBook(const std::string& scenario);

  // Saves the screen area of `window` once its picture has settled and
  // returns the file's path.
  std::string Take(HWND window, const std::string& name);

  const std::string& Folder() const { return folder_; }
  const std::vector<std::string>& Files() const { return files_; }

 private:
  std::string folder_;
  std::vector<std::string> files_;
};

}  // namespace e2e
