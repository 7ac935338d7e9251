#pragma once
// Fixtures on disk for the install-package tests: a scratch folder that is
// removed with everything in it, and whole-file reads and writes.
#include <set>
#include <string>
#include <string_view>

namespace test_files {

// A new, empty folder under the system's temporary folder; removed with its
// content when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }
  // Path of `name` inside the folder.
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);
// Names of the entries of a folder (files and subfolders), not recursive.
std::set<std::string> Entries(const std::string& folder);
// Bytes that a compressor cannot shrink, the same for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed);

}  // namespace test_files
