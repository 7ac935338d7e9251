// The product's settings file in the install folder: its first
// settings, and the install folder for the later uninstall.
#include "install/settings.h"

#include "install/product_layout.h"
#include "package/file_ops.h"
#include "platform/ini_files.h"

void WriteSettings(const std::string& destination, const std::string& settingsFile) {
  using product::SettingValue;
  // A drive root keeps its own backslash.
  const std::string folder =
      package::EndsWithSeparator(destination) ? destination.substr(0, destination.size() - 1) : destination;
  const std::string section(product::kSettingsSection);
  // Every write goes to the file at once; one that Windows refuses raises,
  // and the entries before it stay written.
  TIniFile settings(settingsFile.empty() ? folder + "\\" + std::string(product::kSettingsFile)
                                         : settingsFile);
  for (const product::SettingsEntry& entry : product::kSettingsEntries) {
    const std::string key(entry.key);
    switch (entry.value) {
      case SettingValue::kText:
        settings.WriteString(section, key, std::string(entry.text));
        break;
      case SettingValue::kNumber:
        settings.WriteInteger(section, key, entry.number);
        break;
      case SettingValue::kFlag:
        settings.WriteBool(section, key, entry.number != 0);
        break;
      case SettingValue::kBackgroundVideo:
        settings.WriteString(section, key, folder + "\\" + std::string(product::kBackgroundVideo));
        break;
      case SettingValue::kInstallFolder:
        settings.WriteString(section, key, folder + "\\");
        break;
    }
  }
}
