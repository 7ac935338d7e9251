#pragma once
// The uninstall procedure, run from the installed copy of the setup program:
// the settings file beside it must name this very folder; the install log
// there names what the installs placed, and the one removal routine takes it
// away. The product's named files go too; the program group goes when it is
// then empty.
#include <string>

struct UninstallInputs {
  std::string programFolder;  // folder of the running program, with a trailing backslash
  std::string groupDir;       // program group, with a trailing backslash
  std::string systemDir;      // Windows system folder, with a trailing backslash
};

enum class UninstallOutcome {
  kNoConfiguration,  // no settings file, or "Install" empty or naming another folder: nothing removed
  kBusy,             // another setup runs; its box is shown and nothing removed
  kCompleted,
};

class Uninstallation {
 public:
  explicit Uninstallation(UninstallInputs inputs) : inputs_(std::move(inputs)) {}
  UninstallOutcome Run();

 private:
  UninstallInputs inputs_;
};
