#pragma once
// The item record: the plain text of a payload item. A short header names
// the target file, its folder and the MD5 digest of its bytes; the bytes
// follow up to the end of the record.
//
//   LocationKind  1 byte   folder of the target file (see below)
//   NameLength    1 byte   N
//   FileName      N bytes  bare name of the target file (ANSI)
//   DigestLength  1 byte   D, 32 in a well-formed record
//   Digest        D bytes  MD5 of Content as hexadecimal digits, either case
//   Content       the rest
#include <cstdint>
#include <string>
#include <string_view>

#include "package/file_ops.h"

namespace package {

// Folders a record can name; every value other than 1, 2 and 3 means the
// destination folder.
enum class LocationKind : std::uint8_t {
  kDestinationFolder = 0,
  kWindowsFolder = 1,
  kSystemFolder = 2,
  kManualFolder = 3,
};

inline constexpr std::size_t kDigestDigits = 32;
inline constexpr std::string_view kManualFolderName = "manual";

struct ItemHeader {
  std::uint8_t locationKind = 0;
  std::string fileName;  // NameLength bytes as stored
  std::string digest;    // DigestLength bytes as stored
};

// True for exactly 32 hexadecimal digits, in either letter case.
bool IsValidDigest(std::string_view digest);

// The header bytes of a record. Throws PackageError when the name is not a
// valid item file name or the digest is not 32 hexadecimal digits.
std::string EncodeItemHeader(std::uint8_t locationKind, std::string_view fileName, std::string_view digest);

enum class HeaderStatus {
  kOk,
  kTruncated,    // the record ends inside its header
  kBadFileName,  // FileName is no safe file name (file_names.h)
  kBadDigest,    // Digest is not 32 hexadecimal digits
};

// Reads the header from the start of a record file, leaving the file at the
// first byte of Content. The fields read so far are in `header` whatever the
// status.
HeaderStatus ReadItemHeader(File& record, ItemHeader& header);

// The same from the first bytes of a record held in memory. kTruncated
// while `bytes` ends inside the header; otherwise `size` receives the
// header's length, where Content begins.
HeaderStatus ParseItemHeader(std::string_view bytes, ItemHeader& header, std::size_t& size);

// The longest header: both length bytes at 255.
inline constexpr std::size_t kLongestItemHeader = 1 + 1 + 255 + 1 + 255;

const char* Describe(HeaderStatus status);

// Compares two digests without regard to letter case; texts of different
// lengths never match.
bool DigestsMatch(std::string_view a, std::string_view b);

}  // namespace package
