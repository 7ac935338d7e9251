#pragma once
// Shared pieces of the fuzz targets: the fixed secrets the seed corpus was
// made under, the process's scratch folder, a second reading of the item
// record header to compare the product's with, and a loud stop.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "package/item_record.h"

namespace fuzz {

// The seeds in fuzz/corpus were made under these (fuzz_make_seeds); a change
// here makes the seeds worthless until they are made again.
inline constexpr std::string_view kTextPassphrase = "Fz7#txt";
inline constexpr char kArchivePassword[] = "fuzz-archive-Q2";
inline constexpr std::string_view kItemPassphrase = "fuzz-items-W8";

// Prints where and what went wrong and aborts: libFuzzer keeps the input.
[[noreturn]] void Fail(const char* file, int line, const std::string& what);

#define FUZZ_CHECK(condition, what)                                        \
  do {                                                                     \
    if (!(condition)) ::fuzz::Fail(__FILE__, __LINE__, std::string(what)); \
  } while (false)

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The bytes of a text as printable hexadecimal, for messages.
std::string Printable(std::string_view bytes);

// The process's own scratch folder under $TMPDIR (or /tmp): made on first use,
// removed with everything in it when the process ends normally. Every file a
// fuzz target writes lies below it.
const std::string& ScratchRoot();

// A folder below the scratch root (path relative to it), made when missing
// and emptied.
std::string FreshFolder(std::string_view relativePath);

// Removes everything inside `folder`, keeping the folder itself.
void EmptyFolder(const std::string& folder);

// Every file and folder below `folder` by relative path ('/' between
// levels): files with their size, folders with -1.
using Listing = std::map<std::string, std::int64_t>;
Listing ListTree(const std::string& folder);

// The listing as one line per path, for messages.
std::string Describe(const Listing& listing);

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);

// The header at the start of an item record, read straight from the layout
// described in item_record.h (independently of package::ReadItemHeader).
struct RecordHeader {
  package::HeaderStatus status = package::HeaderStatus::kTruncated;
  package::ItemHeader header;  // the fields as far as the record holds them
  std::size_t length = 0;      // bytes of the header once it is complete
};
RecordHeader ReadRecordHeader(std::string_view record);

// Whether a name may be the name of an installed file, decided from the rules
// listed in item_record.h.
bool NameAllowed(std::string_view name);

}  // namespace fuzz
