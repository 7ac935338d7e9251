// The install and uninstall procedures as the wizard runs them: each gets
// the window's folders and controls, and the window shows how it ended.
#include <hidden_texts.h>

#include "app/form1.h"
#include "classlib/dialogs.h"
#include "classlib/files.h"
#include "install/filters.h"
#include "install/install_program.h"
#include "install/settings.h"
#include "install/shortcuts.h"
#include "package/hidden_text.h"
#include "package/program_texts.h"
#include "uninstall/uninstall_program.h"

namespace {

InstallInputs InputsOf(const TForm1& form) {
  return {form.DestinationFolder(), form.TempDir,  form.GroupDir,
          form.SystemDir,           form.SetupDir, form.WindowsDir};
}

}  // namespace

void TForm1::InstallProgram() {
  // The copying page as the install's endings other than success leave it:
  // "Exit" is the way out.
  const auto stopped = [this] {
    Button2->SetEnabled(true);
    L_I1->Hide();
    L_I2->Hide();
    PB->Hide();
  };
  // The failure ending changes the window before it tells the failure.
  Installation install(InputsOf(*this), Zip, *PB, stopped);
  const InstallOutcome outcome = install.Run();
  if (outcome == InstallOutcome::kCompleted) {
    const std::string message = DecipherText(hidden_texts::kCompletionMessage);
    MessageDlg(message, mtInformation, mbOK, 0);
    // The window closes once the procedure has returned; until then it says
    // what is left to do.
    Close();
    L_I1->SetCaption("");
    L_I2->SetCaption("OK, close the setup.");
    Button2->SetEnabled(true);
    Button2->SetCaption("Close");
    return;
  }
  // After an early exit's box: the window stays on the copying page.
  stopped();
}

bool TForm1::UnpackItem(const std::string& item) {
  Installation install(InputsOf(*this), Zip, *PB);
  if (!install.PrepareForItems()) return false;
  const bool passed = install.UnpackItem(item);
  install.Keep();
  return passed;
}

void TForm1::CreateShortcut(const std::string& file, const std::string& caption) {
  ::CreateShortcut(DestinationFolder(), GroupDir, file, caption);
}

void TForm1::RegisterFilters(bool doRegister) { RegisterFilterLibraries(SystemDir, doRegister); }

void TForm1::WriteSettings() { ::WriteSettings(DestinationFolder()); }

void TForm1::UninstallProgram() {
  // SetupDir is the folder of the running program, set at start.
  Uninstallation uninstall({SetupDir, GroupDir, SystemDir, WindowsDir});
  const UninstallOutcome outcome = uninstall.Run();
  if (outcome == UninstallOutcome::kCompleted) {
    MessageDlg(" OK ", mtInformation, mbOK, 0);
    if (uninstall.FilesGoAtRestart()) MessageDlg(kRemovedAtRestart, mtInformation, mbOK, 0);
    Close();
    return;
  }
  // The failure state: nothing was removed, "Exit" is the way out.
  L_I3->SetCaption("Uninstall error.");
  Button2->Show();
  Button2->SetEnabled(true);
  // A second setup has already said why it stopped.
  if (outcome == UninstallOutcome::kNoConfiguration)
    MessageDlg("Can't read configuration data.", mtInformation, mbOK, 0);
}
