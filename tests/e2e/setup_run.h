#pragma once
// One run of setup.exe, worked like a user works it: the splash, the wizard's
// pages and buttons, its message boxes, with a screenshot of each.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/app_process.h"
#include "driver/message_box.h"
#include "driver/shot_book.h"

namespace e2e {

enum class Page {
  Welcome,
  Action,
  Licence,
  Destination,
  Ready,
  Copying,
  UninstallConfirmation,
  UninstallProgress
};
const char* NameOf(Page page);

// Window captions of the program.
inline constexpr char kSplashCaption[] = "Splash";
inline constexpr char kWizardCaption[] = "Cantavia Player Setup";
inline constexpr char kInstallingCaption[] = "Installing Cantavia Player II";
inline constexpr char kUninstallingCaption[] = "Uninstalling Cantavia Player II";
// Window class of the program's forms.
inline constexpr char kFormClass[] = "Vur2Form";

class SetupRun {
 public:
  // Starts `folder` + `program` with `folder` as its working folder.
  SetupRun(const std::string& folder, ShotBook& shots, const std::string& program = "setup.exe");

  AppProcess& Process() { return process_; }
  ShotBook& Shots() { return shots_; }

  // --- Splash and wizard windows ---------------------------------------------
  HWND FindSplash(bool visibleOnly = true) const;
  HWND FindWizard(bool visibleOnly = true) const;
  HWND WaitForSplash();
  // The picture that fills the splash.
  HWND SplashPicture(HWND splash) const;
  // Waits for the wizard window to show.
  HWND WaitForWizard();
  // The usual start: splash shown (screenshot), closed with a click on its
  // picture, wizard on its welcome page (screenshot).
  void StartToWelcome();

  // --- Pages -------------------------------------------------------------------
  // The one page shown, or nothing while none or more than one is (the
  // wizard in the middle of a change).
  std::optional<Page> CurrentPage() const;
  // The panel of the one page shown, or nullptr.
  HWND PagePanel() const;
  // Waits until `page` is the one page shown; takes its screenshot when
  // `shotName` is given.
  void WaitForPage(Page page, const std::string& shotName = "");

  // --- Buttons -----------------------------------------------------------------
  HWND NextButton() const;  // "Next >>" / "Install" / "Uninstall" (Button1)
  HWND ExitButton() const;  // "Exit" / "Close" (Button2)
  std::vector<HWND> WizardButtons() const;
  // Clicks Button1 after checking that it reads `caption`.
  void Next(const std::string& caption = "Next >>");
  void Exit();
  // Clicks the item of the action radio group and waits until it is checked.
  void ChooseAction(const std::string& item);
  // From start: past the splash and the welcome page to the action page,
  // with "Uninstall" chosen.
  void StartAndChooseUninstall();
  HWND ActionItem(const std::string& item) const;
  // Types the destination folder into the path edit.
  void TypeDestination(const std::string& folder);
  HWND DestinationEdit() const;
  // The visible text of a label on the wizard (nullptr when none shows it).
  HWND Label(const std::string& text) const;

  // --- Message boxes ---------------------------------------------------------
  // Waits for a message box of the program, takes its screenshot and one of
  // the wizard behind it (when the wizard shows), and reads it.
  MessageBoxView WaitForBox(Millis timeout = kDefaultTimeout);
  // Clicks its button `buttonId` ("OK" by default) and waits until it has
  // gone.
  void Answer(const MessageBoxView& box, int buttonId = IDOK);

  // Saves a screenshot of the wizard as it is now.
  void Shot(const std::string& name);
  DWORD WaitForExit(Millis timeout = kDefaultTimeout) { return process_.WaitForExit(timeout); }

 private:
  HWND Wizard() const;  // the wizard window, shown or not; DriverError if missing
  std::optional<Page> PageOf(HWND panel) const;

  ShotBook& shots_;
  AppProcess process_;
};

}  // namespace e2e
