// End-to-end scenarios of setup.exe, started from a copy of the staged demo
// folder and worked through its windows like a user: the splash, the install
// walk, uninstalling from the installed copy, the refused uninstall, the
// cancelled uninstall, a damaged package and a missing one. Every page and
// message box is saved as a screenshot under <build>/screenshots/<scenario>/.
//
// The install writes into the Wine prefix's system folder, the machine's
// registry and the current user's Start menu. Each scenario removes what an earlier run
// may have left there before it starts, and what it made itself at its end.
//
// VUR2_E2E_KEEP=1 turns the install walk into the demonstration walk: it
// installs into <build>/walk/, keeps everything it installed and prints
// where the screenshots and the installed files are. VUR2_E2E_DPI=N runs
// every scenario with the screen at N dots per inch (192 for 200%).
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "driver/disk.h"
#include "driver/image.h"
#include "driver/library_overrides.h"
#include "driver/paths.h"
#include "driver/screen_dpi.h"
#include "driver/ui.h"
#include "driver/zip_damage.h"
#include "filter_ids.h"
#include "platform/handles.h"
#include "scenario.h"
#include "setup_run.h"
#include "support/pe_image.h"
#include "support/test_folders.h"

namespace e2e {
namespace {

constexpr char kDefaultDestination[] = "C:\\Program Files\\Cantavia Player II";
constexpr char kUserFile[] = "my notes.txt";
// How the list of installed programs' own client names the product.
constexpr char kProgramsListLine[] = "CantaviaPlayerIIPRO|||Cantavia Player II PRO";

// --- Facts about the product -------------------------------------------------------

// The program group's shortcuts and the file each one starts.
const std::map<std::string, std::string>& Shortcuts() {
  static const std::map<std::string, std::string> links{{"Cantavia Player II.LNK", "vur2.exe"},
                                                        {"Cantavia Editor II.LNK", "cve.exe"},
                                                        {"Cantavia PROducer II.LNK", "cvr2.exe"},
                                                        {"Help.LNK", "vur2.hlp"},
                                                        {"Release notes.LNK", "release.txt"},
                                                        {"Readme.LNK", "readme.txt"},
                                                        {"Uninstall.LNK", "setup.exe"}};
  return links;
}

bool ListedAsInstalled() {
  const std::vector<std::string> programs = ListedPrograms();
  return std::find(programs.begin(), programs.end(), kProgramsListLine) != programs.end();
}

// Whether a file lies in the 64-bit system folder, which a 32-bit program
// sees only with the system's redirection turned off.
bool InNativeSystemFolder(const std::string& name) {
  PVOID redirection = nullptr;
  if (!Wow64DisableWow64FsRedirection(&redirection)) return false;
  const bool found = FileExists(SystemFolder() + name);
  Wow64RevertWow64FsRedirection(redirection);
  return found;
}

// The installed setup program that the list's entry starts, unquoted.
std::string UninstallProgram() {
  std::string command =
      RegistryString(HKEY_LOCAL_MACHINE, kProgramsEntryKey, "UninstallString", KEY_WOW64_32KEY).value_or("");
  if (command.size() >= 2 && command.front() == '"' && command.back() == '"')
    command = command.substr(1, command.size() - 2);
  return command;
}

// The messages of the package build (package-secrets.txt).
std::string Message(const std::string& key) {
  static const std::map<std::string, std::string> values = ReadKeyValueFile(SecretsFile());
  auto found = values.find(key);
  if (found == values.end()) throw DriverError("the package settings have no " + key);
  return found->second;
}

bool KeepWalk() {
  char value[8] = {};
  return GetEnvironmentVariableA("VUR2_E2E_KEEP", value, sizeof value) > 0 && std::string(value) == "1";
}

// The screen's dots per inch that VUR2_E2E_DPI asks for, for the whole run.
class ScreenDpiForTheRun : public testing::Environment {
 public:
  void SetUp() override {
    char value[8] = {};
    if (GetEnvironmentVariableA("VUR2_E2E_DPI", value, sizeof value) == 0) return;
    const int dpi = std::atoi(value);
    if (dpi < 96 || dpi > 480) GTEST_FAIL() << "VUR2_E2E_DPI is not from 96 to 480: " << value;
    setting_.emplace(dpi);
  }
  void TearDown() override { setting_.reset(); }

 private:
  std::optional<ScreenDpiSetting> setting_;
};
testing::Environment* const screenDpiForTheRun = testing::AddGlobalTestEnvironment(new ScreenDpiForTheRun);

// The file a shortcut starts.
std::string ShortcutTarget(const std::string& linkFile) {
  win::ComInit com;
  win::ComPtr<IShellLinkA> link;
  if (FAILED(
          CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.put_void())))
    return {};
  win::ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void()))) return {};
  std::wstring wide(linkFile.begin(), linkFile.end());
  if (FAILED(file->Load(wide.c_str(), STGM_READ))) return {};
  char target[MAX_PATH] = {};
  if (FAILED(link->GetPath(target, MAX_PATH, nullptr, 0))) return {};
  return target;
}

std::set<std::string> LowerNames(std::initializer_list<std::string> names) {
  std::set<std::string> lower;
  for (const auto& name : names) lower.insert(Lower(name));
  return lower;
}

// --- Steps shared by the scenarios ---------------------------------------------

void ExpectBox(const MessageBoxView& box, const std::string& caption, BoxIcon icon, const std::string& text) {
  EXPECT_EQ(box.caption, caption);
  EXPECT_EQ(box.icon, icon) << "icon: " << ToString(box.icon);
  EXPECT_EQ(box.text, text);
  EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
}

HWND ProgressBar(SetupRun& run) {
  return FindChild(run.FindWizard(false), {.className = "msctls_progress32", .visibleOnly = false});
}

// From the welcome page to the ready page with "Install" chosen and
// `destination` typed, checking each page on the way.
void WalkToReadyPage(SetupRun& run, const std::string& destination) {
  HWND wizard = run.FindWizard();
  EXPECT_EQ(TextOf(wizard), kWizardCaption);
  EXPECT_EQ(TextOf(run.NextButton()), "Next >>");
  EXPECT_EQ(TextOf(run.ExitButton()), "Exit");
  EXPECT_TRUE(IsEnabledWindow(run.ExitButton()));

  run.Next();
  run.WaitForPage(Page::Action, "action");
  EXPECT_TRUE(IsChecked(run.ActionItem("Install")));
  EXPECT_FALSE(IsChecked(run.ActionItem("Uninstall")));

  run.Next();
  run.WaitForPage(Page::Licence, "licence");
  EXPECT_EQ(TextOf(wizard), kInstallingCaption);

  run.Next();
  run.WaitForPage(Page::Destination);
  EXPECT_EQ(TextOf(run.DestinationEdit()), kDefaultDestination);
  run.TypeDestination(destination);
  run.Shot("destination");

  run.Next();
  run.WaitForPage(Page::Ready, "ready");
  EXPECT_EQ(TextOf(run.NextButton()), "Install");
  EXPECT_TRUE(IsEnabledWindow(run.ExitButton()));
  // The destination shows as typed, in bold, on the ready page.
  EXPECT_NE(run.Label(destination), nullptr) << "the ready page does not show " << destination;
}

// A complete install through the wizard, ending with the completion message
// and the program's end.
void InstallThroughWizard(Scenario& scenario, const std::string& setupFolder,
                          const std::string& destination) {
  SetupRun run(setupFolder, scenario.Shots());
  run.StartToWelcome();
  WalkToReadyPage(run, destination);
  run.Next("Install");

  MessageBoxView done = run.WaitForBox(kInstallTimeout);
  ExpectBox(done, "Information", BoxIcon::Information, Message("completion_message"));
  EXPECT_EQ(run.CurrentPage(), Page::Copying);
  HWND bar = ProgressBar(run);
  EXPECT_EQ(Ask(bar, PBM_GETRANGE, FALSE), 16);
  EXPECT_EQ(Ask(bar, PBM_GETPOS), 16);
  run.Answer(done);
  EXPECT_EQ(run.WaitForExit(), 0u);
}

void ExpectProductInstalled(const std::string& destination) {
  EXPECT_EQ(FilesBelow(destination), InstalledFiles());
  for (const char* temporary :
       {"vur2t.exe", "cvr2t.exe", "vur2_hlp.hlp", "vur2_cnt.cnt", "cvpro.ax", "cvpro2.ax"})
    EXPECT_FALSE(FileExists(destination + "\\" + temporary)) << temporary;

  char install[MAX_PATH] = {};
  GetPrivateProfileStringA("Options", "Install", "", install, MAX_PATH, (destination + "\\vur2.ini").c_str());
  EXPECT_EQ(std::string(install), destination + "\\");

  for (const auto& filter : kFilters) {
    const std::string library = SystemFolder() + filter.fileName;
    EXPECT_TRUE(FileExists(library)) << library;
    EXPECT_TRUE(RegistryKeyExists(filter_ids::kClassesRoot, ClassKey(filter))) << ClassKey(filter);
    EXPECT_EQ(
        Lower(
            RegistryString(filter_ids::kClassesRoot, ClassKey(filter) + "\\InprocServer32", "").value_or("")),
        Lower(library));
    // 32-bit libraries: the system puts them into its 32-bit folder and
    // their classes into the registry's 32-bit view.
    EXPECT_TRUE(FileExists(SystemWow64Folder() + filter.fileName)) << filter.fileName;
    EXPECT_FALSE(InNativeSystemFolder(filter.fileName)) << filter.fileName;
    EXPECT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE,
                                  std::string(filter_ids::kClassesKey32As64) + "\\" + filter.classId,
                                  KEY_WOW64_64KEY))
        << filter.classId;
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, ClassKey(filter), KEY_WOW64_64KEY)) << filter.classId;
  }

  // Listed among the installed programs, removed through the installed copy.
  EXPECT_EQ(RegistryString(HKEY_LOCAL_MACHINE, kProgramsEntryKey, "DisplayName", KEY_WOW64_32KEY),
            "Cantavia Player II PRO");
  EXPECT_EQ(RegistryString(HKEY_LOCAL_MACHINE, kProgramsEntryKey, "DisplayVersion", KEY_WOW64_32KEY), "1.2");
  EXPECT_EQ(Lower(RegistryString(HKEY_LOCAL_MACHINE, kProgramsEntryKey, "InstallLocation", KEY_WOW64_32KEY)
                      .value_or("")),
            Lower(destination));
  EXPECT_EQ(Lower(UninstallProgram()), Lower(destination + "\\setup.exe"));
  EXPECT_TRUE(ListedAsInstalled());

  std::set<std::string> links;
  for (const auto& [link, file] : Shortcuts()) {
    links.insert(Lower(link));
    EXPECT_EQ(Lower(ShortcutTarget(GroupFolder() + link)), Lower(destination + "\\" + file)) << link;
  }
  EXPECT_EQ(FilesBelow(GroupFolder()), links);
  EXPECT_EQ(ScratchFolders(), std::set<std::string>{});
}

void ExpectProductTracesGone() {
  for (const auto& filter : kFilters) {
    EXPECT_FALSE(FileExists(SystemFolder() + filter.fileName)) << filter.fileName;
    EXPECT_FALSE(RegistryKeyExists(filter_ids::kClassesRoot, ClassKey(filter))) << ClassKey(filter);
  }
  EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kProgramsEntryKey, KEY_WOW64_32KEY));
  EXPECT_FALSE(ListedAsInstalled());
  EXPECT_FALSE(FolderExists(GroupFolder()));
  EXPECT_EQ(ScratchFolders(), std::set<std::string>{});
}

// A start that finds no install package: one information box "INTERNAL
// ERROR E00", and neither the splash nor the wizard ever shows.
void ExpectStartRefusedWithE00(const std::string& folder, ShotBook& shots) {
  SetupRun run(folder, shots);
  bool otherWindow = false;
  auto watch = [&] {
    if (run.FindSplash() || run.FindWizard()) otherWindow = true;
  };
  run.Process().WaitFor("the first message box", [&] {
    watch();
    return FindTopLevel(run.Process().Id(), {.className = "#32770", .also = IsMessageBox});
  });
  MessageBoxView box = run.WaitForBox();
  ExpectBox(box, "Information", BoxIcon::Information, "INTERNAL ERROR E00");
  run.Answer(box);
  int laterBoxes = 0;
  PollUntil([&] {
    watch();
    if (FindTopLevel(run.Process().Id(), {.className = "#32770", .also = IsMessageBox})) {
      ++laterBoxes;
      return true;
    }
    return !run.Process().Running();
  });
  EXPECT_EQ(laterBoxes, 0) << "more than one message box";
  EXPECT_FALSE(otherWindow) << "the splash or the wizard showed";
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_EQ(ScratchFolders(), std::set<std::string>{});
}

// --- a. The splash -------------------------------------------------------------

struct SplashEnd {
  bool wizardWithSplash = false;  // both were seen shown at one moment
};

// Waits (up to 10 s) for the splash to go, watching that the wizard never
// shows while it is up. The wizard, once shown, stays; the splash, once gone,
// stays gone: looking at the wizard first makes "both at once" certain.
SplashEnd WaitForSplashToClose(SetupRun& run, HWND splash, const char* what) {
  SplashEnd end;
  run.Process().WaitFor(
      what,
      [&] {
        const bool wizard = run.FindWizard() != nullptr;
        const bool splashShown = IsShown(splash);
        if (wizard && splashShown) end.wizardWithSplash = true;
        return !splashShown;
      },
      Millis(10000));
  return end;
}

TEST(Splash, ClosesByItselfAfterFiveSecondsAndOnlyThenTheWizardShows) {
  Scenario scenario("splash-timer");
  SetupRun run(scenario.CopyDemo("setup"), scenario.Shots());
  HWND splash = run.WaitForSplash();
  const auto shown = Clock::now();
  scenario.Shots().Take(splash, "splash");

  EXPECT_EQ(ClientSize(splash).cx, MulDiv(400, ScreenDpi(), 96));
  EXPECT_EQ(ClientSize(splash).cy, MulDiv(200, ScreenDpi(), 96));
  EXPECT_EQ(GetWindowLongPtrA(splash, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);

  const SplashEnd end = WaitForSplashToClose(run, splash, "the splash to close by itself");
  const long long closedAfter = MillisSince(shown);
  EXPECT_FALSE(end.wizardWithSplash);
  // Seen a little after it appeared: a little less than its five seconds.
  EXPECT_GE(closedAfter, 4000);

  run.WaitForWizard();
  run.WaitForPage(Page::Welcome, "welcome");
  EXPECT_FALSE(IsShown(splash));
  run.Exit();
  EXPECT_EQ(run.WaitForExit(), 0u);
}

struct SplashInput {
  const char* name;
  bool closes;
  void (*give)(HWND splash, HWND picture);
};

void PrintTo(const SplashInput& input, std::ostream* out) { *out << input.name; }

class SplashInputs : public testing::TestWithParam<SplashInput> {};

TEST_P(SplashInputs, ClosesAtOnceOnALeftClickOrAKeyOnly) {
  const SplashInput& input = GetParam();
  Scenario scenario(std::string("splash-") + input.name);
  SetupRun run(scenario.CopyDemo("setup"), scenario.Shots());
  HWND splash = run.WaitForSplash();
  const auto shown = Clock::now();
  HWND picture = run.SplashPicture(splash);
  // The picture fills the splash: every click lands on it.
  EXPECT_EQ(ClientSize(picture).cx, ClientSize(splash).cx);
  EXPECT_EQ(ClientSize(picture).cy, ClientSize(splash).cy);

  input.give(splash, picture);
  const SplashEnd end = WaitForSplashToClose(run, splash, "the splash to close");
  const long long closedAfter = MillisSince(shown);
  if (input.closes) {
    // Long before its timer would have closed it.
    EXPECT_LT(closedAfter, 4000);
  } else {
    // Only its timer closed it.
    EXPECT_GE(closedAfter, 4000);
  }
  EXPECT_FALSE(end.wizardWithSplash);
  run.WaitForWizard();
  run.WaitForPage(Page::Welcome, "welcome");
  run.Exit();
  EXPECT_EQ(run.WaitForExit(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SplashInputs,
    testing::Values(SplashInput{"left-click", true,
                                [](HWND, HWND picture) {
                                  PostMouseClick(picture, MouseButton::Left, {200, 100});
                                }},
                    SplashInput{"key", true, [](HWND splash, HWND) { PostCharacter(splash, 'a'); }},
                    SplashInput{"right-click", false,
                                [](HWND, HWND picture) {
                                  PostMouseClick(picture, MouseButton::Right, {200, 100});
                                }}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

// --- b. The install walk -------------------------------------------------------

TEST(InstallWalk, InstallsTheProductThroughEveryPage) {
  const bool keep = KeepWalk();
  RemoveProductTraces();
  Scenario scenario("install", keep);
  // A new folder in an existing one: the install creates one level.
  MakeFolders(scenario.Root() + "Programs");
  const std::string destination = scenario.Root() + "Programs\\Cantavia Player II";
  InstallThroughWizard(scenario, scenario.CopyDemo("setup"), destination);
  ExpectProductInstalled(destination);

  if (keep) {
    std::cout << "Screenshots:     " << HostPath(scenario.Shots().Folder()) << "\n"
              << "Installed files: " << HostPath(destination) << "\n"
              << "Program group:   " << HostPath(GroupFolder()) << "\n"
              << "Filter libraries: " << HostPath(SystemFolder()) << " (cvpro.ax, cvpro2.ax)\n";
    return;
  }
  RemoveProductTraces();
}

// --- c. Uninstalling from the installed copy -----------------------------------

TEST(Uninstall, RemovesTheProductAndLeavesTheSetupProgramAndTheUsersFiles) {
  RemoveProductTraces();
  Scenario scenario("uninstall");
  const std::string destination = scenario.Root() + "Cantavia Player II";
  InstallThroughWizard(scenario, scenario.CopyDemo("setup"), destination);
  ASSERT_EQ(FilesBelow(destination), InstalledFiles());
  WriteTextFile(destination + "\\" + kUserFile, "the user's own notes");
  const std::string installed = destination + "\\";

  {
    // Started the way the list of installed programs starts it.
    const std::string uninstaller = UninstallProgram();
    ASSERT_EQ(Lower(uninstaller), Lower(installed + "setup.exe"));
    SetupRun run(uninstaller.substr(0, uninstaller.size() - std::string("setup.exe").size()),
                 scenario.Shots());
    run.StartAndChooseUninstall();
    EXPECT_FALSE(IsChecked(run.ActionItem("Install")));
    run.Shot("action-uninstall-chosen");
    run.Next();
    run.WaitForPage(Page::UninstallConfirmation, "uninstall-confirmation");
    EXPECT_EQ(TextOf(run.FindWizard()), kUninstallingCaption);
    EXPECT_EQ(TextOf(run.NextButton()), "Uninstall");
    EXPECT_TRUE(IsEnabledWindow(run.ExitButton()));
    run.Next("Uninstall");
    MessageBoxView done = run.WaitForBox(kInstallTimeout);
    ExpectBox(done, "Information", BoxIcon::Information, " OK ");
    run.Answer(done);
    EXPECT_EQ(run.WaitForExit(), 0u);
  }
  // The running setup program was set aside under a name of its own, which
  // the restart removes.
  std::set<std::string> left = FilesBelow(destination);
  EXPECT_EQ(std::erase_if(left, IsSetAsideSetupProgram), 1u);
  EXPECT_EQ(left, LowerNames({kUserFile}));
  EXPECT_EQ(FoldersBelow(destination), std::set<std::string>{});
  ExpectProductTracesGone();

  // A setup program started there again finds no package: it refuses to
  // start.
  CopyOneFile(DemoFolder() + "setup.exe", installed + "setup.exe");
  ExpectStartRefusedWithE00(installed, scenario.Shots());

  // With a package beside it again it starts, but there is nothing to
  // uninstall any more.
  CopyOneFile(DemoFolder() + "cvpinst.ilb", installed + "cvpinst.ilb");
  CopyOneFile(DemoFolder() + "UnzDll.dll", installed + "UnzDll.dll");
  SetupRun again(installed, scenario.Shots());
  again.StartAndChooseUninstall();
  again.Next();
  MessageBoxView refused = again.WaitForBox();
  ExpectBox(refused, "Information", BoxIcon::Information, "Please install first.");
  again.Answer(refused);
  again.WaitForPage(Page::Action, "action-after-refusal");
  again.Exit();
  EXPECT_EQ(again.WaitForExit(), 0u);
  RemoveProductTraces();
}

// --- c2. A failed re-install between the install and the uninstall -------------

// What an install can touch, compared whole before and after.
struct MachineState {
  std::map<std::string, std::vector<unsigned char>> destination;  // by lower-case relative name
  std::set<std::string> systemFolder;
  std::map<std::string, std::vector<unsigned char>> filters;
  std::set<std::string> group;
  std::vector<std::optional<std::string>> registry;
  bool operator==(const MachineState&) const = default;
};

MachineState StateOf(const std::string& destination) {
  MachineState state;
  for (const std::string& name : FilesBelow(destination + "\\"))
    state.destination[name] = ReadBytes(destination + "\\" + name);
  state.systemFolder = FilesBelow(SystemFolder());
  for (const auto& filter : kFilters)
    if (FileExists(SystemFolder() + filter.fileName))
      state.filters[filter.fileName] = ReadBytes(SystemFolder() + filter.fileName);
  state.group = FolderExists(GroupFolder()) ? FilesBelow(GroupFolder()) : std::set<std::string>{"(none)"};
  for (const auto& filter : kFilters)
    state.registry.push_back(
        RegistryString(filter_ids::kClassesRoot, ClassKey(filter) + "\\InprocServer32", ""));
  for (const char* value : {"DisplayName", "InstallLocation", "UninstallString", "EstimatedSize"})
    state.registry.push_back(RegistryString(HKEY_LOCAL_MACHINE, kProgramsEntryKey, value, KEY_WOW64_32KEY));
  return state;
}

void PrintTo(const MachineState& state, std::ostream* out) {
  *out << "destination:";
  for (const auto& [name, bytes] : state.destination) *out << " " << name << "(" << bytes.size() << ")";
  *out << " filters:";
  for (const auto& [name, bytes] : state.filters) *out << " " << name << "(" << bytes.size() << ")";
  *out << " group:";
  for (const auto& name : state.group) *out << " " << name;
  *out << " registry:";
  for (const auto& value : state.registry) *out << " " << value.value_or("(none)");
}

// The running setup program that the uninstall set aside under a name of its
// own ("setup.exe.~" and eight digits), which goes at the restart: taken out
// of the state; the count of such files.
std::size_t EraseSetAsideSetupProgram(MachineState& state) {
  return std::erase_if(state.destination,
                       [](const auto& file) { return IsSetAsideSetupProgram(file.first); });
}

// An install through the wizard that fails at a damaged item: the item's box,
// the install-failure message, then "Exit".
void FailedInstallThroughWizard(Scenario& scenario, const std::string& setupFolder,
                                const std::string& destination) {
  SetupRun run(setupFolder, scenario.Shots());
  run.StartToWelcome();
  WalkToReadyPage(run, destination);
  run.Next("Install");
  MessageBoxView itemBox = run.WaitForBox(kInstallTimeout);
  ExpectBox(itemBox, "Error", BoxIcon::Error, Message("item_failure_message"));
  run.Answer(itemBox);
  MessageBoxView failure = run.WaitForBox(kInstallTimeout);
  ExpectBox(failure, "Error", BoxIcon::Error, Message("install_failure_message"));
  run.Answer(failure);
  run.Process().WaitFor("\"Exit\" to be enabled", [&] { return IsEnabledWindow(run.ExitButton()); });
  run.Exit();
  EXPECT_EQ(run.WaitForExit(), 0u);
}

// An uninstall from the installed copy; with files in use, the user is told
// after " OK " that they go at the restart.
void UninstallThroughWizard(Scenario& scenario, const std::string& installed, bool filesInUse = false) {
  SetupRun run(installed, scenario.Shots());
  run.StartAndChooseUninstall();
  run.Next();
  run.WaitForPage(Page::UninstallConfirmation);
  run.Next("Uninstall");
  MessageBoxView done = run.WaitForBox(kInstallTimeout);
  ExpectBox(done, "Information", BoxIcon::Information, " OK ");
  run.Answer(done);
  if (filesInUse) {
    MessageBoxView later = run.WaitForBox(kInstallTimeout);
    ExpectBox(later, "Information", BoxIcon::Information,
              "Some files are in use and could not be removed now. They will be removed when Windows "
              "restarts.");
    run.Answer(later);
  }
  EXPECT_EQ(run.WaitForExit(), 0u);
}

TEST(Reinstall, AFailedReinstallLeavesTheInstallAsItWasAndTheUninstallTheMachineAsBefore) {
  RemoveProductTraces();
  Scenario scenario("failed-reinstall");
  const std::string destination = scenario.Root() + "Cantavia Player II";
  MakeFolders(destination);
  WriteTextFile(destination + "\\" + kUserFile, "the user's own notes");
  const MachineState before = StateOf(destination);

  InstallThroughWizard(scenario, scenario.CopyDemo("setup"), destination);
  std::set<std::string> files = FilesBelow(destination + "\\");
  EXPECT_EQ(files.erase(Lower(kUserFile)), 1u);
  EXPECT_EQ(files, InstalledFiles());
  const MachineState installed = StateOf(destination);

  // The second filter's item is damaged: by then the first filter has been
  // unpacked, and the earlier install's files would have been replaced.
  const std::string damaged = scenario.CopyDemo("damaged");
  RepackWithDamagedContent(damaged + "cvpinst.ilb", "cvpro2.cry", Message("archive_password"));
  FailedInstallThroughWizard(scenario, damaged, destination);
  EXPECT_EQ(StateOf(destination), installed);
  EXPECT_EQ(ScratchFolders(), std::set<std::string>{});

  UninstallThroughWizard(scenario, destination + "\\");
  MachineState after = StateOf(destination);
  // The installed copy of the setup program goes at the restart.
  EXPECT_EQ(EraseSetAsideSetupProgram(after), 1u);
  EXPECT_EQ(after, before);
  RemoveProductTraces();
}

TEST(KilledInstall, TheNextInstallIntoTheFolderUndoesItAndCompletes) {
  RemoveProductTraces();
  Scenario scenario("killed-install");
  const std::string destination = scenario.Root() + "Cantavia Player II";
  MakeFolders(destination);
  WriteTextFile(destination + "\\" + kUserFile, "the user's own notes");
  const MachineState before = StateOf(destination);
  const std::string setup = scenario.CopyDemo("setup");
  {
    // Ended from outside in the middle of its items, as the task manager
    // or a power cut ends it.
    SetupRun run(setup, scenario.Shots());
    run.StartToWelcome();
    WalkToReadyPage(run, destination);
    run.Next("Install");
    HWND bar = ProgressBar(run);
    run.Process().WaitFor(
        "the install to be under way", [&] { return Ask(bar, PBM_GETPOS) >= 9; }, kInstallTimeout);
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, run.Process().Id());
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 1);
    CloseHandle(process);
    run.Process().WaitForExit();
  }

  InstallThroughWizard(scenario, setup, destination);
  std::set<std::string> files = FilesBelow(destination + "\\");
  EXPECT_EQ(files.erase(Lower(kUserFile)), 1u);
  EXPECT_EQ(files, InstalledFiles());
  // The killed run's scratch folder went with the rest of its work.
  EXPECT_EQ(ScratchFolders(), std::set<std::string>{});

  UninstallThroughWizard(scenario, destination + "\\");
  MachineState after = StateOf(destination);
  EXPECT_EQ(EraseSetAsideSetupProgram(after), 1u);
  EXPECT_EQ(after, before);
  RemoveProductTraces();
}

TEST(TwoSetups, TheSecondOneSaysAnotherRunsBeforeItsSplashAndEndsWhileTheFirstInstalls) {
  RemoveProductTraces();
  Scenario scenario("two-setups");
  const std::string destination = scenario.Root() + "Cantavia Player II";
  SetupRun first(scenario.CopyDemo("first"), scenario.Shots());
  first.StartToWelcome();
  WalkToReadyPage(first, destination);
  {
    // Told once, before anything of it shows, and nothing more.
    SetupRun second(scenario.CopyDemo("second"), scenario.Shots());
    bool shown = false;
    second.Process().WaitFor("the second setup's box", [&] {
      if (second.FindSplash() || second.FindWizard()) shown = true;
      return FindTopLevel(second.Process().Id(), {.className = "#32770", .also = IsMessageBox}) != nullptr;
    });
    MessageBoxView busy = second.WaitForBox();
    ExpectBox(busy, "Error", BoxIcon::Error,
              "Another setup is running. Please wait until it has finished, then try again.");
    second.Answer(busy);
    EXPECT_EQ(second.WaitForExit(), 0u);
    EXPECT_FALSE(shown) << "the second setup showed its splash or wizard";
  }
  // The first one goes on as it was.
  EXPECT_EQ(first.CurrentPage(), Page::Ready);
  first.Next("Install");
  MessageBoxView done = first.WaitForBox(kInstallTimeout);
  ExpectBox(done, "Information", BoxIcon::Information, Message("completion_message"));
  first.Answer(done);
  EXPECT_EQ(first.WaitForExit(), 0u);
  ExpectProductInstalled(destination);
  RemoveProductTraces();
}

// --- The restart after an uninstall ---------------------------------------------

// The file work of a restart, as Windows does it when it starts: what is
// marked for removal goes (wineboot -r in the program's prefix).
void RestartTheMachine() {
  for (const char* wineboot :
       {"C:\\windows\\sysnative\\wineboot.exe -r", "C:\\windows\\system32\\wineboot.exe -r"}) {
    std::string command = wineboot;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
      continue;
    WaitForSingleObject(process.hProcess, 60000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return;
  }
  throw DriverError("wineboot could not be started");
}

// The installed player, running: it holds its own file.
class RunningPlayer {
 public:
  explicit RunningPlayer(const std::string& path) {
    std::string command = "\"" + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process_))
      throw DriverError("cannot start " + path);
    CloseHandle(process_.hThread);
    // Started once its window (a box naming it) shows.
    PollUntil([&] { return FindTopLevel(process_.dwProcessId, {.className = "#32770"}) != nullptr; });
  }
  ~RunningPlayer() { Stop(); }
  void Stop() {
    if (!process_.hProcess) return;
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hProcess);
    process_.hProcess = nullptr;
  }

 private:
  PROCESS_INFORMATION process_{};
};

class AfterUninstall : public testing::TestWithParam<bool> {};

// Uninstalled while the player runs; then, before the restart, installed
// again into the same folder or not. The restart takes what the uninstall
// left and never what the new install placed.
TEST_P(AfterUninstall, TheRestartTakesOnlyWhatTheUninstallLeft) {
  const bool installAgain = GetParam();
  RemoveProductTraces();
  RestartTheMachine();  // what earlier runs left to the restart
  Scenario scenario(installAgain ? "restart-after-reinstall" : "restart-after-uninstall");
  const std::string destination = scenario.Root() + "Cantavia Player II";
  const std::string setup = scenario.CopyDemo("setup");
  InstallThroughWizard(scenario, setup, destination);
  ASSERT_EQ(FilesBelow(destination), InstalledFiles());
  {
    // The running player cannot be deleted: it goes at the restart.
    RunningPlayer player(destination + "\\vur2.exe");
    UninstallThroughWizard(scenario, destination + "\\", true);
  }
  ExpectProductTracesGone();
  // Left until the restart: the player, the log and the setup program.
  EXPECT_EQ(FilesBelow(destination).size(), 3u);
  if (installAgain) InstallThroughWizard(scenario, setup, destination);

  RestartTheMachine();
  if (!installAgain) {
    // Everything the uninstall left went, and the folder with it.
    EXPECT_FALSE(FolderExists(destination + "\\")) << FilesBelow(destination).size() << " files left";
    return;
  }
  ExpectProductInstalled(destination);
  for (const auto& [link, file] : Shortcuts())
    EXPECT_TRUE(FileExists(ShortcutTarget(GroupFolder() + link))) << link;
  EXPECT_TRUE(FileExists(UninstallProgram()));
  RemoveProductTraces();
}

INSTANTIATE_TEST_SUITE_P(Restarts, AfterUninstall, testing::Values(false, true), [](const auto& info) {
  return std::string(info.param ? "InstalledAgain" : "Alone");
});

// --- d. Uninstall chosen where nothing was installed ---------------------------

TEST(ActionPage, RefusesUninstallWithoutSettingsFileAndThenInstallGoesOn) {
  Scenario scenario("refused-uninstall");
  SetupRun run(scenario.CopyDemo("setup"), scenario.Shots());
  run.StartAndChooseUninstall();
  run.Shot("action-uninstall-chosen");
  run.Next();

  MessageBoxView refused = run.WaitForBox();
  ExpectBox(refused, "Information", BoxIcon::Information, "Please install first.");
  run.Answer(refused);
  run.WaitForPage(Page::Action, "action-after-refusal");
  EXPECT_EQ(TextOf(run.FindWizard()), kWizardCaption);
  EXPECT_EQ(TextOf(run.NextButton()), "Next >>");

  run.ChooseAction("Install");
  run.Next();
  run.WaitForPage(Page::Licence, "licence");
  EXPECT_EQ(TextOf(run.FindWizard()), kInstallingCaption);
  run.Next();
  run.WaitForPage(Page::Destination, "destination");
  run.Exit();
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_EQ(ScratchFolders(), std::set<std::string>{});
}

// --- e. "Exit" on the uninstall confirmation page ------------------------------

TEST(Uninstall, ExitOnTheConfirmationPageRemovesNothing) {
  RemoveProductTraces();
  Scenario scenario("uninstall-cancelled");
  const std::string destination = scenario.Root() + "Cantavia Player II";
  InstallThroughWizard(scenario, scenario.CopyDemo("setup"), destination);
  const std::set<std::string> before = FilesBelow(destination);
  ASSERT_EQ(before, InstalledFiles());

  SetupRun run(destination + "\\", scenario.Shots());
  run.StartAndChooseUninstall();
  run.Shot("action-uninstall-chosen");
  run.Next();
  run.WaitForPage(Page::UninstallConfirmation, "uninstall-confirmation");
  run.Exit();
  EXPECT_EQ(run.WaitForExit(), 0u);

  EXPECT_EQ(FilesBelow(destination), before);
  ExpectProductInstalled(destination);
  RemoveProductTraces();
}

// --- A folder of the user's own, and a renamed setup program -----------------

TEST(UserFiles, NoKeepsThemAndYesThenTheUninstallTakesOnlyWhatTheInstallMade) {
  RemoveProductTraces();
  Scenario scenario("user-files");
  const std::string destination = scenario.Root() + "Media";
  MakeFolders(destination);
  const std::map<std::string, std::string> own = {
      {"readme.txt", "MY OWN README"}, {"cvpinfo.doc", "my notes on the player"}, {"notes.txt", "my notes"}};
  for (const auto& [name, text] : own) WriteTextFile(destination + "\\" + name, text);
  const auto bytesOf = [&](const std::string& name) {
    const std::vector<unsigned char> bytes = ReadBytes(destination + "\\" + name);
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string question =
      "The folder " + destination +
      " already holds a file that the setup would replace:\n\nreadme.txt\n\nReplace it?";

  SetupRun run(scenario.CopyDemo("setup"), scenario.Shots());
  run.StartToWelcome();
  WalkToReadyPage(run, destination);
  run.Next("Install");
  const auto expectQuestion = [&](const MessageBoxView& box) {
    EXPECT_EQ(box.caption, "Confirm");
    EXPECT_EQ(box.icon, BoxIcon::Question) << "icon: " << ToString(box.icon);
    EXPECT_EQ(box.text, question);
    EXPECT_EQ(box.buttons, (std::vector<std::string>{"&Yes", "&No"}));
  };
  MessageBoxView asked = run.WaitForBox(kInstallTimeout);
  expectQuestion(asked);
  run.Answer(asked, IDNO);
  // Back on the ready page as before "Install", with nothing changed.
  run.WaitForPage(Page::Ready, "ready-after-no");
  EXPECT_EQ(TextOf(run.NextButton()), "Install");
  EXPECT_TRUE(IsEnabledWindow(run.ExitButton()));
  for (const auto& [name, text] : own) EXPECT_EQ(bytesOf(name), text) << name;
  EXPECT_EQ(FilesBelow(destination), LowerNames({"readme.txt", "cvpinfo.doc", "notes.txt"}));
  ExpectProductTracesGone();

  // Asked again, "Yes" installs over the readme.
  run.Next("Install");
  asked = run.WaitForBox(kInstallTimeout);
  expectQuestion(asked);
  run.Answer(asked, IDYES);
  MessageBoxView done = run.WaitForBox(kInstallTimeout);
  ExpectBox(done, "Information", BoxIcon::Information, Message("completion_message"));
  run.Answer(done);
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_EQ(ReadBytes(destination + "\\readme.txt"), ReadBytes(BuildFolder() + "product\\files\\readme.txt"));

  {
    SetupRun uninstall(destination + "\\", scenario.Shots());
    uninstall.StartAndChooseUninstall();
    uninstall.Next();
    uninstall.WaitForPage(Page::UninstallConfirmation);
    uninstall.Next("Uninstall");
    MessageBoxView ok = uninstall.WaitForBox(kInstallTimeout);
    ExpectBox(ok, "Information", BoxIcon::Information, " OK ");
    uninstall.Answer(ok);
    EXPECT_EQ(uninstall.WaitForExit(), 0u);
  }
  std::set<std::string> left = FilesBelow(destination);
  EXPECT_EQ(std::erase_if(left, IsSetAsideSetupProgram), 1u);
  EXPECT_EQ(left, LowerNames({"cvpinfo.doc", "notes.txt"}));
  EXPECT_EQ(bytesOf("cvpinfo.doc"), own.at("cvpinfo.doc"));
  EXPECT_EQ(bytesOf("notes.txt"), own.at("notes.txt"));
  ExpectProductTracesGone();
}

TEST(RenamedSetup, InstallsItsOwnFileAsSetupExe) {
  // A browser names a second download "setup (1).exe".
  RemoveProductTraces();
  Scenario scenario("renamed-setup");
  const std::string setupFolder = scenario.CopyDemo("setup");
  ASSERT_TRUE(MoveFileA((setupFolder + "setup.exe").c_str(), (setupFolder + "setup (1).exe").c_str()));
  const std::string destination = scenario.Root() + "Cantavia Player II";
  SetupRun run(setupFolder, scenario.Shots(), "setup (1).exe");
  run.StartToWelcome();
  WalkToReadyPage(run, destination);
  run.Next("Install");
  MessageBoxView done = run.WaitForBox(kInstallTimeout);
  ExpectBox(done, "Information", BoxIcon::Information, Message("completion_message"));
  run.Answer(done);
  EXPECT_EQ(run.WaitForExit(), 0u);
  ExpectProductInstalled(destination);
  EXPECT_EQ(ReadBytes(destination + "\\setup.exe"), ReadBytes(setupFolder + "setup (1).exe"));
  EXPECT_FALSE(FileExists(setupFolder + "setup.exe"));
  RemoveProductTraces();
}

// --- Libraries dropped beside the program --------------------------------------

// Windows' known libraries (the KnownDLLs of its session manager, the same
// for 32-bit programs): it takes them from its system folder whatever the
// search order says, so a copy beside a program never loads in their place.
// Wine keeps no such list.
const std::set<std::string> kKnownLibraries = {
    "advapi32.dll", "clbcatq.dll",  "combase.dll",  "comdlg32.dll", "coml2.dll",    "difxapi.dll",
    "gdi32.dll",    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",    "kernel32.dll", "msctf.dll",
    "msvcrt.dll",   "normaliz.dll", "nsi.dll",      "ole32.dll",    "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll",   "sechost.dll",  "setupapi.dll", "shcore.dll",   "shell32.dll",  "shlwapi.dll",
    "user32.dll",   "wldap32.dll",  "ws2_32.dll"};

// The names a library dropped beside setup.exe comes under: every library of
// the program's import table, as the shipped image names them, every one it
// loads on first use, and two that the system's own libraries load on its
// behalf: version.dll (Wine's user32 needs it) and uxtheme.dll (windows are
// drawn with it).
std::set<std::string> PlantedNames() {
  std::set<std::string> names = {"version.dll", "uxtheme.dll"};
  for (const std::string& library :
       pe_image::ReadImage(test_support::ReadBytes(DemoFolder() + "setup.exe")).importedLibraries)
    names.insert(Lower(library));
  std::string_view delayed = VUR2_DELAY_IMPORT_DLLS;
  while (!delayed.empty()) {
    const std::size_t bar = delayed.find('|');
    names.insert(Lower(std::string(delayed.substr(0, bar))));
    delayed = bar == std::string_view::npos ? std::string_view() : delayed.substr(bar + 1);
  }
  return names;
}

// The names among `names` that Windows looks for beside a program first:
// those that are not known libraries.
std::vector<std::string> NotKnown(const std::set<std::string>& names) {
  std::vector<std::string> notKnown;
  for (const std::string& name : names)
    if (!kKnownLibraries.contains(name)) notKnown.push_back(name);
  return notKnown;
}

// Copies of the stand-in library under `names` into `folder`.
void Plant(const std::string& folder, const std::set<std::string>& names) {
  for (const std::string& name : names) CopyOneFile(ProgramFolder() + "planted_library.dll", folder + name);
}

// The planted copies whose entry point ran: the ".ran" files beside them.
std::set<std::string> PlantedCopiesThatRan(const std::string& folder) {
  std::set<std::string> ran;
  for (const std::string& file : FilesBelow(folder))
    if (file.size() > 4 && file.ends_with(".ran")) ran.insert(file.substr(0, file.size() - 4));
  return ran;
}

TEST(PlantedLibraries, NoneRunsInSetupAndTheInstallCompletes) {
  RemoveProductTraces();
  Scenario scenario("planted-libraries");
  const std::set<std::string> names = PlantedNames();
  // Wine is told to take, as Windows does, the copies beside the program
  // first for the names that are not known libraries; the copies of the
  // known ones stay unused there, as on Windows (Wine keeps no such list).
  const std::vector<std::string> preferred = NotKnown(names);
  for (const char* name : {"kernel32.dll", "msvcrt.dll", "user32.dll", "comctl32.dll"})
    EXPECT_TRUE(names.contains(name)) << name;
  for (const char* name : {"comctl32.dll", "uxtheme.dll", "version.dll"})
    EXPECT_NE(std::find(preferred.begin(), preferred.end(), name), preferred.end()) << name;

  // What the check rests on: a program that imports version.dll, started
  // from a folder with the planted copies and told the same, takes the copy,
  // and its entry point leaves its mark.
  const std::string control = scenario.Root() + "control\\";
  MakeFolders(control);
  CopyOneFile(ProgramFolder() + "e2e_planted_control.exe", control + "planted-control.exe");
  Plant(control, names);
  {
    const PreferCopiesBesideTheProgram copiesFirst("planted-control.exe", preferred);
    AppProcess controlRun(control + "planted-control.exe", control);
    EXPECT_EQ(controlRun.WaitForExit(), 0u);
  }
  EXPECT_EQ(PlantedCopiesThatRan(control), std::set<std::string>{"version.dll"});

  // setup.exe from a folder with the same copies: none of them runs, at its
  // start, while its windows are made or through the whole install.
  const std::string setupFolder = scenario.CopyDemo("setup");
  Plant(setupFolder, names);
  const std::string destination = scenario.Root() + "Cantavia Player II";
  bool installed = false;
  try {
    const PreferCopiesBesideTheProgram copiesFirst("setup.exe", preferred);
    InstallThroughWizard(scenario, setupFolder, destination);
    installed = true;
  } catch (const DriverError& error) {
    // A copy that ran may have ended the program: the copies are named below.
    ADD_FAILURE() << error.what();
  }
  EXPECT_EQ(PlantedCopiesThatRan(setupFolder), std::set<std::string>{});
  if (installed) ExpectProductInstalled(destination);
  RemoveProductTraces();
}

// --- f. A damaged package ------------------------------------------------------

enum class Damage {
  // One byte of the entry's compressed data flipped: the archive's own check
  // sum catches it as the entry is extracted.
  ZipData,
  // The entry packed anew with one byte of its content (the item's
  // ciphertext) flipped: it extracts, and only the item's own checks can
  // tell.
  ItemContent,
};

struct DamagedItem {
  const char* item;
  int position;  // in the install order, 1 to 13
  Damage damage;
};

void PrintTo(const DamagedItem& damaged, std::ostream* out) {
  *out << damaged.item << " (item " << damaged.position << "), "
       << (damaged.damage == Damage::ZipData ? "compressed data" : "item content");
}

class DamagedPackage : public testing::TestWithParam<DamagedItem> {};

TEST_P(DamagedPackage, StopsAtTheItemAndTakesBackWhatItPlaced) {
  const DamagedItem& damaged = GetParam();
  const std::string entry = std::string(damaged.item) + ".cry";
  RemoveProductTraces();
  Scenario scenario(std::string("damaged-") + damaged.item +
                    (damaged.damage == Damage::ZipData ? "-zip" : ""));
  const std::string setup = scenario.CopyDemo("setup");
  if (damaged.damage == Damage::ZipData)
    DamageZipEntry(setup + "cvpinst.ilb", entry);
  else
    RepackWithDamagedContent(setup + "cvpinst.ilb", entry, Message("archive_password"));

  // The destination folder already holds files of the user's: they stay.
  const std::string destination = scenario.Root() + "Cantavia Player II";
  MakeFolders(destination);
  WriteTextFile(destination + "\\" + kUserFile, "the user's own notes");
  WriteTextFile(destination + "\\readme.txt.bak", "an older readme of the user's");
  const std::string readOnly = destination + "\\read only notes.txt";
  WriteTextFile(readOnly, "kept");
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  const std::set<std::string> userFiles = FilesBelow(destination);

  SetupRun run(setup, scenario.Shots());
  run.StartToWelcome();
  WalkToReadyPage(run, destination);
  run.Next("Install");

  MessageBoxView first = run.WaitForBox(kInstallTimeout);
  // The bar stands at the damaged item: one step per item begun.
  HWND bar = ProgressBar(run);
  EXPECT_EQ(Ask(bar, PBM_GETPOS), damaged.position);
  if (damaged.damage == Damage::ZipData) {
    // The archive component's own box, then the item's.
    EXPECT_EQ(first.caption, "VUR2 Setup");
    EXPECT_EQ(first.icon, BoxIcon::None) << "icon: " << ToString(first.icon);
    EXPECT_NE(first.text.find(entry), std::string::npos) << first.text;
    run.Answer(first);
    MessageBoxView itemBox = run.WaitForBox(kInstallTimeout);
    ExpectBox(itemBox, "Error", BoxIcon::Error, "INTERNAL ERROR E01");
    run.Answer(itemBox);
  } else {
    ExpectBox(first, "Error", BoxIcon::Error, Message("item_failure_message"));
    run.Answer(first);
  }

  MessageBoxView installFailure = run.WaitForBox(kInstallTimeout);
  ExpectBox(installFailure, "Error", BoxIcon::Error, Message("install_failure_message"));
  run.Answer(installFailure);

  run.Process().WaitFor("\"Exit\" to be enabled", [&] { return IsEnabledWindow(run.ExitButton()); });
  run.WaitForPage(Page::Copying, "copying-after-failure");
  EXPECT_EQ(TextOf(run.FindWizard()), kInstallingCaption);
  EXPECT_FALSE(IsShown(run.NextButton()));
  EXPECT_TRUE(IsShown(run.ExitButton()));
  EXPECT_EQ(TextOf(run.ExitButton()), "Exit");
  EXPECT_FALSE(IsShown(bar));
  EXPECT_EQ(run.Label("Coping files..."), nullptr);
  EXPECT_EQ(run.Label("PLEASE WAIT"), nullptr);
  EXPECT_EQ(FindTopLevel(run.Process().Id(), {.className = "#32770"}), nullptr) << "a further message box";

  EXPECT_EQ(FilesBelow(destination), userFiles);
  EXPECT_EQ(GetFileAttributesA(readOnly.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kProgramsEntryKey, KEY_WOW64_32KEY));
  EXPECT_FALSE(ListedAsInstalled());

  run.Exit();
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_EQ(ScratchFolders(), std::set<std::string>{});
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveProductTraces();
}

INSTANTIATE_TEST_SUITE_P(Items, DamagedPackage,
                         testing::Values(DamagedItem{"license", 1, Damage::ItemContent},
                                         DamagedItem{"vur2t", 8, Damage::ItemContent},
                                         DamagedItem{"cvr2t", 13, Damage::ItemContent},
                                         DamagedItem{"vur2t", 8, Damage::ZipData}),
                         [](const auto& info) {
                           return std::string(info.param.item) +
                                  (info.param.damage == Damage::ZipData ? "_zip_data" : "_item_content");
                         });

// --- Layout of every page ------------------------------------------------------

std::string Place(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top);
}

// What a user could not read whole on the wizard as it shows now: a control
// that reaches outside its parent (and is cut off there), and two controls
// side by side that overlap. Places are relative to the wizard's client area.
std::vector<std::string> LayoutFaults(HWND wizard) {
  POINT origin{0, 0};
  ClientToScreen(wizard, &origin);
  auto relative = [&](RECT r) {
    OffsetRect(&r, -origin.x, -origin.y);
    return r;
  };
  auto name = [](HWND w) {
    const std::string text = TextOf(w);
    return ClassOf(w) + (text.empty() ? "" : " \"" + text.substr(0, text.find('\r')) + "\"");
  };
  std::vector<std::string> faults;
  std::vector<HWND> shown = FindAll(Descendants(wizard), {});
  for (HWND control : shown) {
    HWND parent = ParentOf(control);
    RECT area{};
    GetClientRect(parent, &area);
    MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&area), 2);
    RECT own = ScreenRect(control), inside{};
    IntersectRect(&inside, &own, &area);
    if (!EqualRect(&inside, &own))
      faults.push_back(name(control) + " at " + Place(relative(own)) + " is cut off by its parent at " +
                       Place(relative(area)));
  }
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j) {
      HWND a = shown[i], b = shown[j];
      if (ParentOf(a) != ParentOf(b)) continue;
      // A group box frames the radio buttons that lie on it.
      auto framing = [](HWND w) { return ClassOf(w) == "Button" && ButtonKind(w) == BS_GROUPBOX; };
      if (framing(a) || framing(b)) continue;
      RECT ra = ScreenRect(a), rb = ScreenRect(b), both{};
      if (IntersectRect(&both, &ra, &rb))
        faults.push_back(name(a) + " at " + Place(relative(ra)) + " overlaps " + name(b) + " at " +
                         Place(relative(rb)));
    }
  return faults;
}

void ExpectPageFits(SetupRun& run, Page page) {
  EXPECT_EQ(LayoutFaults(run.FindWizard()), std::vector<std::string>{})
      << "on the " << NameOf(page) << " page";
}

TEST(Layout, EveryPageShowsItsControlsWhole) {
  RemoveProductTraces();
  Scenario scenario("layout");
  const std::string setup = scenario.CopyDemo("setup");
  // The first item fails: the copying page shows with its labels and bar
  // while the item's box is up, and nothing is installed.
  RepackWithDamagedContent(setup + "cvpinst.ilb", "license.cry", Message("archive_password"));
  {
    SetupRun run(setup, scenario.Shots());
    run.StartToWelcome();
    ExpectPageFits(run, Page::Welcome);
    const std::pair<Page, const char*> pages[] = {{Page::Action, "Next >>"},
                                                  {Page::Licence, "Next >>"},
                                                  {Page::Destination, "Next >>"},
                                                  {Page::Ready, "Next >>"}};
    for (const auto& [page, button] : pages) {
      run.Next(button);
      run.WaitForPage(page);
      if (page == Page::Destination) run.TypeDestination(scenario.Root() + "Cantavia Player II");
      ExpectPageFits(run, page);
    }
    run.Next("Install");
    MessageBoxView itemFailure = run.WaitForBox(kInstallTimeout);
    ExpectPageFits(run, Page::Copying);
    run.Answer(itemFailure);
    run.Answer(run.WaitForBox(kInstallTimeout));
    run.Process().WaitFor("\"Exit\" to be enabled", [&] { return IsEnabledWindow(run.ExitButton()); });
    run.Exit();
    EXPECT_EQ(run.WaitForExit(), 0u);
  }

  // A settings file beside the program opens the uninstall pages. It names
  // the program's own folder (the only one an uninstall accepts), where no
  // install left a log.
  WritePrivateProfileStringA("Options", "Install", setup.c_str(), (setup + "vur2.ini").c_str());
  SetupRun run(setup, scenario.Shots());
  run.StartAndChooseUninstall();
  run.Next();
  run.WaitForPage(Page::UninstallConfirmation);
  ExpectPageFits(run, Page::UninstallConfirmation);
  run.Next("Uninstall");
  MessageBoxView done = run.WaitForBox(kInstallTimeout);
  EXPECT_EQ(done.text, " OK ");
  ExpectPageFits(run, Page::UninstallProgress);
  run.Answer(done);
  EXPECT_EQ(run.WaitForExit(), 0u);
  RemoveProductTraces();
}

// --- g. No package beside the program -----------------------------------------

TEST(MissingPackage, ShowsInternalErrorE00AndNothingElse) {
  Scenario scenario("missing-package");
  ExpectStartRefusedWithE00(scenario.CopyDemo("setup", false), scenario.Shots());
}

// --- h. Pictures at every screen setting -----------------------------------------

// A window's client area on the screen.
RECT ClientOnScreen(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  return client;
}

// The picture control `picture` of `window` lies on `place` (relative to the
// window's client area), and what the screen shows of its picture covers the
// control exactly: around the place, as far as `margin` pixels out where no
// other control is drawn, every pixel that is not the face colour lies
// within the control, and within it none is the face colour.
void ExpectPictureFillsItsPlace(HWND window, HWND picture, const RECT& place, int margin) {
  const RECT client = ClientOnScreen(window);
  RECT control = ScreenRect(picture);
  OffsetRect(&control, -client.left, -client.top);
  EXPECT_TRUE(EqualRect(&control, &place))
      << "the control lies at " << Place(control) << ", its place is " << Place(place);

  RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const RECT whole = ScreenRect(window);
  RECT shown{};
  IntersectRect(&shown, &whole, &screen);
  ASSERT_TRUE(EqualRect(&shown, &whole)) << "the window reaches off the screen: " << Place(whole);

  // Capture coordinates are those of the window's rectangle.
  const Image capture = CaptureSettled(window);
  const int dx = client.left - whole.left, dy = client.top - whole.top;
  RECT around = place;
  InflateRect(&around, margin, margin);
  RECT clientArea{0, 0, client.right - client.left, client.bottom - client.top};
  IntersectRect(&around, &around, &clientArea);
  OffsetRect(&around, dx, dy);
  const DWORD faceColour = GetSysColor(COLOR_BTNFACE);
  const Rgb face{GetRValue(faceColour), GetGValue(faceColour), GetBValue(faceColour)};
  RECT drawn = DrawnArea(capture, around, face);
  OffsetRect(&drawn, -dx, -dy);
  EXPECT_TRUE(EqualRect(&drawn, &control))
      << "the picture shows at " << Place(drawn) << ", its control at " << Place(control);
  RECT inside = control;
  OffsetRect(&inside, dx, dy);
  EXPECT_EQ(CountOf(capture, inside, face), 0) << "pixels of the face colour within the picture";
}

class PicturesAtDpi : public testing::TestWithParam<int> {};

// At 100%, 125%, 150% and 200% the splash picture covers its whole window
// and the wizard's small picture and banner their whole places; at 150% the
// wizard still fits a screen of 1366 x 768 above a taskbar.
TEST_P(PicturesAtDpi, FillTheSplashAndTheirPlacesInTheWizard) {
  const int dpi = GetParam();
  auto scaled = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
  auto place = [&](int left, int top, int width, int height) {
    return RECT{scaled(left), scaled(top), scaled(left) + scaled(width), scaled(top) + scaled(height)};
  };
  const ScreenDpiSetting setting(dpi);
  Scenario scenario("dpi-" + std::to_string(dpi));
  SetupRun run(scenario.CopyDemo("setup"), scenario.Shots());

  HWND splash = run.WaitForSplash();
  scenario.Shots().Take(splash, "splash");
  const SIZE client = ClientSize(splash);
  EXPECT_EQ(client.cx, scaled(400));
  EXPECT_EQ(client.cy, scaled(200));
  HWND splashPicture = run.SplashPicture(splash);
  {
    SCOPED_TRACE("splash");
    ExpectPictureFillsItsPlace(splash, splashPicture, RECT{0, 0, client.cx, client.cy}, 0);
  }
  PostMouseClick(splashPicture, MouseButton::Left, {client.cx / 2, client.cy / 2});
  run.Process().WaitFor("the splash to close after a click", [&] { return !IsShown(splash); });

  HWND wizard = run.WaitForWizard();
  run.WaitForPage(Page::Welcome, "welcome");
  std::vector<HWND> pictures =
      FindAll(Descendants(wizard), {.className = "Static", .also = [wizard](HWND w) {
                                      return ParentOf(w) == wizard &&
                                             (GetWindowLongPtrA(w, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP;
                                    }});
  ASSERT_EQ(pictures.size(), 2u);
  std::sort(pictures.begin(), pictures.end(),
            [](HWND a, HWND b) { return ScreenRect(a).left < ScreenRect(b).left; });
  // 4 pixels at 96 dots per inch around each: the gap between the two, and
  // well short of the labels beside the banner and the line below.
  {
    SCOPED_TRACE("small picture");
    ExpectPictureFillsItsPlace(wizard, pictures[0], place(0, 0, 64, 64), scaled(4));
  }
  {
    SCOPED_TRACE("banner");
    ExpectPictureFillsItsPlace(wizard, pictures[1], place(72, 0, 247, 67), scaled(4));
  }
  if (dpi <= 144) {
    // A taskbar of 40 pixels at 100%, scaled like everything else.
    const RECT frame = ScreenRect(wizard);
    EXPECT_LE(frame.right - frame.left, 1366);
    EXPECT_LE(frame.bottom - frame.top, 768 - scaled(40));
  }
  run.Exit();
  EXPECT_EQ(run.WaitForExit(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Settings, PicturesAtDpi, testing::Values(96, 120, 144, 192),
                         [](const auto& info) { return std::to_string(info.param) + "dpi"; });

}  // namespace
}  // namespace e2e
