/*
 * Lays out and checks the header of an item record. EncodeItemHeader checks the name and digest
 * first, then writes the kind byte, the length-prefixed name and the length-prefixed digest.
 * ReadItemHeader reads the same fields from a File and ParseItemHeader reads them from memory;
 * both keep whatever fields they got, and both check the name before the digest. DigestsMatch
 * compares digests without regard to letter case.
 */
#include "package/item_record.h"

#include <algorithm>
#include <array>

#include "package/file_names.h"

namespace package {

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool IsValidDigest(std::string_view digest) {
  if (digest.size() != kDigestDigits) return false;
  for (const char c : digest) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

std::string EncodeItemHeader(std::uint8_t locationKind, std::string_view fileName, std::string_view digest) {
  // The name's length is stored in one byte, so a longer name is refused; otherwise a 300-byte
  // name would be stored with a length of 44.
  if (!file_names::IsSafeFileName(fileName) || fileName.size() > 255) {
    throw PackageError("\"" + std::string(fileName) + "\" cannot be the name of an installed file");
  }
  if (!IsValidDigest(digest)) {
    throw PackageError("\"" + std::string(digest) + "\" is not an MD5 digest of 32 hexadecimal digits");
  }
  std::string header;
  // The three extra bytes are the kind byte and the two length bytes.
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
  // 255 is the most one length byte can ask for, so any field fits in this buffer.
  std::array<char, 255> field{};

  if (record.ReadFully(&header.locationKind, 1) != 1) return HeaderStatus::kTruncated;
  if (record.ReadFully(&length, 1) != 1) return HeaderStatus::kTruncated;
  std::size_t read = record.ReadFully(field.data(), length);
  // The name is assigned before the length check, so a cut-off header still reports the part of
  // the name that was read.
  header.fileName.assign(field.data(), read);
  if (read != length) return HeaderStatus::kTruncated;

  if (record.ReadFully(&length, 1) != 1) return HeaderStatus::kTruncated;
  read = record.ReadFully(field.data(), length);
  header.digest.assign(field.data(), read);
  if (read != length) return HeaderStatus::kTruncated;

  // A record with both a bad name and a bad digest reports kBadFileName.
  if (!file_names::IsSafeFileName(header.fileName)) return HeaderStatus::kBadFileName;
  if (!IsValidDigest(header.digest)) return HeaderStatus::kBadDigest;
  return HeaderStatus::kOk;
}

HeaderStatus ParseItemHeader(std::string_view bytes, ItemHeader& header, std::size_t& size) {
  header = ItemHeader{};
  std::size_t at = 0;
  // A field of `length` bytes at `at`, as far as the bytes reach.
  const auto field = [&](std::size_t length, std::string& into) {
    // std::min keeps substr's start in range once `at` has passed the end; the short result then
    // fails the size check.
    into.assign(bytes.substr(std::min(at, bytes.size()), length));
    at += length;
    return into.size() == length;
  };
  if (bytes.size() < 2) return HeaderStatus::kTruncated;
  header.locationKind = static_cast<std::uint8_t>(bytes[0]);
  at = 2;
  if (!field(static_cast<unsigned char>(bytes[1]), header.fileName)) return HeaderStatus::kTruncated;
  // The digest's length byte must be present: for "\x00\x03abc", `at` is 5 and the size is 5, so
  // the header is truncated.
  if (at >= bytes.size()) return HeaderStatus::kTruncated;
  const auto digestLength = static_cast<unsigned char>(bytes[at++]);
  if (!field(digestLength, header.digest)) return HeaderStatus::kTruncated;
  // The header's length is 3 + N + D; a 7-byte name and a 32-digit digest give 42.
  size = at;

  if (!file_names::IsSafeFileName(header.fileName)) return HeaderStatus::kBadFileName;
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
  // Reached only for a value outside the enumerators.
  return "unknown header status";
}

bool DigestsMatch(std::string_view a, std::string_view b) {
  // Digests are hexadecimal text: letter case does not count.
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

}  // namespace package
