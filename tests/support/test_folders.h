#pragma once
// Scratch folders of the tests, the same on Windows (under Wine) and on
// Linux. Paths are byte strings, as in the product.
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

 private:
  std::string path_;
};

// Removes a folder with everything in it, read-only files too. A link or
// reparse point inside is removed as a name (where the system lets it) and
// never entered: what it leads to is not the test's. Trailing separators are
// allowed.
void RemoveTree(const std::string& folder);

}  // namespace test_support
