// The product's settings file vur2.ini in the install folder: its first
// settings, and the install folder for the later uninstall.
#include "install/settings.h"

#include "classlib/ini_files.h"
#include "package/file_ops.h"

namespace {

// Host of the product's default video server.
constexpr char kDefaultVideoServer[] = "media.cantavia.example";

}  // namespace

void WriteSettings(const std::string& destination, const std::string& settingsFile) {
  // A drive root keeps its own backslash.
  const std::string folder =
      package::EndsWithSeparator(destination) ? destination.substr(0, destination.size() - 1) : destination;
  const std::string video = folder + "\\back05.avi";
  // Every write goes to the file at once; one that Windows refuses raises,
  // and the entries before it stay written.
  TIniFile settings(settingsFile.empty() ? folder + "\\vur2.ini" : settingsFile);
  settings.WriteString("Options", "CDROMVideo", video);
  settings.WriteString("Options", "Audio video_path", video);
  settings.WriteInteger("Options", "CDROMBack", 3);
  settings.WriteString("Options", "VServer Name", kDefaultVideoServer);
  settings.WriteString("Options", "VServer Port", "3030");
  settings.WriteString("Options", "Install", folder + "\\");
  settings.WriteString("Options", "Font name", "Arial");
  settings.WriteInteger("Options", "Background color", 0);
  settings.WriteInteger("Options", "Border color", 0);
  settings.WriteInteger("Options", "Color 1", 0xFFFFFF);
  settings.WriteInteger("Options", "Color 2", 0xFF);
  settings.WriteInteger("Options", "Font width", 19);
  settings.WriteInteger("Options", "Font height", 47);
  settings.WriteBool("Options", "Transparent", true);
}
