// The install and uninstall procedures as the wizard runs them: each gets
// the window's folders and runs on a thread of its own, while the window's
// thread only keeps the window: it shows the procedure's progress and boxes
// when the procedure asks it to, and how the procedure ended.
#include <functional>

#include "app/form1.h"
#include "classlib/application.h"
#include "classlib/dialogs.h"
#include "install/filters.h"
#include "install/install_program.h"
#include "install/procedure_report.h"
#include "uninstall/uninstall_program.h"

namespace {

InstallInputs InputsOf(const TForm1& form) {
  return {form.DestinationFolder(), form.TempDir,      form.GroupDir,        form.SystemDir, form.SetupDir,
          form.WindowsDir,          form.SetupProgram, form.HoldsSetupLock()};
}

void Show(const Notice& notice) {
  switch (notice.kind) {
    case Notice::Kind::kError:
      MessageDlg(notice.text, mtError, mbOK, 0);
      break;
    case Notice::Kind::kInformation:
      MessageDlg(notice.text, mtInformation, mbOK, 0);
      break;
    case Notice::Kind::kPlain:
      ShowMessage(notice.text);
      break;
  }
}

void ShowAll(const Ending& ending) {
  for (const Notice& notice : ending.notices) Show(notice);
}

// What a procedure reports, as the wizard shows it: its steps on the progress
// bar `PB`, its boxes as message boxes, its failure ending on the copying
// page.
class WizardReport : public ProcedureReport {
 public:
  explicit WizardReport(TForm1& form) : form_(form) {}

  void StartProgress(int count) override {
    form_.PB->SetMin(0);
    form_.PB->SetMax(count);
    form_.PB->SetPosition(0);
    form_.PB->Show();
  }
  void StepProgress() override { form_.PB->SetPosition(form_.PB->Position() + 1); }
  void HideProgress() override { form_.PB->Hide(); }
  void Tell(const Notice& notice) override { Show(notice); }
  bool Ask(const std::string& question) override {
    return MessageDlg(question, mtConfirmation, mbYes | mbNo, 0) == IDYES;
  }
  // The copying page as the install's endings other than success leave it:
  // "Exit" is the way out.
  void FailureEnding() override {
    form_.Button2->SetEnabled(true);
    form_.L_I1->Hide();
    form_.L_I2->Hide();
    form_.PB->Hide();
  }
  void KeepResponsive() override { Application().ProcessMessagesWhenDue(); }
  void Unexpected(std::exception_ptr error) override { Application().HandleException(error); }

 private:
  TForm1& form_;
};

// The same for a procedure on a thread of its own: each report is carried
// out by the window's thread, in the order the procedure makes them. The
// window's thread keeps the window answering by itself.
class BackgroundReport : public ProcedureReport {
 public:
  explicit BackgroundReport(TForm1& form) : window_(form) {}

  // The bar's steps go to the window without waiting for it; a notice, the
  // failure ending and an unexpected error wait until the window has shown
  // them. Both ways keep the order in which the procedure reports.
  void StartProgress(int count) override {
    Application().Queue([this, count] { window_.StartProgress(count); });
  }
  void StepProgress() override {
    Application().Queue([this] { window_.StepProgress(); });
  }
  void HideProgress() override {
    Application().Queue([this] { window_.HideProgress(); });
  }
  void Tell(const Notice& notice) override {
    Application().Synchronize([&] { window_.Tell(notice); });
  }
  bool Ask(const std::string& question) override {
    bool yes = false;
    Application().Synchronize([&] { yes = window_.Ask(question); });
    return yes;
  }
  void FailureEnding() override {
    Application().Synchronize([this] { window_.FailureEnding(); });
  }
  void KeepResponsive() override {}
  void Unexpected(std::exception_ptr error) override {
    Application().Synchronize([&] { window_.Unexpected(error); });
  }

 private:
  WizardReport window_;
};

// Runs a procedure on a thread of its own, its report carried out by the
// window's thread; the result once it has ended.
Ending RunInBackground(TForm1& form, const std::function<Ending(ProcedureReport&)>& procedure) {
  BackgroundReport report(form);
  Ending ending;
  Application().RunInBackground([&] { ending = procedure(report); });
  return ending;
}

}  // namespace

void TForm1::InstallProgram() {
  WizardReport windowReport(*this);
  const InstallInputs inputs = InputsOf(*this);
  const Ending ending = RunInBackground(*this, [&](ProcedureReport& report) {
    Installation install(inputs, Zip, report);
    return install.Run();
  });
  ShowAll(ending);
  if (ending.kind == EndingKind::kCompleted) {
    // The window closes once the procedure has returned; until then it says
    // what is left to do.
    Close();
    L_I1->SetCaption("");
    L_I2->SetCaption("OK, close the setup.");
    Button2->SetEnabled(true);
    Button2->SetCaption("Close");
    return;
  }
  // The user kept the folder's own files: the wizard is back on the ready
  // page, as before "Install", and nothing was changed.
  if (ending.kind == EndingKind::kDeclined) {
    Panel6->Hide();
    Panel5->Show();
    Step = 5;
    Button1->Show();
    Button2->SetEnabled(true);
    return;
  }
  // After an early exit's box the window stays on the copying page, as the
  // failure ending has already left it.
  if (ending.kind == EndingKind::kStopped) windowReport.FailureEnding();
}

bool TForm1::UnpackItem(const std::string& item) {
  WizardReport report(*this);
  return Installation(InputsOf(*this), Zip, report).UnpackOneItem(item);
}

void TForm1::CreateShortcut(const std::string& file, const std::string& caption) {
  WizardReport report(*this);
  Installation(InputsOf(*this), Zip, report).CreateOneShortcut(file, caption);
}

// Through the same checked loads as the uninstall's unregistering.
void TForm1::RegisterFilters(bool doRegister) { RegisterFilterLibraries(SystemDir, doRegister); }

void TForm1::WriteSettings() {
  WizardReport report(*this);
  Installation(InputsOf(*this), Zip, report).WriteOnlySettingsFile();
}

void TForm1::UninstallProgram() {
  // SetupDir is the folder of the running program, set at start.
  const UninstallInputs inputs{SetupDir, GroupDir, SystemDir, WindowsDir, HoldsSetupLock()};
  const Ending ending = RunInBackground(*this, [&](ProcedureReport& report) {
    Uninstallation uninstall(inputs, report);
    return uninstall.Run();
  });
  if (ending.kind == EndingKind::kCompleted) {
    ShowAll(ending);
    Close();
    return;
  }
  // The failure state: nothing was removed, "Exit" is the way out.
  L_I3->SetCaption("Uninstall error.");
  Button2->Show();
  Button2->SetEnabled(true);
  ShowAll(ending);
}
