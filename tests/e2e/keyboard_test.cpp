// The wizard worked from the keyboard alone, with keys typed through the
// system's input the way a user types them: a key closes the splash, Tab and
// Shift+Tab move between the controls, Enter and Space press the focused
// button, the arrow keys choose the action. On every page the focus starts
// at the page's first control, Esc leaves the page whole (screenshot after
// it), and Enter where no button has the focus does nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "driver/disk.h"
#include "driver/ui.h"
#include "scenario.h"
#include "setup_run.h"

namespace e2e {
namespace {

HWND FocusOf(SetupRun& run) { return FocusedWindow(run.FindWizard()); }

void Press(SetupRun& run, WORD key, bool shift = false) { PressKey(run.FindWizard(), key, shift); }

// Waits a moment for the focus to settle on `expected`, then checks it.
void ExpectFocus(SetupRun& run, HWND expected, const std::string& when) {
  PollUntil([&] { return FocusOf(run) == expected; }, Millis(2000));
  HWND focus = FocusOf(run);
  EXPECT_EQ(focus, expected) << when << ": the focus is on " << (focus ? Describe(focus) : "nothing")
                             << ", not on " << Describe(expected);
}

// The page's own controls, each of which must outlive any key.
std::vector<HWND> PageControls(SetupRun& run) {
  HWND panel = run.PagePanel();
  return panel ? Descendants(panel) : std::vector<HWND>{};
}

bool IsPushButton(HWND window) {
  return Lower(ClassOf(window)) == "button" &&
         (ButtonKind(window) == BS_PUSHBUTTON || ButtonKind(window) == BS_DEFPUSHBUTTON);
}

HWND BrowseButton(SetupRun& run) {
  HWND button = FindChild(run.PagePanel(), {.className = "Button", .text = "..."});
  if (!button) throw DriverError("the destination page shows no browse button");
  return button;
}

// The keys on a page, from the control that takes the focus when it
// appears (`first`): Esc leaves the page as it was; Tab goes to `next` and
// Shift+Tab back, Shift+Tab goes to `previous` and Tab back; Enter where no
// push button has the focus does nothing.
void CheckPageKeys(SetupRun& run, Page page, HWND first, HWND next, HWND previous) {
  SCOPED_TRACE(std::string("the ") + NameOf(page) + " page");
  ExpectFocus(run, first, "as the page appears");
  HWND panel = run.PagePanel();
  const std::vector<HWND> controls = PageControls(run);

  Press(run, VK_ESCAPE);
  run.Shot(std::string(NameOf(page)) + "-after-esc");
  EXPECT_TRUE(IsShown(run.FindWizard()));
  EXPECT_EQ(run.PagePanel(), panel) << "Esc took the page away";
  EXPECT_EQ(PageControls(run), controls) << "Esc took controls of the page away";
  for (HWND control : controls) EXPECT_TRUE(IsWindow(control)) << "Esc destroyed a control of the page";
  ExpectFocus(run, first, "after Esc");

  if (!IsPushButton(first)) {
    Press(run, VK_RETURN);
    EXPECT_EQ(run.CurrentPage(), page) << "Enter on " << Describe(first);
    ExpectFocus(run, first, "after Enter");
  }

  Press(run, VK_TAB);
  ExpectFocus(run, next, "after Tab");
  Press(run, VK_TAB, true);
  ExpectFocus(run, first, "after Tab and Shift+Tab");
  Press(run, VK_TAB, true);
  ExpectFocus(run, previous, "after Shift+Tab");
  Press(run, VK_TAB);
  ExpectFocus(run, first, "after Shift+Tab and Tab");
}

// Starts the program and closes the splash with a key.
void StartWithAKey(SetupRun& run) {
  HWND splash = run.WaitForSplash();
  PressKey(splash, 'A');
  run.Process().WaitFor("the splash to close after a key", [&] { return !IsShown(splash); });
  run.WaitForWizard();
  run.WaitForPage(Page::Welcome, "welcome");
}

// From the splash to the ready page with "Install" chosen and `destination`
// typed, with the keys of every page checked on the way.
void WalkToReadyPage(SetupRun& run, const std::string& destination) {
  StartWithAKey(run);
  CheckPageKeys(run, Page::Welcome, run.NextButton(), run.ExitButton(), run.ExitButton());
  // A click into the welcome text gives it the focus, though Tab passes it
  // by; Esc there leaves the page too, and Tab goes on to "Next >>".
  HWND welcome = FindChild(run.PagePanel(), {.className = "Edit"});
  ASSERT_NE(welcome, nullptr);
  PostMouseClick(welcome, MouseButton::Left, {20, 20});
  ExpectFocus(run, welcome, "after a click into the welcome text");
  const std::vector<HWND> controls = PageControls(run);
  Press(run, VK_ESCAPE);
  EXPECT_EQ(PageControls(run), controls) << "Esc in the welcome text took the page away";
  run.Shot("welcome-text-after-esc");
  Press(run, VK_TAB);
  ExpectFocus(run, run.NextButton(), "after Tab from the welcome text");
  Press(run, VK_RETURN);

  run.WaitForPage(Page::Action, "action");
  EXPECT_TRUE(IsChecked(run.ActionItem("Install")));
  CheckPageKeys(run, Page::Action, run.ActionItem("Install"), run.NextButton(), run.ExitButton());
  Press(run, VK_TAB);
  Press(run, VK_RETURN);

  run.WaitForPage(Page::Licence, "licence");
  HWND licence = FindChild(run.PagePanel(), {.className = "Edit"});
  ASSERT_NE(licence, nullptr);
  CheckPageKeys(run, Page::Licence, licence, run.NextButton(), run.ExitButton());
  // Space presses a button as Enter does.
  Press(run, VK_TAB);
  Press(run, VK_SPACE);

  run.WaitForPage(Page::Destination, "destination");
  HWND path = run.DestinationEdit();
  CheckPageKeys(run, Page::Destination, path, BrowseButton(run), run.ExitButton());
  // Enter on the browse button opens the folder dialog; once it is closed
  // the path has the focus again, its text selected: typing replaces it.
  Press(run, VK_TAB);
  Press(run, VK_RETURN);
  HWND dialog = run.Process().WaitFor("the folder dialog", [&] {
    return FindTopLevel(run.Process().Id(),
                        {.className = "#32770", .also = [](HWND w) { return !IsMessageBox(w); }});
  });
  run.Shots().Take(dialog, "folder-dialog");
  PressKey(dialog, VK_ESCAPE);
  run.Process().WaitFor("the folder dialog to close", [&] { return !IsWindow(dialog); });
  ExpectFocus(run, path, "after the folder dialog");
  TypeText(run.FindWizard(), destination);
  EXPECT_EQ(TextOf(path), destination);
  Press(run, VK_TAB);
  Press(run, VK_TAB);
  ExpectFocus(run, run.NextButton(), "after Tab from the browse button");
  Press(run, VK_RETURN);

  run.WaitForPage(Page::Ready, "ready");
  EXPECT_NE(run.Label(destination), nullptr) << "the ready page does not show " << destination;
  EXPECT_EQ(TextOf(run.NextButton()), "Install");
  CheckPageKeys(run, Page::Ready, run.NextButton(), run.ExitButton(), run.ExitButton());
}

// Waits for the program's message box and answers it with Enter.
MessageBoxView AnswerWithEnter(SetupRun& run) {
  MessageBoxView box = run.WaitForBox(kInstallTimeout);
  PressKey(box.handle, VK_RETURN);
  run.Process().WaitFor("the box to close after Enter", [&] { return !IsWindow(box.handle); });
  return box;
}

TEST(Keyboard, InstallsAndUninstallsWithKeysAlone) {
  RemoveProductTraces();
  Scenario scenario("keyboard");
  const std::string destination = scenario.Root() + "Cantavia Player II";
  {
    SetupRun run(scenario.CopyDemo("setup"), scenario.Shots());
    WalkToReadyPage(run, destination);
    Press(run, VK_RETURN);
    EXPECT_EQ(AnswerWithEnter(run).caption, "Information");
    EXPECT_EQ(run.WaitForExit(), 0u);
  }
  ASSERT_TRUE(FileExists(destination + "\\vur2.ini")) << "the install did not complete";

  SetupRun run(destination + "\\", scenario.Shots());
  StartWithAKey(run);
  ExpectFocus(run, run.NextButton(), "on the welcome page");
  Press(run, VK_RETURN);
  run.WaitForPage(Page::Action);
  // The arrow key chooses the next item; Tab into the group then lands on
  // the item chosen.
  Press(run, VK_DOWN);
  EXPECT_TRUE(IsChecked(run.ActionItem("Uninstall")));
  run.Shot("action-uninstall-chosen");
  CheckPageKeys(run, Page::Action, run.ActionItem("Uninstall"), run.NextButton(), run.ExitButton());
  Press(run, VK_TAB);
  Press(run, VK_RETURN);

  run.WaitForPage(Page::UninstallConfirmation, "uninstall-confirmation");
  EXPECT_EQ(TextOf(run.NextButton()), "Uninstall");
  CheckPageKeys(run, Page::UninstallConfirmation, run.NextButton(), run.ExitButton(), run.ExitButton());
  Press(run, VK_RETURN);
  run.WaitForPage(Page::UninstallProgress);
  EXPECT_EQ(AnswerWithEnter(run).text, " OK ");
  EXPECT_EQ(run.WaitForExit(), 0u);
  // What is left is the setup program, set aside until the restart.
  std::set<std::string> left = FilesBelow(destination);
  EXPECT_EQ(std::erase_if(left, IsSetAsideSetupProgram), 1u);
  EXPECT_EQ(left, std::set<std::string>{});
  RemoveProductTraces();
}

TEST(Keyboard, AfterAFailedInstallExitHasTheFocusAndEnterEndsTheProgram) {
  RemoveProductTraces();
  Scenario scenario("keyboard-failed-install");
  SetupRun run(scenario.CopyDemo("setup"), scenario.Shots());
  // The install makes one missing level of the destination, not two.
  WalkToReadyPage(run, scenario.Root() + "missing\\Cantavia Player II");
  Press(run, VK_RETURN);
  EXPECT_EQ(AnswerWithEnter(run).text, "Can't create directory!");
  run.Process().WaitFor("\"Exit\" to be enabled", [&] { return IsEnabledWindow(run.ExitButton()); });
  run.WaitForPage(Page::Copying);
  EXPECT_FALSE(IsShown(run.NextButton()));
  CheckPageKeys(run, Page::Copying, run.ExitButton(), run.ExitButton(), run.ExitButton());
  Press(run, VK_RETURN);
  EXPECT_EQ(run.WaitForExit(), 0u);
  RemoveProductTraces();
}

}  // namespace
}  // namespace e2e
