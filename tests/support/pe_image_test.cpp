// The reader of Windows images on small images made here: headers, the
// import table's libraries, manifests among other resources, refusal of what
// is not an image or points outside the file, the manifest's own processor,
// and the problems a shipped image must not have.
#include "support/pe_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using pe_image::AssemblyArchitecture;
using pe_image::FormatError;
using pe_image::Image;
using pe_image::ReadImage;
using pe_image::ShippedImageProblems;

struct Spec {
  // The defaults describe an image with no problems: i386, DYNAMIC_BASE and NX_COMPAT set, and a
  // nonzero relocation table.
  std::uint16_t machine = pe_image::kMachineI386;
  bool pe32Plus = false;
  std::uint16_t characteristics = 0x0102;  // executable, 32-bit machine
  std::uint16_t dllCharacteristics = pe_image::kDynamicBase | pe_image::kNxCompat;
  // 0 leaves the relocation directory unwritten, so the reader sees size 0.
  std::uint32_t relocationsSize = 12;
  std::vector<std::string> manifests;
  std::vector<std::string> imports;  // the import table's libraries; none: no import table
};

// Little-endian, low byte first. The bytes must already be long enough, since operator[] does not
// grow the string.
void Put16(std::string& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>(value >> 8 & 0xff);
}
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  Put16(bytes, at, value & 0xffff);
  Put16(bytes, at + 2, value >> 16);
}

// Where the parts of a made image lie.
constexpr std::size_t kPeOffset = 64;
// 24 is the 4-byte signature plus the 20-byte file header.
constexpr std::size_t kOptionalOffset = kPeOffset + 24;
// The section's data starts at file offset 0x200, right after the zeroed header area, and is
// addressed at RVA 0x1000.
constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::size_t kSectionOffset = 0x200;

// The fixed part of the optional header plus 16 data directories of 8 bytes.
std::size_t OptionalSize(bool pe32Plus) { return (pe32Plus ? 112 : 96) + 16 * 8; }
std::size_t DirectoryOffset(bool pe32Plus, unsigned index) {
  return kOptionalOffset + (pe32Plus ? 112 : 96) + index * 8;
}

// An image with one section holding the resource tree: a version resource
// (type 16), then the manifests as type 24, ids 1, 2, ..., language 0x409;
// after the tree's data the import table, one descriptor per library and one
// of zeros, then the libraries' names.
std::string MakeImage(const Spec& spec) {
  std::string tree;
  // Appends a 16-byte header whose id-entry count at 14 is set and whose named count stays 0, then
  // the entries. It returns the directory's offset in tree; the entries' second words are filled
  // in later.
  const auto directory = [&](std::vector<std::pair<std::uint32_t, std::uint32_t>> entries) {
    const std::size_t at = tree.size();
    tree.resize(at + 16 + entries.size() * 8);
    Put16(tree, at + 14, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Put32(tree, at + 16 + i * 8, entries[i].first);
      Put32(tree, at + 20 + i * 8, entries[i].second);
    }
    return at;
  };
  constexpr std::uint32_t kSubdirectory = 0x80000000u;
  // data[0] is the version text, and data[i] for i >= 1 is manifest i - 1.
  std::vector<std::string> data = {"version information"};
  for (const std::string& manifest : spec.manifests) data.push_back(manifest);

  // Offsets are known once the sizes are: root, two type directories, one
  // name directory per resource, data entries, data.
  const std::size_t root = directory({{16, 0}, {24, 0}});
  const std::size_t versionType = directory({{1, 0}});
  std::vector<std::pair<std::uint32_t, std::uint32_t>> manifestNames;
  for (std::size_t i = 0; i < spec.manifests.size(); ++i) manifestNames.push_back({i + 1, 0});
  const std::size_t manifestType = directory(manifestNames);
  std::vector<std::size_t> names;
  // One directory per datum, each with one entry for language 0x409, which later points at that
  // datum's data entry.
  for (std::size_t i = 0; i < data.size(); ++i) names.push_back(directory({{0x409, 0}}));
  // All data entries, 16 bytes each, follow the last directory.
  const std::size_t entries = tree.size();
  tree.resize(entries + data.size() * 16);
  Put32(tree, root + 20, kSubdirectory | static_cast<std::uint32_t>(versionType));
  Put32(tree, root + 28, kSubdirectory | static_cast<std::uint32_t>(manifestType));
  Put32(tree, versionType + 20, kSubdirectory | static_cast<std::uint32_t>(names[0]));
  // Entry i - 1 of the manifest type directory has its data word at 16 + (i - 1) * 8 + 4.
  for (std::size_t i = 1; i < data.size(); ++i) {
    Put32(tree, manifestType + 16 + (i - 1) * 8 + 4, kSubdirectory | static_cast<std::uint32_t>(names[i]));
  }
  for (std::size_t i = 0; i < data.size(); ++i) {
    // No high bit here: the language entry points at a data entry, not a subdirectory.
    Put32(tree, names[i] + 20, static_cast<std::uint32_t>(entries + i * 16));
    // tree starts at the section's start, so the datum appended next lies at RVA kSectionRva plus
    // the current size.
    Put32(tree, entries + i * 16, kSectionRva + static_cast<std::uint32_t>(tree.size()));
    Put32(tree, entries + i * 16 + 4, static_cast<std::uint32_t>(data[i].size()));
    tree += data[i];
  }
  const std::size_t imports = tree.size();
  if (!spec.imports.empty()) {
    // Room for one descriptor per library plus one more, which stays zero and ends the table.
    tree.resize(imports + (spec.imports.size() + 1) * 20);
    for (std::size_t i = 0; i < spec.imports.size(); ++i) {
      Put32(tree, imports + i * 20 + 12, kSectionRva + static_cast<std::uint32_t>(tree.size()));
      // Gives each descriptor a nonzero FirstThunk outside the section; the reader never follows
      // it.
      Put32(tree, imports + i * 20 + 16, 0x2000 + static_cast<std::uint32_t>(i) * 8);  // its import slots
      tree += spec.imports[i];
      tree += '\0';
    }
  }
  // Rounds up to a multiple of 0x200 with zero padding. Example: 0x1a3 becomes 0x200.
  tree.resize((tree.size() + 0x1ff) & ~std::size_t{0x1ff});

  std::string bytes(kSectionOffset, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  Put32(bytes, 0x3c, kPeOffset);
  bytes.replace(kPeOffset, 4, std::string("PE\0\0", 4));
  Put16(bytes, kPeOffset + 4, spec.machine);
  // One section in the file header.
  Put16(bytes, kPeOffset + 6, 1);
  Put16(bytes, kPeOffset + 20, static_cast<std::uint32_t>(OptionalSize(spec.pe32Plus)));
  Put16(bytes, kPeOffset + 22, spec.characteristics);
  Put16(bytes, kOptionalOffset, spec.pe32Plus ? 0x20b : 0x10b);
  Put16(bytes, kOptionalOffset + 70, spec.dllCharacteristics);
  // NumberOfRvaAndSizes, in the 4 bytes before the directories: 16.
  Put32(bytes, DirectoryOffset(spec.pe32Plus, 0) - 4, 16);
  if (!spec.imports.empty()) {
    Put32(bytes, DirectoryOffset(spec.pe32Plus, 1), kSectionRva + static_cast<std::uint32_t>(imports));
    Put32(bytes, DirectoryOffset(spec.pe32Plus, 1) + 4,
          static_cast<std::uint32_t>(spec.imports.size() + 1) * 20);
  }
  Put32(bytes, DirectoryOffset(spec.pe32Plus, 2), kSectionRva);
  // The resource directory covers the whole padded tree, so its size is never 0.
  Put32(bytes, DirectoryOffset(spec.pe32Plus, 2) + 4, static_cast<std::uint32_t>(tree.size()));
  if (spec.relocationsSize != 0) {
    // The reader keeps only the size, so the address 0x8000 is never resolved.
    Put32(bytes, DirectoryOffset(spec.pe32Plus, 5), 0x8000);
    Put32(bytes, DirectoryOffset(spec.pe32Plus, 5) + 4, spec.relocationsSize);
  }
  // The only section header follows the optional header. Its name takes 5 of its 8 bytes, and
  // VirtualSize, VirtualAddress, SizeOfRawData and PointerToRawData follow at 8, 12, 16 and 20.
  const std::size_t section = kOptionalOffset + OptionalSize(spec.pe32Plus);
  bytes.replace(section, 5, ".rsrc");
  Put32(bytes, section + 8, static_cast<std::uint32_t>(tree.size()));
  Put32(bytes, section + 12, kSectionRva);
  Put32(bytes, section + 16, static_cast<std::uint32_t>(tree.size()));
  Put32(bytes, section + 20, kSectionOffset);
  return bytes + tree;
}

std::string Manifest(const std::string& identityAttributes) {
  // identityAttributes goes inside the assemblyIdentity tag; "" leaves the identity without a
  // processorArchitecture.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
         "  <assemblyIdentity type=\"win32\" name=\"Test.Program\" version=\"1.0.0.0\" " +
         identityAttributes +
         "/>\n"
         "</assembly>\n";
}

TEST(PeImage, ReadsTheHeadersAndEveryManifest) {
  struct Case {
    const char* name;
    Spec spec;
  };
  // The second case's "<assembly/>" has no identity and is still read as a manifest; the third
  // case writes neither a manifest nor an import table.
  const Case cases[] = {
      {"32-bit program with one manifest and two imported libraries",
       {.manifests = {Manifest("processorArchitecture=\"x86\"")}, .imports = {"KERNEL32.dll", "msvcrt.dll"}}},
      {"64-bit library with two manifests and one imported library",
       {.machine = pe_image::kMachineAmd64,
        .pe32Plus = true,
        .characteristics = 0x2022,
        .dllCharacteristics = 0x0160,
        .manifests = {Manifest(""), "<assembly/>"},
        .imports = {"USER32.dll"}}},
      {"no manifest, no relocations, no import table",
       {.characteristics = 0x0103, .dllCharacteristics = 0, .relocationsSize = 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = ReadImage(MakeImage(c.spec));
    EXPECT_EQ(image.machine, c.spec.machine);
    EXPECT_EQ(image.pe32Plus, c.spec.pe32Plus);
    EXPECT_EQ(image.characteristics, c.spec.characteristics);
    EXPECT_EQ(image.dllCharacteristics, c.spec.dllCharacteristics);
    EXPECT_EQ(image.relocationsSize, c.spec.relocationsSize);
    EXPECT_EQ(image.manifests, c.spec.manifests);
    // An image without an import table gives an empty list, equal to an empty spec.imports.
    EXPECT_EQ(image.importedLibraries, c.spec.imports);
  }
}

TEST(PeImage, RefusesWhatIsNotAnImageOrPointsOutsideIt) {
  const std::string whole =
      MakeImage({.manifests = {Manifest("processorArchitecture=\"x86\"")}, .imports = {"KERNEL32.dll"}});
  ASSERT_NO_THROW(ReadImage(whole));
  // Cut anywhere, the image misses a header, a section's data or a resource.
  for (std::size_t size = 0; size < whole.size(); size += 7) {
    SCOPED_TRACE(size);
    EXPECT_THROW(ReadImage(whole.substr(0, size)), FormatError);
  }

  std::string noMz = whole;
  noMz[0] = 'N';
  std::string noSignature = whole;
  noSignature[kPeOffset + 1] = 'F';
  std::string unknownMagic = whole;
  // 0x107 is neither 0x10b nor 0x20b.
  Put16(unknownMagic, kOptionalOffset, 0x107);
  std::string peOffsetBeyondEnd = whole;
  // An offset near 2^32 makes Slice of the signature throw, not wrap around.
  Put32(peOffsetBeyondEnd, 0x3c, 0xfffffff0u);
  std::string resourcesOutsideSections = whole;
  // RVA 0x7000 lies beyond the single section, whose padded size is far less than 0x6000.
  Put32(resourcesOutsideSections, DirectoryOffset(false, 2), 0x7000);
  // The tree of that image: the root with two entries (32 bytes), the
  // version and the manifest type with one entry each (24 bytes each, the
  // manifest type at 56), two name directories, then the data entries (the
  // manifest's at 144).
  constexpr std::size_t kManifestType = 56;
  constexpr std::size_t kManifestDataEntry = 144;
  std::string manifestDataBeyondSection = whole;
  // Size word of the manifest's data entry: 0x10000 bytes cannot fit in the section.
  Put32(manifestDataBeyondSection, kSectionOffset + kManifestDataEntry + 4, 0x10000);
  std::string directoryLoop = whole;
  // The manifest type's name entry points back at the manifest type itself.
  Put32(directoryLoop, kSectionOffset + kManifestType + 20, 0x80000000u | kManifestType);
  // The import table follows the data, the version text and the manifest
  // from 160 on. Its library's name put outside every section, or at the
  // section's last four bytes with no NUL among them; the table moved to the
  // section's last 20 bytes, one descriptor that names a library and no room
  // for the one of zeros.
  const std::size_t importTable =
      160 + std::string("version information").size() + Manifest("processorArchitecture=\"x86\"").size();
  const std::size_t sectionSize = whole.size() - kSectionOffset;
  std::string importNameOutsideSections = whole;
  // The name field, at 12 in the first descriptor, moved outside every section.
  Put32(importNameOutsideSections, kSectionOffset + importTable + 12, 0x7000);
  std::string importNameWithoutEnd = whole;
  Put32(importNameWithoutEnd, kSectionOffset + importTable + 12,
        kSectionRva + static_cast<std::uint32_t>(sectionSize) - 4);
  // The section's last four bytes are made nonzero, so the name has no NUL before the section
  // ends.
  Put32(importNameWithoutEnd, whole.size() - 4, 0x41414141u);
  std::string importTableWithoutEnd = whole;
  // The table now starts 20 bytes before the section's end, where only padding lies.
  Put32(importTableWithoutEnd, DirectoryOffset(false, 1),
        kSectionRva + static_cast<std::uint32_t>(sectionSize) - 20);
  // That descriptor names the library whose name lies at importTable + 40, after the two
  // descriptors, so it is not empty. The next descriptor would lie past the section.
  Put32(importTableWithoutEnd, whole.size() - 20 + 12,
        kSectionRva + static_cast<std::uint32_t>(importTable + 40));

  const std::pair<const char*, std::string> cases[] = {
      {"no MZ", noMz},
      {"no PE signature", noSignature},
      {"unknown optional header", unknownMagic},
      {"PE header beyond the end", peOffsetBeyondEnd},
      {"resource tree outside the sections", resourcesOutsideSections},
      {"manifest beyond its section", manifestDataBeyondSection},
      {"resource directory entered twice", directoryLoop},
      {"imported library's name outside the sections", importNameOutsideSections},
      {"imported library's name without its end", importNameWithoutEnd},
      {"import table without its end", importTableWithoutEnd},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ReadImage(bytes), FormatError);
  }
}

TEST(PeImage, FindsTheProcessorOfTheManifestsOwnIdentity) {
  // A dependency's identity sits three levels inside assembly and must never be taken for the
  // manifest's own.
  const std::string dependency =
      "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
      "name=\"Microsoft.Windows.Common-Controls\" "
      "processorArchitecture=\"*\"/></dependentAssembly></dependency>";
  struct Case {
    const char* name;
    std::string manifest;
    std::optional<std::string> architecture;
  };
  const Case cases[] = {
      {"double quotes", Manifest("processorArchitecture=\"x86\""), "x86"},
      {"single quotes and blanks around =", Manifest("processorArchitecture = 'amd64'"), "amd64"},
      {"attribute first",
       "<assembly><assemblyIdentity processorArchitecture=\"arm64\" name=\"a\"/></assembly>", "arm64"},
      {"no attribute", Manifest(""), std::nullopt},
      {"no identity", "<assembly><description>x</description></assembly>", std::nullopt},
      {"dependency first",
       "<assembly>" + dependency + "<assemblyIdentity name=\"a\" processorArchitecture=\"x86\"/></assembly>",
       "x86"},
      {"only a dependency's identity", "<assembly>" + dependency + "</assembly>", std::nullopt},
      {"identity in a comment",
       "<assembly><!-- <assemblyIdentity processorArchitecture=\"amd64\"/> -->"
       "<assemblyIdentity processorArchitecture=\"x86\"/></assembly>",
       "x86"},
      {"namespace prefixes",
       "<asmv1:assembly xmlns:asmv1=\"urn:schemas-microsoft-com:asm.v1\">"
       "<asmv1:assemblyIdentity asmv1:processorArchitecture=\"x86\" name=\"a\"/></asmv1:assembly>",
       "x86"},
      {"the name inside another attribute's value",
       "<assembly><assemblyIdentity name=\"processorArchitecture='amd64'>\" processorArchitecture=\"x86\"/>"
       "</assembly>",
       "x86"},
      {"identity outside the assembly", "<other><assemblyIdentity processorArchitecture=\"x86\"/></other>",
       std::nullopt},
      {"tag never closed", "<assembly><assemblyIdentity processorArchitecture=\"x86\"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AssemblyArchitecture(c.manifest), c.architecture);
  }
}

TEST(PeImage, ShippedImagesNameTheirOwnProcessorAndKeepAslrAndDep) {
  const std::string x86 = Manifest("processorArchitecture=\"x86\"");
  const std::string amd64 = Manifest("processorArchitecture=\"amd64\"");
  struct Case {
    const char* name;
    Spec spec;
    std::vector<std::string> problems;
  };
  // Each case lists every problem in ShippedImageProblems' order; an empty list means a clean
  // image.
  const Case cases[] = {
      {"x86 image, x86 manifest", {.manifests = {x86}}, {}},
      {"x86 image, X86 manifest", {.manifests = {Manifest("processorArchitecture=\"X86\"")}}, {}},
      {"x86 image without a manifest", {}, {}},
      {"x86 image, manifest without a processor", {.manifests = {Manifest("")}}, {}},
      {"amd64 image, amd64 manifest",
       {.machine = pe_image::kMachineAmd64, .pe32Plus = true, .manifests = {amd64}},
       {}},
      {"x86 image, amd64 manifest",
       {.manifests = {amd64}},
       {"the manifest names processorArchitecture \"amd64\" in an image for x86"}},
      {"x86 image, good and bad manifest",
       {.manifests = {x86, amd64}},
       {"the manifest names processorArchitecture \"amd64\" in an image for x86"}},
      {"arm64 image, amd64 manifest",
       {.machine = pe_image::kMachineArm64, .pe32Plus = true, .manifests = {amd64}},
       {"the manifest names processorArchitecture \"amd64\" in an image for arm64"}},
      {"unknown machine with a manifest",
       {.machine = 0x0200, .manifests = {x86}},
       {"the manifest names processorArchitecture \"x86\" for an image of unknown machine 512"}},
      {"no DYNAMIC_BASE",
       {.dllCharacteristics = pe_image::kNxCompat},
       {"no DYNAMIC_BASE: the image always loads at its preferred address (no ASLR)"}},
      {"relocations stripped",
       {.characteristics = 0x0103},
       {"no base relocations: the loader cannot move the image (no ASLR)"}},
      {"no relocation table",
       {.relocationsSize = 0},
       {"no base relocations: the loader cannot move the image (no ASLR)"}},
      {"no NX_COMPAT",
       {.dllCharacteristics = pe_image::kDynamicBase},
       {"no NX_COMPAT: the image's data may run as code (no DEP)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShippedImageProblems(ReadImage(MakeImage(c.spec))), c.problems);
  }
}

}  // namespace
