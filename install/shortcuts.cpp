// Shortcuts in the product's program group, made through the shell-link
// object and saved as "<caption>.LNK".
#include "install/shortcuts.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <windows.h>

#include "classlib/dialogs.h"
#include "classlib/handles.h"

namespace {

// The player's own icon file serves a target named cvp.exe; every other
// target carries its icon itself.
std::string IconLocation(const std::string& targetPath, const std::string& targetFolder) {
  if (targetPath.find("\\cvp.exe") != std::string::npos) return targetFolder + "\\vur2i.ico";
  return targetPath;
}

}  // namespace

void CreateShortcut(const std::string& destination, const std::string& groupDir, const std::string& file,
                    const std::string& caption) {
  const std::string& folder = destination;
  const std::string targetPath = folder + "\\" + file;
  const std::string workingDirectory = folder + "\\";
  const std::string linkFile = ShortcutFile(groupDir, caption);

  // Already running on this thread (S_FALSE) counts as started: the start is
  // balanced when `com` ends, after every object below is released.
  win::ComInit com;
  if (!com.ok()) {
    ShowMessage("COM library could not initialize");
    return;
  }

  win::ComPtr<IShellLinkA> link;
  if (FAILED(
          CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.put_void())))
    return;
  link->SetPath(targetPath.c_str());
  link->SetDescription(caption.c_str());
  link->SetArguments("");
  link->SetIconLocation(IconLocation(targetPath, folder).c_str(), 0);
  link->SetWorkingDirectory(workingDirectory.c_str());

  win::ComPtr<IPersistFile> persist;
  if (FAILED(link->QueryInterface(IID_IPersistFile, persist.put_void()))) return;
  // The shell takes the link file's path in UTF-16, at most MAX_PATH units
  // with the terminator; a longer path gets no shortcut.
  wchar_t widePath[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, linkFile.c_str(), -1, widePath, MAX_PATH) == 0) return;
  persist->Save(widePath, FALSE);
  persist->SaveCompleted(widePath);
}
