#pragma once
// The product, described once: what the install puts where, what it
// registers, which shortcuts it makes, what the settings file holds and what
// the uninstall removes. The install, the install log's checks, the uninstall
// and the wizard read this table; no other file names a product file.
#include <string_view>
#include <vector>

namespace product {

inline constexpr std::string_view kName = "Cantavia Player II PRO";
// The program group in the Start menu's Programs folder.
inline constexpr std::string_view kProgramGroup = "Cantavia Player II PRO";
// Major and minor number of the project's version (the top CMakeLists.txt),
// the one source of the version that the window, the resources and the
// programs entry show.
inline constexpr std::string_view kVersion = VUR2_PRODUCT_VERSION;
// The setup program's title: its taskbar button and its plain boxes.
inline constexpr char kSetupTitle[] = "VUR2 Setup";
// The destination the wizard offers.
inline constexpr char kDefaultInstallFolder[] = "C:\\Program Files\\Cantavia Player II";

// --- The setup folder --------------------------------------------------------
// The setup program, its package and the unzip engine, side by side; the
// install copies them, in this order, into the install folder, where they
// later run the uninstall.
inline constexpr std::string_view kSetupProgram = "setup.exe";
inline constexpr std::string_view kInstallPackage = "cvpinst.ilb";
inline constexpr std::string_view kUnzipEngine = "UnzDll.dll";
inline constexpr std::string_view kSetupFiles[] = {kSetupProgram, kInstallPackage, kUnzipEngine};

// --- Payload items -----------------------------------------------------------
// In install order; each is the package entry "<item>.cry". Which file an
// item yields, and where, its own record says.
inline constexpr std::string_view kItems[] = {"license",  "readme",   "release", "vur2i", "cve",
                                              "vur2_hlp", "vur2_cnt", "vur2t",   "vur2",  "back05",
                                              "cvpro",    "cvpro2",   "cvr2t"};
inline constexpr std::string_view kItemEntrySuffix = ".cry";
// Every item is deciphered into this working file in the install folder.
inline constexpr std::string_view kWorkingFile = "xxx.tmp";

// The file each item yields, relative to the install folder, as the item's
// own record names it. The record decides where the bytes go; these names
// tell the install which files of a chosen folder it would replace, and the
// uninstall which files are the product's when its log is lost.
struct ItemFile {
  std::string_view item;
  std::string_view file;
};
inline constexpr ItemFile kItemFiles[] = {
    {"license", "license.txt"},   {"readme", "readme.txt"}, {"release", "release.txt"},
    {"vur2i", "vur2i.ico"},       {"cve", "cve.exe"},       {"vur2_hlp", "vur2_hlp.hlp"},
    {"vur2_cnt", "vur2_cnt.cnt"}, {"vur2t", "vur2t.exe"},   {"vur2", "manual\\vur2.html"},
    {"back05", "back05.avi"},     {"cvpro", "cvpro.ax"},    {"cvpro2", "cvpro2.ax"},
    {"cvr2t", "cvr2t.exe"},
};
// The folder of the install folder that items make for their files.
inline constexpr std::string_view kManualFolder = "manual";

// --- Final names and places --------------------------------------------------
enum class FinalPlace {
  kInstallFolder,
  kSystemFolder,
};

// After the items, in this order: an unpacked file takes its final name, or
// moves into the system folder.
struct FinalName {
  std::string_view source;  // in the install folder
  std::string_view target;
  FinalPlace place;
};
inline constexpr FinalName kFinalNames[] = {
    {"vur2t.exe", "vur2.exe", FinalPlace::kInstallFolder},
    {"cvr2t.exe", "cvr2.exe", FinalPlace::kInstallFolder},
    {"vur2_hlp.hlp", "vur2.hlp", FinalPlace::kInstallFolder},
    {"vur2_cnt.cnt", "vur2.cnt", FinalPlace::kInstallFolder},
    {"cvpro.ax", "cvpro.ax", FinalPlace::kSystemFolder},
    {"cvpro2.ax", "cvpro2.ax", FinalPlace::kSystemFolder},
};

// The filter libraries in the system folder, in the order they register
// themselves; the only files the uninstall takes from that folder.
inline constexpr std::string_view kFilterLibraries[] = {"cvpro.ax", "cvpro2.ax"};

// --- Program group -----------------------------------------------------------
// Shortcut files are the caption + ".LNK"; the file lies in the install folder.
struct Shortcut {
  std::string_view file;
  std::string_view caption;
};
inline constexpr Shortcut kShortcuts[] = {
    {"vur2.exe", "Cantavia Player II"},   {"cve.exe", "Cantavia Editor II"},
    {"cvr2.exe", "Cantavia PROducer II"}, {"vur2.hlp", "Help"},
    {"release.txt", "Release notes"},     {"readme.txt", "Readme"},
    {kSetupProgram, "Uninstall"},
};
inline constexpr std::string_view kShortcutSuffix = ".LNK";

// --- Settings file -----------------------------------------------------------
inline constexpr std::string_view kSettingsFile = "vur2.ini";
inline constexpr std::string_view kSettingsSection = "Options";
// The entry that names the install folder, with its trailing backslash.
inline constexpr std::string_view kInstallEntry = "Install";
// The background video, whose full path two entries hold.
inline constexpr std::string_view kBackgroundVideo = "back05.avi";

// What a settings entry holds.
enum class SettingValue {
  kText,             // the entry's text
  kNumber,           // the entry's number
  kFlag,             // the entry's number, 0 or 1
  kBackgroundVideo,  // the install folder + "\" + the background video
  kInstallFolder,    // the install folder + "\"
};
struct SettingsEntry {
  std::string_view key;
  SettingValue value;
  std::string_view text = {};
  int number = 0;
};
// In the order they are written.
inline constexpr SettingsEntry kSettingsEntries[] = {
    {"CDROMVideo", SettingValue::kBackgroundVideo},
    {"Audio video_path", SettingValue::kBackgroundVideo},
    {"CDROMBack", SettingValue::kNumber, {}, 3},
    {"VServer Name", SettingValue::kText, "media.cantavia.example"},
    {"VServer Port", SettingValue::kText, "3030"},
    {kInstallEntry, SettingValue::kInstallFolder},
    {"Font name", SettingValue::kText, "Arial"},
    {"Background color", SettingValue::kNumber, {}, 0},
    {"Border color", SettingValue::kNumber, {}, 0},
    {"Color 1", SettingValue::kNumber, {}, 0xFFFFFF},
    {"Color 2", SettingValue::kNumber, {}, 0xFF},
    {"Font width", SettingValue::kNumber, {}, 19},
    {"Font height", SettingValue::kNumber, {}, 47},
    {"Transparent", SettingValue::kFlag, {}, 1},
};

// --- Uninstall ---------------------------------------------------------------
// Files of the install folder whose long name starts with this are the
// product's when an install made them (the player's files, the package
// copy); a file that merely matches is the user's and stays.
inline constexpr std::string_view kProductFilePrefix = "cvp";
// The product's other files in the install folder, removed after those.
inline constexpr std::string_view kNamedFiles[] = {"cve.exe",  "license.txt", "readme.txt", "release.txt",
                                                   "vur2.ini", "cvr2.ini",    "UnzDll.dll", "back05.avi",
                                                   "cvpro.ax", "cvr2.exe",    "cvr2.vpr"};

// --- The system's list of installed programs ---------------------------------
// The program whose icon the product's entry shows.
inline constexpr std::string_view kPlayer = "vur2.exe";
// The entry's key under the system's Uninstall key.
inline constexpr char kProgramsEntryName[] = "CantaviaPlayerIIPRO";

// --- What the setup program keeps for itself ---------------------------------
// The install log in the install folder; it does not match the uninstall's
// own pattern "cvp*.*".
inline constexpr char kInstallLog[] = "vur2.lst";
// The first line of the install log.
inline constexpr char kInstallLogHeader[] = "VUR2 install log";
// The start of the name of a run's scratch folder in the temporary folder.
inline constexpr char kScratchFolderPrefix[] = "cvpinst-";

// --- Shortcut icons ------------------------------------------------------------
// A shortcut whose target path holds this text takes its icon from the
// player's icon file in the target's folder; every other target carries its
// icon itself.
inline constexpr std::string_view kIconFileTarget = "\\cvp.exe";
inline constexpr std::string_view kPlayerIconFile = "vur2i.ico";

// --- Every name of the product in the install folder --------------------------
namespace layout_detail {
inline void AddOnce(std::vector<std::string_view>& names, std::string_view name) {
  for (std::string_view known : names)
    if (known == name) return;
  names.push_back(name);
}
inline bool MovesOn(std::string_view file) {
  for (const FinalName& row : kFinalNames)
    if (row.source == file) return true;
  return false;
}
}  // namespace layout_detail

// The files a complete install leaves in the install folder, each once, in
// the order it writes them: the items' files that stay where they are, the
// final names there, the setup files and the settings file.
inline std::vector<std::string_view> InstalledFiles() {
  std::vector<std::string_view> names;
  for (const ItemFile& row : kItemFiles)
    if (!layout_detail::MovesOn(row.file)) layout_detail::AddOnce(names, row.file);
  for (const FinalName& row : kFinalNames)
    if (row.place == FinalPlace::kInstallFolder) layout_detail::AddOnce(names, row.target);
  for (std::string_view name : kSetupFiles) layout_detail::AddOnce(names, name);
  layout_detail::AddOnce(names, kSettingsFile);
  return names;
}

// Every name of the install folder that is the product's: the installed
// files, the names the install writes on the way (the working file, the
// items' files before their final names and places), the files the product's
// programs make there and the install log.
inline std::vector<std::string_view> ProductFiles() {
  std::vector<std::string_view> names = InstalledFiles();
  layout_detail::AddOnce(names, kWorkingFile);
  for (const ItemFile& row : kItemFiles) layout_detail::AddOnce(names, row.file);
  for (std::string_view name : kNamedFiles) layout_detail::AddOnce(names, name);
  layout_detail::AddOnce(names, kInstallLog);
  return names;
}

}  // namespace product
