// Fuzz target: the bytes are a deciphered item record. Its header is read
// with ReadItemHeader and compared with a second reading straight from the
// layout; a complete header must encode back to the same bytes, leave the
// file at the first byte of the content and name a target file inside the
// folder its location kind picks. The bytes as a whole also go through the
// name and digest checks. Only the record file in the scratch folder is
// written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "package/file_names.h"
#include "package/item_record.h"
#include "package/payload_item.h"

namespace {

using fuzz::Printable;

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

void CheckNameAndDigestRules(std::string_view bytes) {
  FUZZ_CHECK(file_names::IsSafeFileName(bytes) == fuzz::NameAllowed(bytes),
             "IsSafeFileName disagrees with the name rules for \"" + Printable(bytes) + "\"");
  const bool digest = bytes.size() == package::kDigestDigits &&
                      bytes.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
  FUZZ_CHECK(package::IsValidDigest(bytes) == digest,
             "IsValidDigest is wrong for \"" + Printable(bytes) + "\"");

  // Digests compare without regard to letter case, both ways round.
  const std::size_t half = bytes.size() / 2;
  const std::string_view a = bytes.substr(0, half);
  const std::string_view b = bytes.substr(half);
  FUZZ_CHECK(package::DigestsMatch(a, b) == package::DigestsMatch(b, a), "DigestsMatch is not symmetric");
  FUZZ_CHECK(package::DigestsMatch(a, b) == (Upper(a) == Upper(b)), "DigestsMatch is wrong");
  FUZZ_CHECK(package::DigestsMatch(bytes, Upper(bytes)), "a text does not match its upper case");
}

void CheckTargetPath(const package::ItemHeader& header) {
  static const std::string destination = fuzz::FreshFolder("header/destination");
  static const std::string tempFile = package::JoinPath(destination, "cvpinst.tmp");
  static const package::ItemFolders folders{fuzz::FreshFolder("header/windows"),
                                            fuzz::FreshFolder("header/system")};

  std::string folder;
  switch (header.locationKind) {
    case 1:
      folder = folders.windowsFolder;
      break;
    case 2:
      folder = folders.systemFolder;
      break;
    case 3:
      folder = package::JoinPath(destination, "manual");
      break;
    default:
      folder = destination;
      break;
  }
  const std::string target = package::TargetPathOf(header, tempFile, folders);
  FUZZ_CHECK(package::FolderOf(target) == folder && package::NameOf(target) == header.fileName,
             "the target path \"" + Printable(target) + "\" lies outside " + folder);

  // Without known Windows and system folders those two kinds name no file.
  bool refused = false;
  try {
    package::TargetPathOf(header, tempFile, package::ItemFolders{});
  } catch (const package::ItemFileError&) {
    refused = true;
  }
  FUZZ_CHECK(refused == (header.locationKind == 1 || header.locationKind == 2),
             "TargetPathOf without folders: refusal does not fit the location kind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string recordPath = package::JoinPath(fuzz::FreshFolder("header/records"), "record.bin");
  const std::string_view bytes = fuzz::AsText(data, size);

  CheckNameAndDigestRules(bytes);

  fuzz::WriteBytes(recordPath, bytes);
  package::File record = package::File::OpenRead(recordPath);
  FUZZ_CHECK(record.IsOpen(), "cannot open the record file");
  package::ItemHeader header;
  header.fileName = "left over from before";
  const package::HeaderStatus status = package::ReadItemHeader(record, header);
  FUZZ_CHECK(package::Describe(status) != nullptr, "no description of the header status");

  const fuzz::RecordHeader expected = fuzz::ReadRecordHeader(bytes);
  FUZZ_CHECK(status == expected.status, std::string("header status \"") + package::Describe(status) +
                                            "\", expected \"" + package::Describe(expected.status) + "\"");
  FUZZ_CHECK(header.locationKind == expected.header.locationKind &&
                 header.fileName == expected.header.fileName && header.digest == expected.header.digest,
             "header fields \"" + Printable(header.fileName) + "\" / \"" + Printable(header.digest) +
                 "\", expected \"" + Printable(expected.header.fileName) + "\" / \"" +
                 Printable(expected.header.digest) + "\"");
  if (status != package::HeaderStatus::kOk) return 0;

  // A complete header: the file stands at the first byte of the content.
  std::string rest(size, '\0');
  rest.resize(record.ReadFully(rest.data(), rest.size()));
  FUZZ_CHECK(rest == bytes.substr(expected.length), "the file does not stand at the content");

  FUZZ_CHECK(package::EncodeItemHeader(header.locationKind, header.fileName, header.digest) ==
                 bytes.substr(0, expected.length),
             "the header does not encode back to its bytes");

  CheckTargetPath(header);
  return 0;
}
