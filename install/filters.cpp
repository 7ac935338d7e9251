// Registration of the two media filter libraries in the system folder
// through their own self-registration entry points.
#include "install/filters.h"

#include <windows.h>

#include "install/product_layout.h"
#include "package/file_ops.h"
#include "package/item_record.h"
#include "package/payload_item.h"
#include "platform/handles.h"
#include "platform/libraries.h"

bool CallRegistrationEntry(const std::string& libraryPath, bool doRegister) {
  const char* entryName = doRegister ? "DllRegisterServer" : "DllUnregisterServer";
  using EntryPoint = HRESULT(STDAPICALLTYPE*)();
  // By full path; what the filter needs in turn comes from the system folder
  // it lies in, never from the setup program's folder or the PATH.
  win::Module library = win::LoadLibraryFrom(libraryPath);
  if (!library) return false;
  // The result of the entry point is not reported.
  // Through the generic function type, as GetProcAddress's own type differs.
  if (FARPROC address = GetProcAddress(library.get(), entryName))
    reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(address))();
  return true;
}

CheckedCall CallCheckedRegistrationEntry(const std::string& folder, const std::string& name, bool doRegister,
                                         std::string_view digest) {
  package::File held = package::File::OpenChecked(folder, name, package::File::Use::kRead);
  if (!held.IsOpen()) return CheckedCall::kRefused;
  const std::string path = package::JoinPath(folder, name);
  if (!digest.empty()) {
    try {
      if (!package::DigestsMatch(digest, package::FileDigest(held, path))) return CheckedCall::kRefused;
    } catch (const package::ItemFileError&) {
      return CheckedCall::kRefused;
    }
  }
  // Loaded while still held: the loader reads the file that was checked.
  return CallRegistrationEntry(path, doRegister) ? CheckedCall::kCalled : CheckedCall::kNotLoaded;
}

void RegisterFilterLibraries(const std::string& systemDir, bool doRegister) {
  const std::string folder = package::WithoutTrailingSeparators(systemDir);
  for (std::string_view libraryName : product::kFilterLibraries)
    if (CallCheckedRegistrationEntry(folder, std::string(libraryName), doRegister) != CheckedCall::kCalled)
      return;
}
