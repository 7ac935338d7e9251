// Start-up and close of the wizard window: the working folders of the run,
// the check for the install package, and a close that waits for a running
// procedure.
#include "app/form1.h"

#include <shlobj.h>

#include "app/splash.h"
#include "classlib/application.h"
#include "classlib/dialogs.h"
#include "install/product_layout.h"
#include "package/file_ops.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "resources/resource_ids.h"

TSplash* Splash = nullptr;

namespace {

// A folder that Windows reports through a "fill this buffer" call, whatever
// its length; empty when the call fails.
template <typename Query>
std::string SystemFolder(Query query) {
  return package::FilledText([&](char* buffer, unsigned long size) { return query(buffer, size); });
}

}  // namespace

TForm1::TForm1()
    : TForm("Form1", {.Caption = kCaption,
                      .ClientWidth = 503,
                      .ClientHeight = 297,
                      .BorderStyle = bsSingle,
                      .IconResource = IDI_MAIN}) {
  LoadDescription();
  Zip.SetReport(&zipReport_);
  Zip.EngineFileName = product::kUnzipEngine;
  Step = 1;
  for (TPanel* page : {Panel2, Panel3, Panel4, Panel5, Panel6, Panel7, Panel8}) page->Hide();
  Panel1->Show();
}

void TForm1::FormCreate() {
  StartAborted = false;
  // Without a temporary path there is no scratch folder: the install then
  // refuses to start.
  TempDir = SystemFolder([](char* b, UINT n) { return GetTempPathA(n, b); });
  GroupDir = GetSpecialFolder(CSIDL_PROGRAMS) + "\\" + std::string(product::kProgramGroup) + "\\";
  SystemDir = SystemFolder([](char* b, UINT n) { return GetSystemDirectoryA(b, n); }) + "\\";
  WindowsDir = SystemFolder([](char* b, UINT n) { return GetWindowsDirectoryA(b, n); }) + "\\";
  SetupDir = ProgramFolder();
  SetupProgram = ProgramPath();

  const std::string package = SetupDir + std::string(product::kInstallPackage);
  if (!package::FileExists(package)) {
    MessageDlg("INTERNAL ERROR E00", mtInformation, mbOK, 0);
    StartAborted = true;
    return;
  }
  // A second setup program is told so once, before its splash, and ends;
  // the first one goes on as it was.
  lock_.emplace();
  if (!lock_->Held()) {
    lock_.reset();
    MessageDlg(kAnotherSetupRunning, mtError, mbOK, 0);
    StartAborted = true;
    return;
  }
  Zip.SetZipFileName(package);
}

std::string TForm1::GetSpecialFolder(int csidl) {
  // The shell's allocator is the task allocator, which frees the list.
  win::ComPtr<IMalloc> allocator;
  if (FAILED(SHGetMalloc(allocator.put()))) return {};
  LPITEMIDLIST received = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &received))) return {};
  const win::ItemIdList list(received);
  char path[MAX_PATH] = {};
  return SHGetPathFromIDListA(list.get(), path) ? std::string(path) : std::string();
}

void TForm1::ZipReport::ComponentFailure(const std::string& text) {
  try {
    ShowMessage(text);
  } catch (...) {
    // A box that cannot be shown leaves the zero count as the only sign.
  }
}

void TForm1::ZipReport::KeepResponsive() {
  try {
    Application().ProcessMessagesWhenDue();
  } catch (...) {
    Application().HandleException(std::current_exception());
  }
}

void TForm1::FormShow() {
  // The splash comes first, alone: the wizard becomes visible once it closes.
  if (Splash) Splash->ShowModal();
}

void TForm1::FormCloseQuery(bool& canClose) {
  // A close asked for while a procedure runs waits for the procedure to end:
  // the procedure finishes or takes back its work first.
  if (procedureRunning_) {
    closeDeferred_ = true;
    canClose = false;
  }
}

void TForm1::FormClose(TCloseAction& /*action*/) {
  // The scratch folder of an install is its own: the install removes it,
  // with what it extracted there, when it ends. Nothing else in the
  // temporary folder is this program's.
}

void TForm1::RunProcedure(void (TForm1::*procedure)()) {
  procedureRunning_ = true;
  closeDeferred_ = false;
  try {
    (this->*procedure)();
  } catch (...) {
    Application().HandleException(std::current_exception());
  }
  procedureRunning_ = false;
  if (closeDeferred_) Close();
}
