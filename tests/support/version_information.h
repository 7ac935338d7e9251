#pragma once
// The version information of a Windows image, as the tests of the shipped
// files, the setup program's resources and the sample product read it: its
// strings (in the one language the project writes, US English, Windows
// Latin 1) and its fixed numbers.
#include <windows.h>

#include <string>
#include <vector>

namespace test_support {

class VersionInformation {
 public:
  explicit VersionInformation(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return;
    block_.resize(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block_.data())) block_.clear();
  }
  bool Present() const { return !block_.empty(); }
  // A string value ("ProductName"); empty when there is none.
  std::string Text(const char* name) const {
    const std::string query = std::string("\\StringFileInfo\\040904E4\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (block_.empty() || !VerQueryValueA(block_.data(), query.c_str(), &value, &length))
      return std::string();
    return static_cast<const char*>(value);
  }
  // The fixed numbers; null when there are none.
  const VS_FIXEDFILEINFO* Fixed() const {
    void* value = nullptr;
    UINT length = 0;
    if (block_.empty() || !VerQueryValueA(block_.data(), "\\", &value, &length) ||
        length < sizeof(VS_FIXEDFILEINFO))
      return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

 private:
  std::vector<char> block_;
};

}  // namespace test_support
