#pragma once
// Helpers shared by the archive tests: fixture paths, scratch folders and
// whole-file reads and writes. Paths are plain byte strings, as in the
// product.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace archive_test {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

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

inline std::string Join(const std::string& folder, const std::string& name) {
  return folder + kSeparator + name;
}

inline std::string Fixture(const std::string& name) { return Join(HostPath(ARCHIVE_FIXTURES), name); }
// A file that went into the fixture archives ("sub/dir/nested.txt").
inline std::string Content(std::string name) {
  std::replace(name.begin(), name.end(), '/', kSeparator);
  return Join(Fixture("content"), name);
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(path), error);
}

// Names of the entries of a folder, sorted.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An empty folder of its own under the temporary folder, removed with all it
// holds at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder() {
    static std::atomic<int> counter{0};
#ifdef _WIN32
    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    std::string base = std::string(temp) + "vur2-archive-" + std::to_string(GetCurrentProcessId());
#else
    std::string base = std::filesystem::temp_directory_path().string() + "/vur2-archive-" + std::to_string(getpid());
#endif
    path_ = base + "-" + std::to_string(counter++);
    std::filesystem::remove_all(std::filesystem::path(path_));
    std::filesystem::create_directories(std::filesystem::path(path_));
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(path_), error);
  }

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return Join(path_, name); }
  std::vector<std::string> Names() const { return FolderNames(path_); }

 private:
  std::string path_;
};

}  // namespace archive_test
