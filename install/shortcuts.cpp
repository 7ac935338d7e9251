// Shortcuts in the product's program group, made through the shell-link
// object and saved as "<caption>.LNK".
#include "install/shortcuts.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <windows.h>

#include "classlib/handles.h"
#include "install/product_layout.h"
#include "package/file_ops.h"

namespace {

// The player's own icon file serves a target named as the product table
// says; every other target carries its icon itself.
std::string IconLocation(const std::string& targetPath, const std::string& targetFolder) {
  if (targetPath.find(product::kIconFileTarget) != std::string::npos)
    return targetFolder + "\\" + std::string(product::kPlayerIconFile);
  return targetPath;
}

// Writes a link file new at `name` in the program group, in place of an
// earlier plain file of that name (never of anything else).
void WriteLinkFile(const std::string& groupDir, const std::string& name, const void* bytes,
                   std::size_t size) {
  const std::string group = package::WithoutTrailingSeparators(groupDir);
  if (package::RemoveFileChecked(group, name, false) != package::FileRemoval::kGone) return;
  package::File file = package::File::CreateChecked(group, name);
  if (!file.IsOpen()) return;
  if (!file.Write(bytes, size) || !file.Close()) file.Delete();
}

}  // namespace

ShortcutOutcome CreateShortcut(const std::string& destination, const std::string& groupDir,
                               const std::string& file, const std::string& caption) {
  const std::string& folder = destination;
  const std::string targetPath = folder + "\\" + file;
  const std::string workingDirectory = folder + "\\";
  const std::string linkFile = ShortcutFile(groupDir, caption);

  // Already running on this thread (S_FALSE) counts as started: the start is
  // balanced when `com` ends, after every object below is released.
  win::ComInit com;
  if (!com.ok()) return ShortcutOutcome::kNoComLibrary;

  win::ComPtr<IShellLinkA> link;
  if (FAILED(
          CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.put_void())))
    return ShortcutOutcome::kDone;
  link->SetPath(targetPath.c_str());
  link->SetDescription(caption.c_str());
  link->SetArguments("");
  link->SetIconLocation(IconLocation(targetPath, folder).c_str(), 0);
  link->SetWorkingDirectory(workingDirectory.c_str());

  // The shell saves a link file by its path in UTF-16, at most MAX_PATH
  // units with the terminator; a longer path gets no shortcut.
  wchar_t widePath[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, linkFile.c_str(), -1, widePath, MAX_PATH) == 0)
    return ShortcutOutcome::kDone;
  // The link is saved into memory, and its bytes go into the file through
  // the file's own checked handle: nothing is written through a link that
  // stands at its name.
  win::ComPtr<IPersistStream> persist;
  if (FAILED(link->QueryInterface(IID_IPersistStream, persist.put_void()))) return ShortcutOutcome::kDone;
  win::ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put())) || FAILED(persist->Save(stream.get(), TRUE)))
    return ShortcutOutcome::kDone;
  HGLOBAL memory = nullptr;
  if (FAILED(GetHGlobalFromStream(stream.get(), &memory))) return ShortcutOutcome::kDone;
  ULARGE_INTEGER size{};
  if (FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &size))) return ShortcutOutcome::kDone;
  const void* bytes = GlobalLock(memory);
  if (!bytes) return ShortcutOutcome::kDone;
  WriteLinkFile(groupDir, ShortcutName(caption), bytes, static_cast<std::size_t>(size.QuadPart));
  GlobalUnlock(memory);
  return ShortcutOutcome::kDone;
}
