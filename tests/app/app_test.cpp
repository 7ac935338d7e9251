// The wizard window and the splash: start-up, the working folders, page
// navigation, the scratch-folder clean-up and the splash's ways to close.
// Each test runs in its own process (one window set per run).
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/form1.h"
#include "app/splash.h"
#include "classlib/application.h"
#include "classlib/dialogs.h"
#include "install/setup_lock.h"
#include "package/file_ops.h"
#include "platform/files.h"
#include "support/box_recorder.h"
#include "support/test_folders.h"

namespace {

using test_support::BoxRecorder;
using test_support::ScratchFolder;

// Runs code from inside whatever message loop is running, in posting order.
class Later {
 public:
  Later() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) CALLBACK -> LRESULT {
      if (m == WM_APP) {
        auto* self = reinterpret_cast<Later*>(GetWindowLongPtrA(w, GWLP_USERDATA));
        self->actions_[wp]();
        return 0;
      }
      return DefWindowProcA(w, m, wp, lp);
    };
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "AppTestLater";
    RegisterClassA(&wc);
    window_ =
        CreateWindowExA(0, "AppTestLater", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Later() { DestroyWindow(window_); }
  void Post(std::function<void()> action) {
    actions_.push_back(std::move(action));
    PostMessageA(window_, WM_APP, actions_.size() - 1, 0);
  }

 private:
  HWND window_ = nullptr;
  std::vector<std::function<void()>> actions_;
};

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<TPanel*> Pages(TForm1& f) {
  return {f.Panel1, f.Panel2, f.Panel3, f.Panel4, f.Panel5, f.Panel6, f.Panel7, f.Panel8};
}

// The one page that is visible, by number (1 to 8), or 0 when not exactly one.
int VisiblePage(TForm1& f) {
  int shown = 0, count = 0;
  auto pages = Pages(f);
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i]->Visible()) shown = static_cast<int>(i) + 1, ++count;
  return count == 1 ? shown : 0;
}

// Starts the wizard and asks for "Uninstall" on the action page; the boxes of
// the start are forgotten.
void ChooseUninstallFromWelcome(TForm1& form, BoxRecorder& recorder) {
  form.DoCreate();
  recorder.boxes.clear();
  form.Button1->Click();
  form.WhatDo->SetItemIndex(1);
  form.Button1->Click();
}

class StartUpAndPages : public ::testing::Test {
 protected:
  void SetUp() override {
    Application().Initialize();
    Application().Title = "VUR2 Setup";
  }
};

// A file or folder put beside the test program for one test, removed after.
struct BesideProgram {
  std::string path;
  explicit BesideProgram(const std::string& name) : path(ProgramFolder() + name) {}
  ~BesideProgram() {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
    RemoveDirectoryA(path.c_str());
  }
};

}  // namespace

TEST_F(StartUpAndPages, WithoutPackageStartUpStopsWithE00AndWorksOutTheFolders) {
  BoxRecorder recorder;
  TForm1 form;
  form.DoCreate();

  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_EQ(recorder.boxes[0].text, "INTERNAL ERROR E00");
  EXPECT_EQ(recorder.boxes[0].caption, "Information");
  EXPECT_EQ(recorder.boxes[0].icon, DialogIcon::Information);
  EXPECT_TRUE(form.StartAborted);
  EXPECT_FALSE(form.Visible());

  char temp[MAX_PATH], system[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  GetSystemDirectoryA(system, MAX_PATH);
  // The temporary folder: each install makes its own scratch folder there.
  EXPECT_EQ(form.TempDir, std::string(temp));
  EXPECT_EQ(form.SystemDir, std::string(system) + "\\");
  EXPECT_EQ(form.SetupDir, ProgramFolder());
  EXPECT_EQ(form.GroupDir, form.GetSpecialFolder(0x0002 /*CSIDL_PROGRAMS*/) + "\\Cantavia Player II PRO\\");
  EXPECT_NE(form.GroupDir.find(":\\"), std::string::npos) << form.GroupDir;
  // Nothing was created at start.
  EXPECT_EQ(form.Step, 1);
}

TEST_F(StartUpAndPages, AFolderNamedLikeThePackageCountsAsMissing) {
  BesideProgram folder("cvpinst.ilb");
  ASSERT_TRUE(CreateDirectoryA(folder.path.c_str(), nullptr));
  BoxRecorder recorder;
  TForm1 form;
  form.DoCreate();
  EXPECT_TRUE(form.StartAborted);
  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_EQ(recorder.boxes[0].text, "INTERNAL ERROR E00");
}

TEST_F(StartUpAndPages, APackageBesideTheProgramIsListedAtStart) {
  BesideProgram package("cvpinst.ilb");
  ASSERT_TRUE(CopyFileA(VUR2_SAMPLE_PACKAGE, package.path.c_str(), FALSE));
  BoxRecorder recorder;
  TForm1 form;
  form.DoCreate();
  EXPECT_FALSE(form.StartAborted);
  EXPECT_TRUE(recorder.boxes.empty());
  EXPECT_EQ(form.Zip.ZipFileName(), package.path);
  EXPECT_EQ(form.Zip.GetCount(), 13);
}

TEST_F(StartUpAndPages, AnUnreadablePackageIsToldInTheArchiveComponentsOwnPlainBox) {
  BesideProgram package("cvpinst.ilb");
  WriteFile(package.path, std::string(3000, 'g'));
  BoxRecorder recorder;
  TForm1 form;
  form.DoCreate();
  EXPECT_FALSE(form.StartAborted);
  EXPECT_EQ(form.Zip.GetCount(), 0);
  // The component's own words, in a plain box with the program's title.
  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_NE(recorder.boxes[0].text.find(package.path), std::string::npos) << recorder.boxes[0].text;
  EXPECT_EQ(recorder.boxes[0].caption, "VUR2 Setup");
  EXPECT_EQ(recorder.boxes[0].icon, DialogIcon::None);
}

TEST_F(StartUpAndPages, ASecondSetupIsToldOnceAtStartAndEndsWhileTheFirstGoesOn) {
  BesideProgram package("cvpinst.ilb");
  ASSERT_TRUE(CopyFileA(VUR2_SAMPLE_PACKAGE, package.path.c_str(), FALSE));
  // The first setup program, on a thread of its own, holds the machine's
  // lock until the second one has started.
  std::atomic<bool> held{false}, release{false};
  std::thread first([&] {
    const SetupLock lock;
    held = lock.Held();
    while (!release) Sleep(10);
  });
  while (!held) Sleep(10);
  {
    BoxRecorder recorder;
    TForm1 second;
    second.DoCreate();
    EXPECT_TRUE(second.StartAborted);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, kAnotherSetupRunning);
    EXPECT_EQ(recorder.boxes[0].caption, "Error");
    EXPECT_EQ(recorder.boxes[0].icon, DialogIcon::Error);
    EXPECT_FALSE(second.Visible());
  }
  release = true;
  first.join();

  // A setup program that starts alone holds the lock for its whole run.
  BoxRecorder recorder;
  TForm1 form;
  form.DoCreate();
  EXPECT_FALSE(form.StartAborted);
  bool otherHeld = true;
  std::thread([&] { otherHeld = SetupLock().Held(); }).join();
  EXPECT_FALSE(otherHeld);
  EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(StartUpAndPages, TheWindowIsLaidOutAsDescribed) {
  BoxRecorder recorder;
  TForm1 form;
  EXPECT_EQ(form.Caption(), "Cantavia Player Setup");
  RECT client{};
  GetClientRect(form.Handle(), &client);
  EXPECT_EQ(client.right, 503);
  EXPECT_EQ(client.bottom, 297);
  LONG style = GetWindowLongA(form.Handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);

  struct Expected {
    TControl* control;
    TBounds bounds;  // width/height 0: sized to its content
    const char* caption;
  };
  const Expected table[] = {
      {form.Image2, {0, 0, 64, 64}, nullptr},
      {form.Image1, {72, 0, 247, 67}, nullptr},
      {form.Label23, {400, 8, 0, 0}, "PRO"},
      {form.Label2, {400, 48, 0, 0}, "version 1.2"},
      {form.Label22, {400, 64, 0, 0}, "Oct/12/2002"},
      {form.Button1, {336, 264, 75, 25}, "Next >>"},
      {form.Button2, {416, 264, 75, 25}, "Exit"},
      {form.Panel1, {8, 96, 481, 153}, nullptr},
      {form.Panel2, {8, 96, 489, 153}, nullptr},
      {form.Panel6, {0, 96, 489, 153}, nullptr},
      {form.Memo1, {0, 8, 481, 137}, nullptr},
      {form.WhatDo, {8, 8, 465, 105}, nullptr},
      {form.Memo2, {96, 16, 385, 137}, nullptr},
      {form.DPath, {136, 40, 289, 21}, nullptr},
      {form.dd, {168, 64, 313, 25}, ""},
      {form.PB, {88, 56, 377, 16}, nullptr},
      {form.L_I1, {208, 32, 0, 0}, "Coping files..."},
      {form.L_I2, {208, 88, 0, 0}, "PLEASE WAIT"},
      {form.Label15, {152, 48, 0, 0}, "THIS IS YOUR LAST CHANCE TO CANCEL,"},
      {form.Label16, {192, 64, 0, 0}, "Click Exit to Abort Uninstall."},
      {form.L_I3, {192, 56, 0, 0}, "Please wait."},
      {form.Label12, {168, 128, 0, 0}, "VAR OR does not use any resources from previous versions."},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.control->Name());
    TBounds b = e.control->Bounds();
    EXPECT_EQ(b.Left, e.bounds.Left);
    EXPECT_EQ(b.Top, e.bounds.Top);
    if (e.bounds.Width) {
      EXPECT_EQ(b.Width, e.bounds.Width);
    }
    if (e.bounds.Height) {
      EXPECT_EQ(b.Height, e.bounds.Height);
    }
    if (e.caption) {
      EXPECT_EQ(e.control->Caption(), e.caption);
    }
    // Every control fits inside its parent.
    if (TWinControl* parent = e.control->Parent()) {
      RECT area{};
      GetClientRect(parent->Handle(), &area);
      EXPECT_LE(b.Left + b.Width, area.right);
      EXPECT_LE(b.Top + b.Height, area.bottom);
    }
  }
  EXPECT_EQ(form.L_I1->Font().Style, fsBold);
  EXPECT_EQ(form.L_I1->Font().Height, -16);
  EXPECT_EQ(form.Label3->Font().Style, fsUnderline);
  EXPECT_EQ(form.Label23->Font().Height, -32);

  auto welcome = form.Memo1->Lines();
  ASSERT_EQ(welcome.size(), 4u);
  EXPECT_EQ(welcome[0], "");
  EXPECT_EQ(welcome[1], " Welcome to the Cantavia Player II setup program.");
  EXPECT_EQ(welcome[3], " Please follow the instructions in the next pages.");
  EXPECT_EQ(welcome[2].rfind(' ', 0), 0u);
  EXPECT_NE(form.Memo2->Caption().find("Cantavia Player II PRO"), std::string::npos);
  EXPECT_EQ(form.DPath->Path(), "C:\\Program Files\\Cantavia Player II");
  EXPECT_EQ(form.WhatDo->ItemIndex(), 0);
  EXPECT_EQ(form.PB->Max(), 100);
  EXPECT_EQ(VisiblePage(form), 1);
}

TEST_F(StartUpAndPages, NextWalksTheInstallPathAndShowsTheDestinationUnchanged) {
  BoxRecorder recorder;
  TForm1 form;
  form.DoCreate();
  recorder.boxes.clear();

  const std::string destination = "D:\\Some Folder\\";  // shown as it stands, backslash and all
  struct Click {
    int page, step;
    const char* windowCaption;
    const char* button1;
  };
  const Click walk[] = {
      {2, 2, "Cantavia Player Setup", "Next >>"},
      {3, 3, "Installing Cantavia Player II", "Next >>"},
      {4, 4, "Installing Cantavia Player II", "Next >>"},
      {5, 5, "Installing Cantavia Player II", "Install"},
  };
  for (const Click& c : walk) {
    if (c.page == 5) form.DPath->SetPath(destination);
    form.Button1->Click();
    SCOPED_TRACE(c.page);
    EXPECT_EQ(VisiblePage(form), c.page);
    EXPECT_EQ(form.Step, c.step);
    EXPECT_EQ(form.Caption(), c.windowCaption);
    EXPECT_EQ(form.Button1->Caption(), c.button1);
    EXPECT_TRUE(form.Button2->Enabled());
  }
  EXPECT_EQ(form.dd->Caption(), destination);
  EXPECT_TRUE(recorder.boxes.empty());

  // "Install": the copying page, "Next >>" gone and "Exit" disabled while the
  // procedure runs. Without a scratch folder it stops at once and gives
  // "Exit" back.
  const ScratchFolder blocker;
  WriteFile(blocker / "file", "x");
  form.TempDir = blocker / "file\\cvpinst\\";
  bool exitDisabledDuringProcedure = false;
  recorder.onBox = [&](const DialogRequest&) {
    exitDisabledDuringProcedure =
        !form.Button2->Enabled() && !form.Button1->Visible() && form.Panel6->Visible();
  };
  form.Button1->Click();
  EXPECT_EQ(form.Step, 6);
  EXPECT_EQ(VisiblePage(form), 6);
  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_EQ(recorder.boxes[0].text, "Can't create temp directory!");
  EXPECT_TRUE(exitDisabledDuringProcedure);
  EXPECT_TRUE(form.Button2->Enabled());
  EXPECT_EQ(form.Caption(), "Installing Cantavia Player II");
  // Nothing starts the procedure again.
  form.Button1->Click();
  EXPECT_EQ(recorder.boxes.size(), 1u);
}

TEST_F(StartUpAndPages, UninstallIsRefusedWithoutSettingsFileThenInstallStillProceeds) {
  ASSERT_FALSE(package::FileExists(ProgramFolder() + "vur2.ini"));
  BoxRecorder recorder;
  TForm1 form;
  ChooseUninstallFromWelcome(form, recorder);

  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_EQ(recorder.boxes[0].text, "Please install first.");
  EXPECT_EQ(recorder.boxes[0].icon, DialogIcon::Information);
  EXPECT_EQ(form.Step, 2);
  EXPECT_EQ(VisiblePage(form), 2);
  EXPECT_EQ(form.Caption(), "Cantavia Player Setup");

  form.WhatDo->SetItemIndex(0);
  form.Button1->Click();
  EXPECT_EQ(form.Step, 3);
  EXPECT_EQ(VisiblePage(form), 3);
}

TEST_F(StartUpAndPages, UninstallIsOfferedBesideASettingsFileAndExitThereRemovesNothing) {
  BesideProgram settings("vur2.ini");
  WriteFile(settings.path, "[Options]\r\nInstall=C:\\nowhere\\\r\n");
  BoxRecorder recorder;
  TForm1 form;
  ChooseUninstallFromWelcome(form, recorder);

  EXPECT_TRUE(recorder.boxes.empty());
  EXPECT_EQ(form.Step, 7);
  EXPECT_EQ(VisiblePage(form), 7);
  EXPECT_EQ(form.Caption(), "Uninstalling Cantavia Player II");
  EXPECT_EQ(form.Button1->Caption(), "Uninstall");

  form.Button2->Click();
  EXPECT_TRUE(Application().Terminated());
  EXPECT_TRUE(package::FileExists(settings.path));
  EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(StartUpAndPages, ClosingLeavesWhatTheTemporaryFolderHeldAlone) {
  // A folder of the old scratch folder's name, made by someone else before
  // the program started, with hidden and read-only files: closing the
  // wizard is no reason to touch it.
  BoxRecorder recorder;
  TForm1 form;
  form.DoCreate();
  recorder.boxes.clear();
  const ScratchFolder temporary;
  form.TempDir = temporary.Path() + "\\";
  const std::string old = form.TempDir + "cvpinst\\";
  CreateDirectoryA(old.c_str(), nullptr);
  WriteFile(old + "plain.cry", "1");
  WriteFile(old + "readonly.cry", "2");
  SetFileAttributesA((old + "readonly.cry").c_str(), FILE_ATTRIBUTE_READONLY);
  WriteFile(old + "hidden.cry", "3");
  SetFileAttributesA((old + "hidden.cry").c_str(), FILE_ATTRIBUTE_HIDDEN);

  form.Close();

  for (const char* name : {"plain.cry", "readonly.cry", "hidden.cry"})
    EXPECT_TRUE(package::FileExists(old + name)) << name;
  EXPECT_TRUE(recorder.boxes.empty());
}

// Scratch folders of install runs in a temporary folder ("cvpinst-...").
int ScratchFoldersIn(const std::string& temporaryFolder) {
  int count = 0;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((temporaryFolder + "cvpinst-*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do ++count;
  while (FindNextFileA(find, &data));
  FindClose(find);
  return count;
}

TEST_F(StartUpAndPages, AClosingRequestDuringTheInstallWaitsForItsEnd) {
  // A package that lists no entry ends the install with "INTERNAL ERROR E03".
  // While that box is up, the user asks to close the window: the scratch
  // folder must survive until the procedure has ended, then the close runs.
  BoxRecorder recorder;
  TForm1 form;
  form.DoCreate();
  const ScratchFolder scratch;
  const std::string folder = scratch.Path() + "\\";
  form.TempDir = folder;
  form.DPath->SetPath(folder + "dest");
  const std::string empty = folder + "empty.ilb";
  WriteFile(empty, "");
  form.Zip.SetZipFileName(empty);
  recorder.boxes.clear();

  bool scratchAliveAfterCloseRequest = false;
  recorder.onBox = [&](const DialogRequest& box) {
    if (box.text != "INTERNAL ERROR E03") return;
    SendMessageA(form.Handle(), WM_CLOSE, 0, 0);
    scratchAliveAfterCloseRequest = ScratchFoldersIn(folder) == 1 && !Application().Terminated();
  };
  for (int i = 0; i < 5; ++i) form.Button1->Click();

  EXPECT_TRUE(scratchAliveAfterCloseRequest);
  EXPECT_TRUE(Application().Terminated());
  EXPECT_EQ(ScratchFoldersIn(folder), 0);
  bool sawE03 = false;
  for (auto& b : recorder.boxes) sawE03 |= b.text == "INTERNAL ERROR E03";
  EXPECT_TRUE(sawE03);
}

// --- Splash ---------------------------------------------------------------------

namespace {

void ClickPicture(HWND picture, UINT down, UINT up) {
  PostMessageA(picture, down, 0, MAKELPARAM(10, 10));
  PostMessageA(picture, up, 0, MAKELPARAM(10, 10));
}

}  // namespace

TEST_F(StartUpAndPages, SplashShowsAloneFirstAndALeftClickClosesIt) {
  BoxRecorder recorder;
  TForm1 form;
  TSplash splash;
  Splash = &splash;

  EXPECT_EQ(splash.TS->Interval(), 5000u);
  EXPECT_FALSE(splash.TS->Enabled());
  Later later;
  bool wizardHiddenMeanwhile = false, timerRunningMeanwhile = false, splashVisibleMeanwhile = false;
  later.Post([&] {
    wizardHiddenMeanwhile = !form.Visible();
    timerRunningMeanwhile = splash.TS->Enabled();
    splashVisibleMeanwhile = splash.Visible();
    ClickPicture(splash.Image1->Handle(), WM_LBUTTONDOWN, WM_LBUTTONUP);
  });
  form.ShowForm();  // raises FormShow, which shows the splash modally

  EXPECT_TRUE(wizardHiddenMeanwhile);
  EXPECT_TRUE(splashVisibleMeanwhile);
  EXPECT_TRUE(timerRunningMeanwhile);
  EXPECT_FALSE(splash.Visible());
  EXPECT_FALSE(splash.TS->Enabled());
  EXPECT_TRUE(form.Visible());
  // Centred on the desktop, and without border or title bar.
  RECT r{}, work{};
  GetWindowRect(splash.Handle(), &r);
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.bottom - r.top, 200);
  EXPECT_NEAR((r.left + r.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_FALSE(GetWindowLongA(splash.Handle(), GWL_STYLE) & WS_CAPTION);
  Splash = nullptr;
}

// A click is a press and a release: holding the left button down on the
// picture leaves the splash open, and the release closes it.
TEST_F(StartUpAndPages, SplashStaysWhileTheLeftButtonIsHeldAndClosesOnItsRelease) {
  BoxRecorder recorder;
  TSplash splash;
  Later later;
  bool openWhileHeld = false, timerRunningWhileHeld = false;
  // Posted before the check, so the modal loop handles the press first.
  PostMessageA(splash.Image1->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  later.Post([&] {
    openWhileHeld = splash.Visible();
    timerRunningWhileHeld = splash.TS->Enabled();
    PostMessageA(splash.Image1->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  });
  splash.ShowModal();
  EXPECT_TRUE(openWhileHeld);
  EXPECT_TRUE(timerRunningWhileHeld);
  EXPECT_FALSE(splash.Visible());
  EXPECT_FALSE(splash.TS->Enabled());
}

// Mouse input that is not a left click on the picture leaves the splash open;
// a key then closes it.
TEST_F(StartUpAndPages, SplashIgnoresWhatIsNoLeftClickAndClosesOnAKey) {
  const struct {
    const char* what;
    std::vector<UINT> messages;  // posted to the picture in this order
  } cases[] = {
      {"right click", {WM_RBUTTONDOWN, WM_RBUTTONUP}},
      {"left release without a press on the picture", {WM_LBUTTONUP}},
  };
  for (const auto& input : cases) {
    SCOPED_TRACE(input.what);
    BoxRecorder recorder;
    TSplash splash;
    Later later;
    bool openAfterInput = false;
    // Posted before the check, so the modal loop handles the input first.
    for (UINT message : input.messages) PostMessageA(splash.Image1->Handle(), message, 0, MAKELPARAM(10, 10));
    later.Post([&] {
      openAfterInput = splash.Visible();
      PostMessageA(splash.Handle(), WM_CHAR, 'x', 0);
    });
    splash.ShowModal();
    EXPECT_TRUE(openAfterInput);
    EXPECT_FALSE(splash.Visible());
    EXPECT_FALSE(splash.TS->Enabled());
  }
}

TEST_F(StartUpAndPages, SplashClosesWhenItsTimerFires) {
  BoxRecorder recorder;
  TSplash splash;
  Later later;
  // The timer's own message, as the message loop delivers it after 5 seconds.
  later.Post(
      [&] { PostMessageA(splash.Handle(), WM_TIMER, reinterpret_cast<UINT_PTR>(splash.TS.get()), 0); });
  splash.ShowModal();
  EXPECT_FALSE(splash.Visible());
  EXPECT_FALSE(splash.TS->Enabled());
}

TEST_F(StartUpAndPages, TheBrowseButtonOpensTheFolderDialogAndLeavesComAsItWas) {
  // Shortcuts are created later on this thread and start the component object
  // library themselves: the folder dialog must undo whatever start it made.
  BoxRecorder recorder;
  TForm1 form;
  const std::string before = form.DPath->Path();
  Later later;
  bool dialogSeen = false;
  later.Post([&] {
    // Runs inside the dialog's own message loop.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM seen) CALLBACK -> BOOL {
          char cls[32] = {};
          GetClassNameA(window, cls, sizeof(cls));
          if (std::string(cls) != "#32770") return TRUE;
          *reinterpret_cast<bool*>(seen) = true;
          PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&dialogSeen));
  });
  SendMessageA(form.DPath->ButtonHandle(), BM_CLICK, 0, 0);

  EXPECT_TRUE(dialogSeen);
  EXPECT_EQ(form.DPath->Path(), before);
  HRESULT result = CoInitialize(nullptr);
  EXPECT_EQ(result, S_OK) << "the library was left running on the thread";
  if (SUCCEEDED(result)) CoUninitialize();
}
