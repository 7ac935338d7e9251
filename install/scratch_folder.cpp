#include "install/scratch_folder.h"

#include <windows.h>
// After windows.h, which they build on.
#include <ntsecapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>

#include "classlib/handles.h"
#include "install/install_log.h"
#include "package/file_ops.h"

namespace {

// Only the system, administrators and the folder's owner may enter it, and
// nothing is inherited from the temporary folder.
constexpr char kScratchSecurity[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)";

std::string RandomName() {
  unsigned char bytes[12] = {};
  if (!RtlGenRandom(bytes, sizeof bytes)) return {};
  std::string name = kScratchFolderPrefix;
  for (unsigned char byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    name += digits;
  }
  return name;
}

bool CreatePrivateFolder(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorA(kScratchSecurity, SDDL_REVISION_1, &descriptor,
                                                           nullptr)) {
    win::LocalMemory owned(descriptor);
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    return CreateDirectoryA(path.c_str(), &security) != FALSE;
  }
  return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
}

}  // namespace

ScratchFolder::~ScratchFolder() { Remove(); }

bool ScratchFolder::Create(const std::string& temporaryFolder) {
  if (temporaryFolder.empty()) return false;
  // A name that is taken (by chance or by design) is never used: another
  // is drawn.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = RandomName();
    if (name.empty()) return false;
    const std::string folder = temporaryFolder + name;
    if (CreatePrivateFolder(folder)) {
      path_ = folder + "\\";
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

void ScratchFolder::Extracted(const std::string& name) {
  if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
}

void ScratchFolder::Remove() {
  if (path_.empty()) return;
  for (const std::string& name : names_) package::RemoveFileChecked(path_, name, false);
  names_.clear();
  RemoveDirectoryA(path_.c_str());
  path_.clear();
}
