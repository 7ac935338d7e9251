#pragma once
// What the scenarios of setup.exe share: the product's traces on the machine
// outside its destination folder, and each scenario's own folders.
#include <set>
#include <string>

#include "driver/shot_book.h"
#include "driver/wait.h"
#include "filter_ids.h"

namespace e2e {

// How long an install or an uninstall may take through the wizard.
inline constexpr Millis kInstallTimeout{60000};

// The product's entry in the system's list of installed programs, in the
// registry's 32-bit view.
inline constexpr char kProgramsEntryKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CantaviaPlayerIIPRO";

inline constexpr filter_ids::FilterClass kFilters[] = {filter_ids::kCvpro, filter_ids::kCvpro2};

std::string ClassKey(const filter_ids::FilterClass& filter);
// What a complete install leaves in the destination folder: the product's
// files under their final names, the setup files for the later uninstall,
// the settings file and the install's manifest of what it placed (as
// FilesBelow lists them).
const std::set<std::string>& InstalledFiles();
// The program group in the Start menu.
std::string GroupFolder();
// The scratch folders of the program's install runs ("cvpinst-" and a random
// name) in the temporary folder.
std::set<std::string> ScratchFolders();

// Whatever an install put outside its destination folder: the filter
// libraries in the system folder, their registration, the program group,
// the scratch folder.
void RemoveProductTraces();
// The name the uninstall sets the running setup program aside under until
// the restart removes it: "setup.exe.~" and eight hexadecimal digits.
bool IsSetAsideSetupProgram(const std::string& name);

class Scenario {
 public:
  // A fresh folder for the scenario's copies (under the temporary folder,
  // or under the build tree for a walk that is kept), and its screenshots.
  explicit Scenario(const std::string& name, bool keep = false);
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;
  ~Scenario();

  const std::string& Root() const { return root_; }
  ShotBook& Shots() { return shots_; }

  // A copy of the demo folder: setup.exe and UnzDll.dll, and the install
  // package unless `withPackage` is false.
  std::string CopyDemo(const std::string& name, bool withPackage = true) const;

 private:
  bool keep_;
  std::string guard_;
  std::string root_;
  ShotBook shots_;
};

}  // namespace e2e
