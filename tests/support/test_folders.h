#pragma once
// Scratch folders and files of the tests, the same on Windows (under Wine)
// and on Linux. Paths are byte strings, as in the product.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace test_support {

// A new, empty folder of its own under the system's temporary folder; when
// the object goes it is removed with everything in it, read-only files too.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder, without a trailing separator.
  const std::string& Path() const { return path_; }
  // Path of `name` inside the folder.
  std::string operator/(std::string_view name) const;
  // Names of what lies directly in the folder.
  std::set<std::string> Entries() const;

 private:
  std::string path_;
};

// Removes a folder with everything in it, read-only files too. A link or
// reparse point inside is removed as a name (where the system lets it) and
// never entered: what it leads to is not the test's. Trailing separators are
// allowed.
void RemoveTree(const std::string& folder);

// Names of the entries of a folder (files, subfolders, links), not
// recursive. Throws std::runtime_error when there is no such folder: an
// empty listing must mean an empty folder.
std::set<std::string> FolderEntries(const std::string& folder);

// Whole-file writes and reads; both throw std::runtime_error when the file
// cannot be written or read, so that a fixture never silently goes missing.
void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);

// Bytes that a compressor cannot shrink, the same for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed);

}  // namespace test_support
