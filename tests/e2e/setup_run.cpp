/*
 * Drives one run of setup.exe through its windows the way a user would. The constructor starts the
 * process, and each finder then looks windows up again in that process by class, caption and
 * parent instead of keeping handles. Pages are told apart by the classes and texts of the controls
 * on the single panel that is a direct child of the wizard. Waits poll through the process until a
 * predicate holds. Screenshots go to the shared ShotBook, named after the page or the box text.
 * StartToWelcome must come before any page, button or box call, because Wizard() throws while no
 * wizard exists.
 */
#include "setup_run.h"

#include <algorithm>

#include "driver/disk.h"
#include "driver/ui.h"

namespace e2e {

// These names appear in wait messages and screenshot file names; "unknown" is returned only for a
// value outside the enum.
const char* NameOf(Page page) {
  switch (page) {
    case Page::Welcome:
      return "welcome";
    case Page::Action:
      return "action";
    case Page::Licence:
      return "licence";
    case Page::Destination:
      return "destination";
    case Page::Ready:
      return "ready";
    case Page::Copying:
      return "copying";
    case Page::UninstallConfirmation:
      return "uninstall-confirmation";
    case Page::UninstallProgress:
      return "uninstall-progress";
  }
  return "unknown";
}

SetupRun::SetupRun(const std::string& folder, ShotBook& shots, const std::string& program)
    : shots_(shots), process_(folder + program, folder) {}

HWND SetupRun::FindSplash(bool visibleOnly) const {
  return process_.FindWindow({.className = kFormClass, .text = kSplashCaption, .visibleOnly = visibleOnly});
}

HWND SetupRun::FindWizard(bool visibleOnly) const {
  // The wizard's caption changes on the way; it is the form that is not the
  // splash.
  return process_.FindWindow({.className = kFormClass, .visibleOnly = visibleOnly, .also = [](HWND w) {
                                return TextOf(w) != kSplashCaption;
                              }});
}

HWND SetupRun::Wizard() const {
  HWND wizard = FindWizard(false);
  if (!wizard) throw DriverError("setup.exe has no wizard window");
  return wizard;
}

HWND SetupRun::WaitForSplash() {
  return process_.WaitFor("the splash window", [&] { return FindSplash(); });
}

HWND SetupRun::SplashPicture(HWND splash) const {
  HWND picture = FindChild(splash, {.className = "Static"});
  if (!picture) throw DriverError("the splash shows no picture");
  return picture;
}

HWND SetupRun::WaitForWizard() {
  return process_.WaitFor("the wizard window", [&] { return FindWizard(); });
}

// The splash screenshot is taken before the click, because afterwards the splash is gone.
void SetupRun::StartToWelcome() {
  HWND splash = WaitForSplash();
  shots_.Take(splash, "splash");
  HWND picture = SplashPicture(splash);
  const SIZE size = ClientSize(picture);
  // Clicking the centre of the picture (200,100 for a 400x200 picture) closes the splash at once
  // instead of after its timer.
  PostMouseClick(picture, MouseButton::Left, {size.cx / 2, size.cy / 2});
  // Waiting for the splash to hide first means WaitForWizard cannot pick up the splash, whose
  // caption the wizard finder excludes anyway.
  process_.WaitFor("the splash to close after a click", [&] { return !IsShown(splash); });
  WaitForWizard();
  WaitForPage(Page::Welcome, "welcome");
}

void SetupRun::StartAndChooseUninstall() {
  StartToWelcome();
  Next();
  WaitForPage(Page::Action);
  ChooseAction("Uninstall");
}

// A progress bar anywhere marks the copying page, and the first other marker found returns at
// once. The uninstall heading is only remembered, so a confirmation text later among the
// descendants still wins. The heading names the progress page only when no other marker turns up,
// and a panel with no marker at all gives nullopt.
std::optional<Page> SetupRun::PageOf(HWND panel) const {
  std::optional<Page> page;
  bool uninstallHeading = false;
  for (HWND child : Descendants(panel)) {
    // Classes are compared in lower case, but texts must match exactly, including the spaces
    // around " Action ".
    const std::string cls = Lower(ClassOf(child));
    if (cls == "msctls_progress32") return Page::Copying;
    const std::string text = TextOf(child);
    if (cls == "edit" && text.find("Welcome to the Cantavia Player II setup program.") != std::string::npos)
      return Page::Welcome;
    if (cls == "button" && text == " Action ") return Page::Action;
    if (cls != "static") continue;
    if (text == "Licence agreement") return Page::Licence;
    if (text == "Destination directory:") return Page::Destination;
    if (text == "Setup is ready for installation.") return Page::Ready;
    if (text == "THIS IS YOUR LAST CHANCE TO CANCEL,") return Page::UninstallConfirmation;
    if (text == "Uninstall program...") uninstallHeading = true;
  }
  if (uninstallHeading) page = Page::UninstallProgress;
  return page;
}

HWND SetupRun::PagePanel() const {
  HWND wizard = FindWizard();
  if (!wizard) return nullptr;
  // Only containers whose parent is the wizard itself count. While two show during a page change
  // the result is nullptr, so CurrentPage gives nothing until the change ends.
  std::vector<HWND> pages =
      FindAll(Descendants(wizard),
              {.className = "Vur2Container", .also = [wizard](HWND w) { return ParentOf(w) == wizard; }});
  return pages.size() == 1 ? pages.front() : nullptr;
}

std::optional<Page> SetupRun::CurrentPage() const {
  HWND panel = PagePanel();
  if (!panel) return std::nullopt;
  return PageOf(panel);
}

void SetupRun::WaitForPage(Page page, const std::string& shotName) {
  // An empty optional never equals `page`, so the wait also spans the middle of a page change.
  process_.WaitFor(std::string("the ") + NameOf(page) + " page as the one page shown",
                   [&] { return CurrentPage() == page; });
  if (!shotName.empty()) Shot(shotName);
}

// The wizard's own two push buttons ("Next >>" and "Exit"), left to right;
// the one with the focus is the default button.
std::vector<HWND> SetupRun::WizardButtons() const {
  // Hidden buttons are counted too, so the pair is still found after a failed install hides "Next
  // >>". Sorting by left edge puts Next first and Exit last.
  HWND wizard = Wizard();
  std::vector<HWND> buttons =
      FindAll(Descendants(wizard), {.className = "Button", .visibleOnly = false, .also = [wizard](HWND w) {
                                      return ParentOf(w) == wizard && (ButtonKind(w) == BS_PUSHBUTTON ||
                                                                       ButtonKind(w) == BS_DEFPUSHBUTTON);
                                    }});
  if (buttons.size() != 2) throw DriverError("the wizard should have two buttons of its own");
  std::sort(buttons.begin(), buttons.end(),
            [](HWND a, HWND b) { return ScreenRect(a).left < ScreenRect(b).left; });
  return buttons;
}

HWND SetupRun::NextButton() const { return WizardButtons().front(); }

HWND SetupRun::ExitButton() const { return WizardButtons().back(); }

void SetupRun::Next(const std::string& caption) {
  HWND button = NextButton();
  // The page shows before the wizard gives the button the page's caption.
  PollUntil([&] { return TextOf(button) == caption; });
  if (TextOf(button) != caption)
    throw DriverError("the first button reads \"" + TextOf(button) + "\", not \"" + caption + "\"");
  Click(button);
}

void SetupRun::Exit() { Click(ExitButton()); }

HWND SetupRun::ActionItem(const std::string& item) const {
  HWND radio = FindChild(Wizard(), {.className = "Button", .text = item, .buttonKind = BS_AUTORADIOBUTTON});
  if (!radio) throw DriverError("the action page shows no item \"" + item + "\"");
  return radio;
}

void SetupRun::ChooseAction(const std::string& item) {
  HWND radio = ActionItem(item);
  Click(radio);
  process_.WaitFor("\"" + item + "\" to be chosen", [&] { return IsChecked(radio); });
}

HWND SetupRun::DestinationEdit() const {
  // The welcome text is a multi-line edit, so this filter leaves only the single-line path edit.
  HWND edit = FindChild(Wizard(), {.className = "Edit", .also = [](HWND w) {
                                     return (GetWindowLongPtrA(w, GWL_STYLE) & ES_MULTILINE) == 0;
                                   }});
  if (!edit) throw DriverError("no path edit shows");
  return edit;
}

void SetupRun::TypeDestination(const std::string& folder) { SetEditText(DestinationEdit(), folder); }

HWND SetupRun::Label(const std::string& text) const {
  return FindChild(Wizard(), {.className = "Static", .text = text});
}

MessageBoxView SetupRun::WaitForBox(Millis timeout) {
  // Message boxes are top-level dialog-class windows of this process, picked out by IsMessageBox.
  HWND box = process_.WaitFor(
      "a message box",
      [&] { return FindTopLevel(process_.Id(), {.className = "#32770", .also = IsMessageBox}); }, timeout);
  MessageBoxView view = ReadMessageBox(box);
  shots_.Take(box, "box-" + view.text);
  if (HWND wizard = FindWizard()) {
    std::optional<Page> page = CurrentPage();
    // While the wizard is between pages, CurrentPage is empty and the screenshot is named
    // "wizard-with-box".
    shots_.Take(wizard, std::string(page ? NameOf(*page) : "wizard") + "-with-box");
  }
  return view;
}

void SetupRun::Answer(const MessageBoxView& box, int buttonId) { AnswerMessageBox(box.handle, buttonId); }

void SetupRun::Shot(const std::string& name) { shots_.Take(Wizard(), name); }

}  // namespace e2e
