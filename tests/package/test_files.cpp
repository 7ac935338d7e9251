/*
 * Implements the test helpers: a scratch folder under the system temporary folder that gets a
 * unique name from a clock stamp and a process-wide counter and is removed with its content on
 * destruction, whole-file byte reads and writes that throw std::runtime_error on failure, a
 * non-recursive listing of entry names, and pseudo-random bytes that are the same for the same
 * seed.
 */
#include "test_files.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "file_ops.h"

namespace fs = std::filesystem;

namespace test_files {

ScratchFolder::ScratchFolder() {
  // The atomic counter keeps two folders apart when they are made within the same clock tick.
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path folder =
      fs::temp_directory_path() /
      ("vur2-package-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  fs::create_directories(folder);
  path_ = folder.string();
}

ScratchFolder::~ScratchFolder() {
  // The error_code overloads keep the destructor from throwing when the folder is already gone or
  // cannot be removed.
  std::error_code ignored;
  // Read-only files left by a test must not stop the removal.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    package::SetReadOnly(entry.path().string(), false);
  }
  fs::remove_all(path_, ignored);
}

std::string ScratchFolder::operator/(std::string_view name) const {
  return package::JoinPath(path_, name);
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // good() after the write covers a failed open and a failed write alike.
  if (!out.good()) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.good()) throw std::runtime_error("cannot read " + path);
  // istreambuf_iterator reads raw bytes, zeros included, with no whitespace skipping.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // Keeps the low 8 bits of each 32-bit output; mt19937 is fully specified by the C++ standard, so
  // a seed yields the same bytes everywhere.
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

}  // namespace test_files
