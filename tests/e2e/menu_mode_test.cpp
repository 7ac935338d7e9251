// The install and the uninstall end while the wizard's window is in menu
// mode: the key that starts the procedure, then at once Alt+Space and Esc,
// which open the system menu and close it again, the window still in the
// menu's own loop. The driver waits there until the procedure's work has
// ended (its thread gone, the result on disk), and only then leaves menu
// mode with a second Esc: the wizard shows how the procedure ended, and the
// program ends as ever.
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

// The thread on which the wizard runs a procedure.
constexpr char kWorkThread[] = "vur2-work";

// Presses `start`, the keys that start the procedure, and Alt+Space and Esc
// with them, as one burst of typing: the wizard takes the menu keys as soon
// as the procedure runs, a few messages after the click, while the work
// has files to unpack or remove for a good part of a second. Returns once
// the window is in menu mode.
void StartInMenuMode(SetupRun& run, std::vector<KeyStroke> start) {
  HWND wizard = run.FindWizard();
  start.push_back({.key = VK_SPACE, .alt = true});
  start.push_back({.key = VK_ESCAPE});
  PressKeys(wizard, start);
  run.Process().WaitFor("the wizard to be in menu mode", [&] { return InMenuMode(wizard); });
  run.Shot("menu-mode");
}

// Waits, in menu mode, until the procedure's work has ended and
// `doneOnDisk` says its result is on disk; then leaves menu mode.
void LeaveMenuModeAfterTheWork(SetupRun& run, const std::function<bool()>& doneOnDisk) {
  HWND wizard = run.FindWizard();
  run.Process().WaitFor(
      "the procedure's work to end",
      [&] { return !run.Process().HasThreadNamed(kWorkThread) && doneOnDisk(); }, kInstallTimeout);
  EXPECT_TRUE(InMenuMode(wizard)) << "the window left menu mode by itself";
  run.Shot("menu-mode-after-the-work");
  PressKey(wizard, VK_ESCAPE);
  EXPECT_FALSE(InMenuMode(wizard));
}

// The box that tells how the procedure ended, answered with Enter.
MessageBoxView AnswerWithEnter(SetupRun& run) {
  MessageBoxView box = run.WaitForBox(kInstallTimeout);
  PressKey(box.handle, VK_RETURN);
  run.Process().WaitFor("the box to close after Enter", [&] { return !IsWindow(box.handle); });
  return box;
}

// To the ready page with `destination` typed.
void WalkToReadyPage(SetupRun& run, const std::string& destination) {
  run.StartToWelcome();
  run.Next();
  run.WaitForPage(Page::Action);
  run.Next();
  run.WaitForPage(Page::Licence);
  run.Next();
  run.WaitForPage(Page::Destination);
  run.TypeDestination(destination);
  run.Next();
  run.WaitForPage(Page::Ready);
}

TEST(MenuMode, TheInstallEndsWhileTheWindowIsInMenuMode) {
  RemoveProductTraces();
  Scenario scenario("menu-mode-install");
  const std::string destination = scenario.Root() + "Cantavia Player II";
  {
    SetupRun run(scenario.CopyDemo("setup"), scenario.Shots());
    WalkToReadyPage(run, destination);
    // Enter presses "Install".
    StartInMenuMode(run, {{.key = VK_RETURN}});
    LeaveMenuModeAfterTheWork(
        run, [&] { return FileExists(destination + "\\vur2.ini") && ScratchFolders().empty(); });
    EXPECT_EQ(AnswerWithEnter(run).caption, "Information");
    EXPECT_EQ(run.WaitForExit(), 0u);
  }
  EXPECT_EQ(FilesBelow(destination), InstalledFiles());
  RemoveProductTraces();
}

TEST(MenuMode, TheUninstallEndsWhileTheWindowIsInMenuMode) {
  RemoveProductTraces();
  Scenario scenario("menu-mode-uninstall");
  const std::string installed = scenario.Root() + "Cantavia Player II\\";
  {
    SetupRun run(scenario.CopyDemo("setup"), scenario.Shots());
    WalkToReadyPage(run, installed.substr(0, installed.size() - 1));
    run.Next("Install");
    EXPECT_EQ(AnswerWithEnter(run).caption, "Information");
    EXPECT_EQ(run.WaitForExit(), 0u);
  }
  ASSERT_EQ(FilesBelow(installed), InstalledFiles());

  SetupRun run(installed, scenario.Shots());
  run.StartAndChooseUninstall();
  run.Next();
  run.WaitForPage(Page::UninstallConfirmation);
  // "Exit" has the focus; Shift+Tab goes to "Uninstall", Enter presses it.
  StartInMenuMode(run, {{.key = VK_TAB, .shift = true}, {.key = VK_RETURN}});
  LeaveMenuModeAfterTheWork(run, [&] {
    return !FileExists(installed + "vur2.ini") &&
           !RegistryKeyExists(HKEY_LOCAL_MACHINE, kProgramsEntryKey, KEY_WOW64_32KEY);
  });
  EXPECT_EQ(AnswerWithEnter(run).text, " OK ");
  EXPECT_EQ(run.WaitForExit(), 0u);
  // What is left is the setup program, set aside until the restart.
  std::set<std::string> left = FilesBelow(installed);
  EXPECT_EQ(std::erase_if(left, IsSetAsideSetupProgram), 1u);
  EXPECT_EQ(left, std::set<std::string>{});
  RemoveProductTraces();
}

}  // namespace
}  // namespace e2e
