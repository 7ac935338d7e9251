// The wizard worked from the keyboard alone, with keys typed through the
// system's input the way a user types them: a key closes the splash, Tab and
// Shift+Tab move between the controls, Enter and Space press the focused
// button, the arrow keys choose the action. On every page the focus starts
// at the page's first control ("Exit" on the uninstall's last chance to
// cancel), Esc leaves the page whole (screenshot after it), and Enter where
// no push button has the focus presses the page's default button: "Next >>"
// wherever it shows, "Exit" on the uninstall's last chance to cancel.
#include <gtest/gtest.h>

#include <functional>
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

HWND BrowseButton(SetupRun& run) {
  HWND button = FindChild(run.PagePanel(), {.className = "Button", .text = "..."});
  if (!button) throw DriverError("the destination page shows no browse button");
  return button;
}

// The wizard's push button drawn as the default, or nullptr when none is.
HWND DrawnDefault(SetupRun& run) {
  for (HWND button : run.WizardButtons())
    if (ButtonKind(button) == BS_DEFPUSHBUTTON) return button;
  return nullptr;
}

void ExpectDrawnDefault(SetupRun& run, HWND expected, const std::string& when) {
  HWND drawn = DrawnDefault(run);
  EXPECT_EQ(drawn, expected) << when << ": the button drawn as the default is "
                             << (drawn ? Describe(drawn) : "none") << ", not " << Describe(expected);
}

// The keys on a page, from the control that takes the focus when it
// appears (`first`): Esc leaves the page as it was; Tab goes to `next` and
// Shift+Tab back, Shift+Tab goes to `previous` and Tab back. Whenever the
// focus is on `first`, `enterPresses` (the push button Enter presses from
// there) is drawn as the default.
void CheckPageKeys(SetupRun& run, Page page, HWND first, HWND next, HWND previous, HWND enterPresses) {
  SCOPED_TRACE(std::string("the ") + NameOf(page) + " page");
  ExpectFocus(run, first, "as the page appears");
  ExpectDrawnDefault(run, enterPresses, "as the page appears");
  HWND panel = run.PagePanel();
  const std::vector<HWND> controls = PageControls(run);

  Press(run, VK_ESCAPE);
  run.Shot(std::string(NameOf(page)) + "-after-esc");
  EXPECT_TRUE(IsShown(run.FindWizard()));
  EXPECT_EQ(run.PagePanel(), panel) << "Esc took the page away";
  EXPECT_EQ(PageControls(run), controls) << "Esc took controls of the page away";
  for (HWND control : controls) EXPECT_TRUE(IsWindow(control)) << "Esc destroyed a control of the page";
  ExpectFocus(run, first, "after Esc");

  Press(run, VK_TAB);
  ExpectFocus(run, next, "after Tab");
  Press(run, VK_TAB, true);
  ExpectFocus(run, first, "after Tab and Shift+Tab");
  Press(run, VK_TAB, true);
  ExpectFocus(run, previous, "after Shift+Tab");
  Press(run, VK_TAB);
  ExpectFocus(run, first, "after Shift+Tab and Tab");
  ExpectDrawnDefault(run, enterPresses, "back at the page's first control");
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
  CheckPageKeys(run, Page::Welcome, run.NextButton(), run.ExitButton(), run.ExitButton(), run.NextButton());
  // A click into the welcome text gives it the focus, though Tab passes it
  // by; Esc there leaves the page too, and Tab goes on to "Next >>".
  HWND welcome = FindChild(run.PagePanel(), {.className = "Edit"});
  ASSERT_NE(welcome, nullptr);
  PostMouseClick(welcome, MouseButton::Left, {20, 20});
  ExpectFocus(run, welcome, "after a click into the welcome text");
  ExpectDrawnDefault(run, run.NextButton(), "in the welcome text");
  const std::vector<HWND> controls = PageControls(run);
  Press(run, VK_ESCAPE);
  EXPECT_EQ(PageControls(run), controls) << "Esc in the welcome text took the page away";
  run.Shot("welcome-text-after-esc");
  Press(run, VK_TAB);
  ExpectFocus(run, run.NextButton(), "after Tab from the welcome text");
  // Enter in the welcome text, a text that is only read, presses "Next >>".
  PostMouseClick(welcome, MouseButton::Left, {20, 20});
  ExpectFocus(run, welcome, "after a second click into the welcome text");
  Press(run, VK_RETURN);

  run.WaitForPage(Page::Action, "action");
  EXPECT_TRUE(IsChecked(run.ActionItem("Install")));
  CheckPageKeys(run, Page::Action, run.ActionItem("Install"), run.NextButton(), run.ExitButton(),
                run.NextButton());
  // Enter on the chosen item presses "Next >>".
  Press(run, VK_RETURN);

  run.WaitForPage(Page::Licence, "licence");
  HWND licence = FindChild(run.PagePanel(), {.className = "Edit"});
  ASSERT_NE(licence, nullptr);
  CheckPageKeys(run, Page::Licence, licence, run.NextButton(), run.ExitButton(), run.NextButton());
  // Space presses a button as Enter does.
  Press(run, VK_TAB);
  Press(run, VK_SPACE);

  run.WaitForPage(Page::Destination, "destination");
  HWND path = run.DestinationEdit();
  CheckPageKeys(run, Page::Destination, path, BrowseButton(run), run.ExitButton(), run.NextButton());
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
  CheckPageKeys(run, Page::Ready, run.NextButton(), run.ExitButton(), run.ExitButton(), run.NextButton());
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
  CheckPageKeys(run, Page::Action, run.ActionItem("Uninstall"), run.NextButton(), run.ExitButton(),
                run.NextButton());
  Press(run, VK_TAB);
  Press(run, VK_RETURN);

  run.WaitForPage(Page::UninstallConfirmation, "uninstall-confirmation");
  EXPECT_EQ(TextOf(run.NextButton()), "Uninstall");
  // The last chance to cancel: "Exit" has the focus, and Tab either way
  // goes to "Uninstall".
  CheckPageKeys(run, Page::UninstallConfirmation, run.ExitButton(), run.NextButton(), run.NextButton(),
                run.ExitButton());
  Press(run, VK_TAB);
  ExpectFocus(run, run.NextButton(), "after Tab from \"Exit\"");
  ExpectDrawnDefault(run, run.NextButton(), "with the focus on \"Uninstall\"");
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
  CheckPageKeys(run, Page::Copying, run.ExitButton(), run.ExitButton(), run.ExitButton(), run.ExitButton());
  Press(run, VK_RETURN);
  EXPECT_EQ(run.WaitForExit(), 0u);
  RemoveProductTraces();
}

// Starts the installed copy with a key and goes on with Enter, "Uninstall"
// chosen with the arrow key, to the uninstall's last chance to cancel.
void WalkToLastChance(SetupRun& run) {
  StartWithAKey(run);
  Press(run, VK_RETURN);
  run.WaitForPage(Page::Action);
  Press(run, VK_DOWN);
  EXPECT_TRUE(IsChecked(run.ActionItem("Uninstall")));
  Press(run, VK_RETURN);
  run.WaitForPage(Page::UninstallConfirmation, "last-chance");
  ExpectFocus(run, run.ExitButton(), "on the last chance to cancel");
}

TEST(Keyboard, EnterAloneInstallsAndOnTheLastChanceToCancelKeepsTheProduct) {
  RemoveProductTraces();
  Scenario scenario("keyboard-enter");
  const std::string destination = scenario.Root() + "Cantavia Player II";
  {
    SetupRun run(scenario.CopyDemo("setup"), scenario.Shots());
    StartWithAKey(run);
    // Enter on every page, from the control that has the focus as the page
    // appears: "Next >>" where the page has none of its own, else the
    // page's first control.
    const struct {
      Page page;
      std::function<HWND()> focus;
    } walk[] = {
        {Page::Welcome, [&] { return run.NextButton(); }},
        {Page::Action, [&] { return run.ActionItem("Install"); }},
        {Page::Licence, [&] { return FindChild(run.PagePanel(), {.className = "Edit"}); }},
        {Page::Destination, [&] { return run.DestinationEdit(); }},
        {Page::Ready, [&] { return run.NextButton(); }},
    };
    for (const auto& step : walk) {
      SCOPED_TRACE(NameOf(step.page));
      run.WaitForPage(step.page, std::string(NameOf(step.page)) + "-before-enter");
      ExpectFocus(run, step.focus(), "as the page appears");
      if (step.page == Page::Destination) {
        // The path's text is selected: what is typed replaces it.
        TypeText(run.FindWizard(), destination);
        EXPECT_EQ(TextOf(run.DestinationEdit()), destination);
      }
      Press(run, VK_RETURN);
    }
    run.WaitForPage(Page::Copying);
    EXPECT_EQ(AnswerWithEnter(run).caption, "Information");
    EXPECT_EQ(run.WaitForExit(), 0u);
  }
  EXPECT_EQ(FilesBelow(destination), InstalledFiles());
  const std::string installed = destination + "\\";

  // Enter on the last chance to cancel presses "Exit": the program ends,
  // the product stays.
  {
    SetupRun run(installed, scenario.Shots());
    WalkToLastChance(run);
    Press(run, VK_RETURN);
    EXPECT_EQ(run.WaitForExit(), 0u);
  }
  EXPECT_EQ(FilesBelow(destination), InstalledFiles());
  EXPECT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kProgramsEntryKey, KEY_WOW64_32KEY));

  // Tab goes to "Uninstall", and Enter then removes the product.
  {
    SetupRun run(installed, scenario.Shots());
    WalkToLastChance(run);
    Press(run, VK_TAB);
    ExpectFocus(run, run.NextButton(), "after Tab on the last chance to cancel");
    Press(run, VK_RETURN);
    EXPECT_EQ(AnswerWithEnter(run).text, " OK ");
    EXPECT_EQ(run.WaitForExit(), 0u);
  }
  std::set<std::string> left = FilesBelow(destination);
  EXPECT_EQ(std::erase_if(left, IsSetAsideSetupProgram), 1u);
  EXPECT_EQ(left, std::set<std::string>{});
  RemoveProductTraces();
}

}  // namespace
}  // namespace e2e
