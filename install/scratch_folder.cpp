#include "install/scratch_folder.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <ntsecapi.h>

#include <algorithm>
#include <cstdio>

#include "install/install_log.h"
#include "package/file_ops.h"

namespace {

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
    // Only the system, administrators and this account may enter it.
    if (package::CreateOwnFolder(folder)) {
      path_ = folder + "\\";
      return true;
    }
    if (!package::NameTaken(folder)) return false;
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
  package::RemoveFolder(path_);
  path_.clear();
}
