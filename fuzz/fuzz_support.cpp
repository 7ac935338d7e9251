/*
 * Shared helpers for the fuzz targets: a failing check that prints and aborts, byte escaping for
 * messages, one scratch folder per process with folders made and emptied below it, tree listing,
 * whole-file reads and writes, and a second reading of the item record header and the file-name
 * rules. The first ScratchRoot call makes the scratch root and registers its removal at exit;
 * FreshFolder goes through ScratchRoot. Failed file operations go through FUZZ_CHECK into Fail and
 * stop the run, with the path in the message.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fuzz {

namespace fs = std::filesystem;

// abort runs no exit handlers, so after a failure the scratch folder stays on disk.
void Fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "\n==fuzz check failed== %s:%d: %s\n", file, line, what.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string Printable(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped as well, so a literal "\x" in the input cannot pass for an escape:
    // a backslash prints as \x5C and a newline as \x0A.
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      text += c;
    } else {
      text += "\\x";
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0xF];
    }
  }
  return text;
}

namespace {

std::string MakeScratchRoot() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X characters in place, so
  // afterwards pattern holds the new folder's path.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vur2-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    FUZZ_CHECK(false, "cannot make a scratch folder from " + pattern);
  }
  return pattern;
}

// Null until the first ScratchRoot call, then points at its static string.
std::string* root = nullptr;

void RemoveScratchRoot() {
  if (root == nullptr) return;
  std::error_code ignored;
  fs::remove_all(*root, ignored);
}

}  // namespace

const std::string& ScratchRoot() {
  if (root == nullptr) {
    // The handler is registered after this static is built, so at exit it runs before the string
    // is destroyed.
    static std::string made = MakeScratchRoot();
    root = &made;
    std::atexit(RemoveScratchRoot);
  }
  return *root;
}

std::string FreshFolder(std::string_view relativePath) {
  const fs::path folder = fs::path(ScratchRoot()) / relativePath;
  std::error_code error;
  fs::create_directories(folder, error);
  FUZZ_CHECK(!error && fs::is_directory(folder), "cannot make the folder " + folder.string());
  // An existing folder may still hold what earlier inputs left, so it is emptied on each call.
  EmptyFolder(folder.string());
  return folder.string();
}

void EmptyFolder(const std::string& folder) {
  std::error_code error;
  // If the folder cannot be opened, the loop runs zero times and the check after it reports the
  // error.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    // Files the product made read-only are removed all the same.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(entry.path(), error);
    FUZZ_CHECK(!error, "cannot remove " + entry.path().string() + ": " + error.message());
  }
  FUZZ_CHECK(!error, "cannot list the folder " + folder + ": " + error.message());
}

Listing ListTree(const std::string& folder) {
  Listing listing;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path relative = it->path().lexically_relative(folder);
    // A symbolic link to a folder is listed as a file of size 0 and is not descended into.
    const bool isFolder = it->is_directory() && !it->is_symlink();
    listing[relative.generic_string()] =
        isFolder ? -1 : static_cast<std::int64_t>(it->is_regular_file() ? it->file_size() : 0);
  }
  FUZZ_CHECK(!error, "cannot list the folder " + folder + ": " + error.message());
  return listing;
}

std::string Describe(const Listing& listing) {
  std::string text;
  for (const auto& [path, size] : listing) {
    // Example: "sub/" for a folder and "sub/a.txt (5 bytes)" for a file, each on its own indented
    // line.
    text += "\n  " + Printable(path) + (size < 0 ? "/" : " (" + std::to_string(size) + " bytes)");
  }
  return text.empty() ? " (nothing)" : text;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The check comes after close, so a failed open, write or final flush all fail it.
  FUZZ_CHECK(out.good(), "cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  FUZZ_CHECK(in.good(), "cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RecordHeader ReadRecordHeader(std::string_view record) {
  RecordHeader result;
  package::ItemHeader& header = result.header;
  std::size_t at = 0;
  // Each field is a length byte followed by that many bytes. substr keeps only what is there, so a
  // cut field is partly filled and take returns false. Example: bytes 0, 3, 'a', 'b' give kind 0,
  // fileName "ab", at 5 > 4, and the status stays kTruncated.
  const auto take = [&](std::string& field) {
    const std::size_t length = static_cast<unsigned char>(record[at++]);
    field.assign(record.substr(at, length));
    at += length;
    return at <= record.size();
  };
  if (record.size() < 1) return result;
  header.locationKind = static_cast<std::uint8_t>(record[at++]);
  if (record.size() < 2 || !take(header.fileName)) return result;
  if (at >= record.size() || !take(header.digest)) return result;
  // length is set once both fields are complete, even when a rule below then fails.
  result.length = at;
  // The name is judged before the digest, so a record with both wrong reports kBadFileName.
  if (!NameAllowed(header.fileName)) {
    result.status = package::HeaderStatus::kBadFileName;
  } else if (header.digest.size() != 32 ||
             header.digest.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    result.status = package::HeaderStatus::kBadDigest;
  } else {
    result.status = package::HeaderStatus::kOk;
  }
  return result;
}

bool NameAllowed(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;

  // Devices answer to their name before the first dot, trailing spaces
  // ignored, in any letter case.
  std::string stem;
  // With no dot, find returns npos and the stem is the whole name. Only ASCII letters are
  // upper-cased.
  for (const char c : name.substr(0, name.find('.'))) {
    stem += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // "con .txt" gives the stem CON and is refused. An all-space stem becomes empty, because npos +
  // 1 wraps to 0.
  stem.erase(stem.find_last_not_of(' ') + 1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (stem == device) return false;
  }
  // The size test leaves names such as COM10 allowed.
  if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT"))) {
    // COM1 to COM9 and LPT1 to LPT9, also with the ANSI superscript digits.
    const auto digit = static_cast<unsigned char>(stem[3]);
    if ((digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3) {
      return false;
    }
  }
  return true;
}

}  // namespace fuzz
