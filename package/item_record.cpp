#include "item_record.h"

#include <algorithm>
#include <array>

namespace package {

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToUpper(a[i]) != ToUpper(b[i])) return false;
  }
  return true;
}

// Device names open a device instead of a file, with or without an
// extension ("NUL", "com1.txt").
bool IsDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (EqualsIgnoringCase(stem, device)) return true;
  }
  if (stem.size() == 4 &&
      (EqualsIgnoringCase(stem.substr(0, 3), "COM") || EqualsIgnoringCase(stem.substr(0, 3), "LPT"))) {
    const unsigned char digit = static_cast<unsigned char>(stem[3]);
    // 1 to 9, and the superscript digits 1, 2 and 3 of the ANSI code page.
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  }
  return false;
}

}  // namespace

bool IsValidItemFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20) return false;  // control characters and the zero byte
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '/':
      case '\\':
      case '|':
      case '?':
      case '*':
        return false;
      default:
        break;
    }
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  return !IsDeviceName(name);
}

bool IsValidDigest(std::string_view digest) {
  if (digest.size() != kDigestDigits) return false;
  for (const char c : digest) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

std::string EncodeItemHeader(std::uint8_t locationKind, std::string_view fileName, std::string_view digest) {
  if (!IsValidItemFileName(fileName) || fileName.size() > 255) {
    throw PackageError("\"" + std::string(fileName) + "\" cannot be the name of an installed file");
  }
  if (!IsValidDigest(digest)) {
    throw PackageError("\"" + std::string(digest) + "\" is not an MD5 digest of 32 hexadecimal digits");
  }
  std::string header;
  header.reserve(3 + fileName.size() + digest.size());
  header += static_cast<char>(locationKind);
  header += static_cast<char>(fileName.size());
  header += fileName;
  header += static_cast<char>(digest.size());
  header += digest;
  return header;
}

HeaderStatus ReadItemHeader(File& record, ItemHeader& header) {
  header = ItemHeader{};
  unsigned char length = 0;
  std::array<char, 255> field{};

  if (record.ReadFully(&header.locationKind, 1) != 1) return HeaderStatus::kTruncated;
  if (record.ReadFully(&length, 1) != 1) return HeaderStatus::kTruncated;
  std::size_t read = record.ReadFully(field.data(), length);
  header.fileName.assign(field.data(), read);
  if (read != length) return HeaderStatus::kTruncated;

  if (record.ReadFully(&length, 1) != 1) return HeaderStatus::kTruncated;
  read = record.ReadFully(field.data(), length);
  header.digest.assign(field.data(), read);
  if (read != length) return HeaderStatus::kTruncated;

  if (!IsValidItemFileName(header.fileName)) return HeaderStatus::kBadFileName;
  if (!IsValidDigest(header.digest)) return HeaderStatus::kBadDigest;
  return HeaderStatus::kOk;
}

HeaderStatus ParseItemHeader(std::string_view bytes, ItemHeader& header, std::size_t& size) {
  header = ItemHeader{};
  std::size_t at = 0;
  // A field of `length` bytes at `at`, as far as the bytes reach.
  const auto field = [&](std::size_t length, std::string& into) {
    into.assign(bytes.substr(std::min(at, bytes.size()), length));
    at += length;
    return into.size() == length;
  };
  if (bytes.size() < 2) return HeaderStatus::kTruncated;
  header.locationKind = static_cast<std::uint8_t>(bytes[0]);
  at = 2;
  if (!field(static_cast<unsigned char>(bytes[1]), header.fileName)) return HeaderStatus::kTruncated;
  if (at >= bytes.size()) return HeaderStatus::kTruncated;
  const auto digestLength = static_cast<unsigned char>(bytes[at++]);
  if (!field(digestLength, header.digest)) return HeaderStatus::kTruncated;
  size = at;

  if (!IsValidItemFileName(header.fileName)) return HeaderStatus::kBadFileName;
  if (!IsValidDigest(header.digest)) return HeaderStatus::kBadDigest;
  return HeaderStatus::kOk;
}

const char* Describe(HeaderStatus status) {
  switch (status) {
    case HeaderStatus::kOk:
      return "the header is complete";
    case HeaderStatus::kTruncated:
      return "the record ends inside its header";
    case HeaderStatus::kBadFileName:
      return "the record names no valid file";
    case HeaderStatus::kBadDigest:
      return "the record's digest is not 32 hexadecimal digits";
  }
  return "unknown header status";
}

bool DigestsMatch(std::string_view a, std::string_view b) { return EqualsIgnoringCase(a, b); }

}  // namespace package
