/*
 * Parses a PE image held in memory, with every read bounds-checked by Bytes and every malformed
 * offset turned into a FormatError. ReadImage walks the DOS header, the file and optional headers,
 * the data directories and the section table. Through FileOffset, which maps relative virtual
 * addresses to file offsets via the sections, it then reads the import descriptors' library names
 * and the manifest resources of the three-level resource tree. AssemblyArchitecture scans a
 * manifest's text with a small tag tracker instead of an XML library. ShippedImageProblems
 * combines the machine, the manifests' identity architecture and the ASLR and DEP flags into
 * readable lines.
 */
#include "support/pe_image.h"

#include <cctype>
#include <set>

namespace pe_image {
namespace {

// Little-endian fields at offsets of the file, every read checked against
// its end.
class Bytes {
 public:
  // Holds a view only: the bytes must outlive this object and every view Slice returns.
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

  std::uint32_t Size() const { return static_cast<std::uint32_t>(bytes_.size()); }

  std::uint16_t U16(std::uint64_t offset, const char* what) const {
    Need(offset, 2, what);
    return static_cast<std::uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
  }
  std::uint32_t U32(std::uint64_t offset, const char* what) const {
    Need(offset, 4, what);
    return static_cast<std::uint32_t>(Byte(offset)) | static_cast<std::uint32_t>(Byte(offset + 1)) << 8 |
           static_cast<std::uint32_t>(Byte(offset + 2)) << 16 |
           static_cast<std::uint32_t>(Byte(offset + 3)) << 24;
  }
  // Besides returning the bytes, a call with the result discarded serves as a bounds check.
  std::string_view Slice(std::uint64_t offset, std::uint64_t size, const char* what) const {
    Need(offset, size, what);
    return bytes_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
  }

 private:
  unsigned Byte(std::uint64_t offset) const { return static_cast<unsigned char>(bytes_[offset]); }
  // Written as size > size() - offset, after ruling out offset > size(), so offset + size is never
  // computed and cannot wrap.
  void Need(std::uint64_t offset, std::uint64_t size, const char* what) const {
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
      throw FormatError(std::string(what) + " lies beyond the end of the file");
    }
  }

  std::string_view bytes_;
};

struct Section {
  // VirtualAddress, SizeOfRawData and PointerToRawData of a section table entry, at offsets 12, 16
  // and 20.
  std::uint32_t virtualAddress;
  std::uint32_t rawSize;
  std::uint32_t rawOffset;
};

// The file offset of `size` bytes at the relative virtual address `rva`,
// which must lie in the file data of one section.
std::uint64_t FileOffset(const std::vector<Section>& sections, std::uint64_t rva, std::uint64_t size,
                         const char* what) {
  // Sections are tried in table order, and the first one that starts at or below rva and holds all
  // size bytes in its raw data wins. Example: VirtualAddress 0x1000, raw size 0x200 and raw offset
  // 0x200, with rva 0x1010 and size 16: into is 0x10, and 0x20 <= 0x200, so the result is 0x210.
  for (const Section& section : sections) {
    const std::uint64_t start = section.virtualAddress;
    if (rva < start) continue;
    const std::uint64_t into = rva - start;
    if (into + size <= section.rawSize) return std::uint64_t{section.rawOffset} + into;
  }
  throw FormatError(std::string(what) + " lies outside the sections' file data");
}

// The text from the relative virtual address `rva` to the first NUL, which
// must come within the file data of the section that holds `rva`.
std::string TextAt(const Bytes& bytes, const std::vector<Section>& sections, std::uint64_t rva,
                   const char* what) {
  for (const Section& section : sections) {
    if (rva < section.virtualAddress) continue;
    const std::uint64_t into = rva - section.virtualAddress;
    // A section whose raw data ends before rva is skipped, so a later section may still hold it.
    if (into >= section.rawSize) continue;
    // The search for the NUL is confined to the rest of this section's raw data, not the rest of
    // the file.
    const std::string_view rest = bytes.Slice(section.rawOffset + into, section.rawSize - into, what);
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos)
      throw FormatError(std::string(what) + " does not end within its section");
    return std::string(rest.substr(0, end));
  }
  throw FormatError(std::string(what) + " lies outside the sections' file data");
}

// Resource directory entries (IMAGE_RESOURCE_DIRECTORY_ENTRY): id or name,
// and where the subdirectory or the data entry is.
struct Entry {
  bool named;
  std::uint32_t id;
  bool directory;
  std::uint32_t offset;  // from the start of the resource tree
};

std::vector<Entry> DirectoryEntries(const Bytes& bytes, const std::vector<Section>& sections,
                                    std::uint32_t resourceRva, std::uint32_t offset) {
  // The fixed directory header is 16 bytes; its named and id entry counts sit at 12 and 14.
  const std::uint64_t header =
      FileOffset(sections, std::uint64_t{resourceRva} + offset, 16, "a resource directory");
  // Named and id entries together, each 8 bytes, follow the header directly; the whole table must
  // lie inside one section.
  const unsigned count =
      bytes.U16(header + 12, "a resource directory") + bytes.U16(header + 14, "a resource directory");
  const std::uint64_t table =
      FileOffset(sections, std::uint64_t{resourceRva} + offset + 16, count * 8, "a resource directory");
  std::vector<Entry> entries;
  for (unsigned i = 0; i < count; ++i) {
    const std::uint32_t name = bytes.U32(table + i * 8, "a resource entry");
    const std::uint32_t data = bytes.U32(table + i * 8 + 4, "a resource entry");
    // The high bit of the first word marks a name (the low 31 bits then give the name's offset,
    // not an id). The high bit of the second word marks a subdirectory rather than a data entry.
    entries.push_back(
        {(name & 0x80000000u) != 0, name & 0x7fffffffu, (data & 0x80000000u) != 0, data & 0x7fffffffu});
  }
  return entries;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // Bytes are cast to unsigned char first, because passing a negative char to tolower is
  // undefined.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The local part of an element name: "asmv1:assemblyIdentity" is an
// assemblyIdentity.
std::string_view LocalName(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == '.';
}

// The value of attribute `wanted` in the text of a start tag after its name.
std::optional<std::string> AttributeValue(std::string_view attributes, std::string_view wanted) {
  // Walks name = quoted-value pairs in order. Blanks may surround '=', and either quote kind is
  // accepted. The first malformed pair, or the end of the text, gives nullopt, so an attribute
  // after a broken one is never found.
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[i]))) ++i;
  };
  for (;;) {
    skipBlanks();
    const std::size_t nameStart = i;
    while (i < attributes.size() && IsNameCharacter(attributes[i])) ++i;
    if (i == nameStart) return std::nullopt;
    const std::string_view name = attributes.substr(nameStart, i - nameStart);
    skipBlanks();
    if (i >= attributes.size() || attributes[i] != '=') return std::nullopt;
    ++i;
    skipBlanks();
    if (i >= attributes.size() || (attributes[i] != '"' && attributes[i] != '\'')) return std::nullopt;
    const char quote = attributes[i++];
    const std::size_t end = attributes.find(quote, i);
    if (end == std::string_view::npos) return std::nullopt;
    // Names are compared by local name, so asmv1:processorArchitecture matches too. The value is
    // returned raw, without decoding entities.
    if (LocalName(name) == wanted) return std::string(attributes.substr(i, end - i));
    i = end + 1;
  }
}

}  // namespace

Image ReadImage(std::string_view data) {
  const Bytes bytes(data);
  // 64 bytes is the DOS header, whose last field at 0x3c is the offset of the PE signature.
  if (bytes.Size() < 64 || data.substr(0, 2) != "MZ") throw FormatError("no MZ header");
  const std::uint32_t pe = bytes.U32(0x3c, "the PE header's offset");
  if (bytes.Slice(pe, 4, "the PE signature") != std::string_view("PE\0\0", 4)) {
    throw FormatError("no PE signature");
  }
  Image image;
  // The 20-byte file header follows the 4-byte signature: machine at 0, section count at 2,
  // optional header size at 16, characteristics at 18.
  const std::uint64_t fileHeader = std::uint64_t{pe} + 4;
  image.machine = bytes.U16(fileHeader, "the file header");
  const unsigned sectionCount = bytes.U16(fileHeader + 2, "the file header");
  const unsigned optionalSize = bytes.U16(fileHeader + 16, "the file header");
  image.characteristics = bytes.U16(fileHeader + 18, "the file header");

  const std::uint64_t optional = fileHeader + 20;
  // Only a bounds check: the whole optional header, at its declared size, must lie in the file.
  bytes.Slice(optional, optionalSize, "the optional header");
  const std::uint16_t magic = bytes.U16(optional, "the optional header");
  if (magic != 0x10b && magic != 0x20b) throw FormatError("unknown optional header magic");
  image.pe32Plus = magic == 0x20b;
  // 0x10b is PE32 and 0x20b is PE32+. The data directories start at 96 or 112, and their count is
  // the 4 bytes just before them.
  const unsigned directoriesAt = image.pe32Plus ? 112 : 96;
  if (optionalSize < directoriesAt) throw FormatError("optional header too short");
  // DllCharacteristics sits at offset 70 in both formats.
  image.dllCharacteristics = bytes.U16(optional + 70, "the optional header");
  const std::uint32_t directoryCount = bytes.U32(optional + directoriesAt - 4, "the optional header");
  // Each directory takes 8 bytes of the declared optional header. Example: a PE32 header of 224
  // bytes has room for (224 - 96) / 8 = 16.
  if (directoryCount > (optionalSize - directoriesAt) / 8)
    throw FormatError("more data directories than room");
  const auto directory = [&](unsigned index) {
    // A directory past the declared count reads as address 0 and size 0, the same as an absent
    // table.
    if (index >= directoryCount) return std::pair<std::uint32_t, std::uint32_t>{0, 0};
    const std::uint64_t at = optional + directoriesAt + index * 8;
    return std::pair{bytes.U32(at, "a data directory"), bytes.U32(at + 4, "a data directory")};
  };
  // Index 5 is the base relocation table; only its size is kept.
  image.relocationsSize = directory(5).second;

  std::vector<Section> sections;
  // The section table, 40 bytes per entry, starts where the declared optional header ends, not at
  // a fixed offset.
  const std::uint64_t sectionTable = optional + optionalSize;
  for (unsigned i = 0; i < sectionCount; ++i) {
    const std::uint64_t at = sectionTable + i * 40;
    sections.push_back({bytes.U32(at + 12, "the section table"), bytes.U32(at + 16, "the section table"),
                        bytes.U32(at + 20, "the section table")});
    const Section& section = sections.back();
    // Every section's raw data must lie in the file, so later Slices within a section cannot fail
    // for the file's end.
    bytes.Slice(section.rawOffset, section.rawSize, "a section's file data");
  }

  // The import table: descriptors of 20 bytes (IMAGE_IMPORT_DESCRIPTOR), the
  // library's name at offset 12, up to one that is all zeros.
  if (const std::uint32_t importRva = directory(1).first; importRva != 0) {
    // The loop ends only at an all-zero descriptor; a table that runs off its section throws in
    // FileOffset instead.
    for (std::uint64_t rva = importRva;; rva += 20) {
      const std::uint64_t descriptor = FileOffset(sections, rva, 20, "the import table");
      bool empty = true;
      for (unsigned field = 0; field < 20; field += 4) {
        if (bytes.U32(descriptor + field, "the import table") != 0) empty = false;
      }
      if (empty) break;
      image.importedLibraries.push_back(TextAt(
          bytes, sections, bytes.U32(descriptor + 12, "the import table"), "an imported library's name"));
    }
  }

  const auto [resourceRva, resourceSize] = directory(2);
  // Without a resource table the image is returned with no manifests.
  if (resourceRva == 0 || resourceSize == 0) return image;
  // Three levels: type, name or id, language. A directory that points back
  // into the tree would never end: each is entered once.
  std::set<std::uint32_t> entered;
  // The set spans the whole walk, so a directory reached twice by any path throws, not only
  // through a cycle.
  const auto enter = [&](const Entry& entry) {
    if (!entry.directory) throw FormatError("a resource entry without its directory");
    if (!entered.insert(entry.offset).second) throw FormatError("a resource directory entered twice");
    return DirectoryEntries(bytes, sections, resourceRva, entry.offset);
  };
  // The root is at tree offset 0. Named types, and types other than 24, are skipped without being
  // entered.
  for (const Entry& type : DirectoryEntries(bytes, sections, resourceRva, 0)) {
    if (type.named || type.id != kManifestResourceType) continue;
    for (const Entry& name : enter(type)) {
      for (const Entry& language : enter(name)) {
        if (language.directory) throw FormatError("a resource tree deeper than three levels");
        // A data entry is 16 bytes. Its first word is an image RVA, not a tree offset, so
        // FileOffset resolves it on its own.
        const std::uint64_t dataEntry =
            FileOffset(sections, std::uint64_t{resourceRva} + language.offset, 16, "a resource data entry");
        const std::uint32_t dataRva = bytes.U32(dataEntry, "a resource data entry");
        const std::uint32_t dataSize = bytes.U32(dataEntry + 4, "a resource data entry");
        image.manifests.emplace_back(
            bytes.Slice(FileOffset(sections, dataRva, dataSize, "a manifest"), dataSize, "a manifest"));
      }
    }
  }
  return image;
}

std::string ManifestArchitectureOf(std::uint16_t machine) {
  switch (machine) {
    case kMachineI386:
      return "x86";
    case kMachineAmd64:
      return "amd64";
    case kMachineArm64:
      return "arm64";
    case kMachineArmNt:
      return "arm";
    default:
      // Unlisted machines give "", which ShippedImageProblems reports on its own line.
      return "";
  }
}

std::optional<std::string> AssemblyArchitecture(std::string_view manifest) {
  // Open elements by local name; the identity sought is the one whose
  // parent is the document's assembly element.
  std::vector<std::string> open;
  // Stops at each '<'. Text between tags is skipped, and nothing checks that closing tags match
  // what they close.
  std::size_t at = 0;
  while ((at = manifest.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = manifest.substr(at);
    // A comment is skipped whole, up to "-->", even when it holds '<' or '>'. An unterminated
    // comment yields nothing.
    if (rest.substr(0, 4) == "<!--") {
      const std::size_t end = manifest.find("-->", at + 4);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 3;
      continue;
    }
    // Declarations and processing instructions end at their first '>', quotes not considered.
    if (rest.substr(0, 2) == "<?" || rest.substr(0, 2) == "<!") {
      const std::size_t end = manifest.find('>', at);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 1;
      continue;
    }
    // The tag's end: the first '>' outside a quoted attribute value.
    std::size_t end = at + 1;
    char quote = 0;
    for (; end < manifest.size(); ++end) {
      const char c = manifest[end];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    // A tag with no closing '>' yields nothing, even when an identity was within it.
    if (end >= manifest.size()) return std::nullopt;
    std::string_view tag = manifest.substr(at + 1, end - at - 1);
    at = end + 1;
    if (!tag.empty() && tag.front() == '/') {
      // A closing tag pops one open element, whatever its name; a stray one at the top level is
      // ignored.
      if (!open.empty()) open.pop_back();
      continue;
    }
    // A self-closing tag loses its '/' before parsing and is never pushed.
    const bool empty = !tag.empty() && tag.back() == '/';
    if (empty) tag.remove_suffix(1);
    std::size_t nameEnd = 0;
    while (nameEnd < tag.size() && IsNameCharacter(tag[nameEnd])) ++nameEnd;
    const std::string name(LocalName(tag.substr(0, nameEnd)));
    // Only an identity with exactly one open ancestor, named assembly by local name, counts. In
    // <assembly><dependency><dependentAssembly><assemblyIdentity, open holds three names and is
    // skipped.
    if (name == "assemblyIdentity" && open.size() == 1 && open.front() == "assembly") {
      // The first qualifying identity decides, even when it lacks the attribute; later identities
      // are not looked at.
      return AttributeValue(tag.substr(nameEnd), "processorArchitecture");
    }
    if (!empty) open.push_back(name);
  }
  return std::nullopt;
}

std::vector<std::string> ShippedImageProblems(const Image& image) {
  std::vector<std::string> problems;
  const std::string architecture = ManifestArchitectureOf(image.machine);
  for (const std::string& manifest : image.manifests) {
    const std::optional<std::string> named = AssemblyArchitecture(manifest);
    // Manifests whose own identity names no processor give no line.
    if (!named) continue;
    if (architecture.empty()) {
      problems.push_back("the manifest names processorArchitecture \"" + *named +
                         "\" for an image of unknown machine " + std::to_string(image.machine));
    } else if (Lower(*named) != architecture) {
      problems.push_back("the manifest names processorArchitecture \"" + *named + "\" in an image for " +
                         architecture);
    }
  }
  if ((image.dllCharacteristics & kDynamicBase) == 0) {
    problems.push_back("no DYNAMIC_BASE: the image always loads at its preferred address (no ASLR)");
  }
  // Either the stripped flag or an empty relocation table gives the same single line.
  if ((image.characteristics & kRelocsStripped) != 0 || image.relocationsSize == 0) {
    problems.push_back("no base relocations: the loader cannot move the image (no ASLR)");
  }
  if ((image.dllCharacteristics & kNxCompat) == 0) {
    problems.push_back("no NX_COMPAT: the image's data may run as code (no DEP)");
  }
  return problems;
}

}  // namespace pe_image
