#pragma once
// A reader of Windows images (PE files) for the checks of the shipped
// programs: the processor an image is built for, the flags with which the
// loader gives it a random address (ASLR) and keeps its data from running
// (DEP), the libraries its import table names and the manifests among its
// resources. Portable: it reads bytes and
// asks nothing of the system, so the same checks run on Linux and under Wine.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pe_image {

// Bytes that are not a PE image, or one whose headers or resource tree
// point outside the file.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// IMAGE_FILE_MACHINE_*: the processor in the file header.
inline constexpr std::uint16_t kMachineI386 = 0x014c;
inline constexpr std::uint16_t kMachineArmNt = 0x01c4;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kMachineArm64 = 0xaa64;

// IMAGE_FILE_RELOCS_STRIPPED in the file header's characteristics.
inline constexpr std::uint16_t kRelocsStripped = 0x0001;
// IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE and _NX_COMPAT in the optional
// header.
inline constexpr std::uint16_t kDynamicBase = 0x0040;
inline constexpr std::uint16_t kNxCompat = 0x0100;

// Resource type of manifests (RT_MANIFEST).
inline constexpr std::uint32_t kManifestResourceType = 24;

struct Image {
  std::uint16_t machine = 0;
  bool pe32Plus = false;  // a PE32+ (64-bit) optional header
  std::uint16_t characteristics = 0;
  std::uint16_t dllCharacteristics = 0;
  std::uint32_t relocationsSize = 0;  // size of the base relocation table
  // The libraries of the import table, which the loader loads before the
  // image's entry point runs, as the table spells them and in its order.
  std::vector<std::string> importedLibraries;
  std::vector<std::string> manifests;  // every manifest resource, whatever its id and language
};

// Reads the headers, the import table's libraries and the manifest resources
// of an image. Throws FormatError.
Image ReadImage(std::string_view bytes);

// How a manifest's processorArchitecture names the processor of `machine`
// ("x86", "amd64", "arm64", "arm"); empty for a machine without a name here.
std::string ManifestArchitectureOf(std::uint16_t machine);

// The processorArchitecture of the manifest's own identity: the
// assemblyIdentity directly inside the assembly element, not those of the
// assemblies it depends on. Nothing when it has no such identity or the
// identity no such attribute.
std::optional<std::string> AssemblyArchitecture(std::string_view manifest);

// What keeps a shipped image from running as intended on Windows: a manifest
// whose identity names another processor than the image's, no DYNAMIC_BASE
// or no relocations to move the image with, no NX_COMPAT. One line each;
// empty when there is nothing.
std::vector<std::string> ShippedImageProblems(const Image& image);

}  // namespace pe_image
