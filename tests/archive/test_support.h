#pragma once
// Helpers of the archive tests: where the fixture archives and the files
// that went into them lie. Scratch folders and whole-file reads and writes
// are the tests' shared ones (test_folders.h). Paths are plain byte strings,
// as in the product.
#include <algorithm>
#include <string>

#include "package/file_ops.h"
#include "support/test_folders.h"

namespace archive_test {

// A path of the build tree as this system names it: under Wine the Unix
// root is drive Z:.
inline std::string HostPath(std::string path) {
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') {
    path = "Z:" + path;
    std::replace(path.begin(), path.end(), '/', '\\');
  }
#endif
  return path;
}

inline std::string Fixture(const std::string& name) {
  return package::JoinPath(HostPath(ARCHIVE_FIXTURES), name);
}
// A file that went into the fixture archives ("sub/dir/nested.txt").
inline std::string Content(std::string name) {
  std::replace(name.begin(), name.end(), '/', package::kPathSeparator);
  return package::JoinPath(Fixture("content"), name);
}

}  // namespace archive_test
