// One program of the sample product: the player, the editor or the producer.
// It names itself in a message box and ends when the box is closed. With the
// switch /version it ends at once with exit code 0, showing nothing, so that a
// check of an installed copy can run it without a desktop.
#include <windows.h>

#include <string_view>

#include "item_info.h"

namespace {

constexpr char kMessage[] =
    ITEM_DESCRIPTION ", version " ITEM_VERSION
                     "\n\n"
                     "The " ITEM_ROLE
                     " of Cantavia Player II PRO. This sample edition opens no files; "
                     "choose OK to close it.";

bool AsksForVersion(std::string_view arguments) {
  while (!arguments.empty() && arguments.front() == ' ') arguments.remove_prefix(1);
  while (!arguments.empty() && arguments.back() == ' ') arguments.remove_suffix(1);
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, arguments.data(),
                        static_cast<int>(arguments.size()), "/version", -1) == CSTR_EQUAL;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  if (AsksForVersion(commandLine != nullptr ? commandLine : "")) return 0;
  MessageBoxA(nullptr, kMessage, ITEM_DESCRIPTION, MB_OK | MB_ICONINFORMATION);
  return 0;
}
