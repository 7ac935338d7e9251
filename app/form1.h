#pragma once
// The wizard window: pages, buttons, the working folders of the run, and the
// operations that install and uninstall the product.
#include <optional>
#include <string>

#include "archive/zip_builder.h"
#include "classlib/controls.h"
#include "classlib/forms.h"
#include "install/setup_lock.h"

class TForm1 : public TForm {
 public:
  // The window's captions, as its description gives them (app/forms): at
  // start, and from the action page on.
  static const char kCaption[];
  static const char kInstallingCaption[];
  static const char kUninstallingCaption[];

  TForm1();

  // --- Controls, as the window description lays them out ---------------------
  // Header and footer.
  TImage* Image2 = nullptr;
  TImage* Image1 = nullptr;
  TLabel* Label23 = nullptr;
  TLabel* Label2 = nullptr;
  TLabel* Label22 = nullptr;
  TBevel* Bevel1 = nullptr;
  TBevel* Bevel2 = nullptr;
  TButton* Button1 = nullptr;
  TButton* Button2 = nullptr;
  // Pages: welcome, action, licence, destination, ready, copying, uninstall
  // confirmation, uninstall progress.
  TPanel* Panel1 = nullptr;
  TPanel* Panel2 = nullptr;
  TPanel* Panel3 = nullptr;
  TPanel* Panel4 = nullptr;
  TPanel* Panel5 = nullptr;
  TPanel* Panel6 = nullptr;
  TPanel* Panel7 = nullptr;
  TPanel* Panel8 = nullptr;
  TMemo* Memo1 = nullptr;
  TRadioGroup* WhatDo = nullptr;
  TLabel* Label3 = nullptr;
  TLabel* Label4 = nullptr;
  TMemo* Memo2 = nullptr;
  TLabel* Label5 = nullptr;
  TLabel* Label6 = nullptr;
  TBrowseEdit* DPath = nullptr;
  TLabel* Label7 = nullptr;
  TLabel* Label8 = nullptr;
  TLabel* Label9 = nullptr;
  TLabel* dd = nullptr;
  TLabel* Label10 = nullptr;
  TLabel* Label11 = nullptr;
  TLabel* Label12 = nullptr;
  TLabel* Label13 = nullptr;
  TLabel* L_I1 = nullptr;
  TProgressBar* PB = nullptr;
  TLabel* L_I2 = nullptr;
  TLabel* Label14 = nullptr;
  TLabel* Label15 = nullptr;
  TLabel* Label16 = nullptr;
  TLabel* Label17 = nullptr;
  TLabel* L_I3 = nullptr;
  // The archive component, pointed at the install package at start.
  TZipBuilder Zip;

  // --- State of the run ---------------------------------------------------------
  int Step = 0;              // number of the page now shown, 1 to 7
  std::string TempDir;       // the system's temporary folder; each install makes its own scratch folder there
  std::string GroupDir;      // program group in the Start menu's Programs folder, with a trailing backslash
  std::string SystemDir;     // Windows system folder with a trailing backslash
  std::string WindowsDir;    // Windows folder with a trailing backslash
  std::string SetupDir;      // folder of the running program with a trailing backslash
  std::string SetupProgram;  // the running program's own file, whatever it is named; "": SetupDir + setup.exe
  bool StartAborted = false;  // the install package was missing at start, or another setup runs

  // --- Start-up and folders -----------------------------------------------------
  // Path of a shell special folder without a trailing backslash, or "".
  std::string GetSpecialFolder(int csidl);

  // --- Navigation ---------------------------------------------------------------
  void Button1Click();
  void Button2Click();

  // --- Installation -------------------------------------------------------------
  // The procedures themselves live in install/ and uninstall/; the window
  // hands them its folders and controls and shows their endings.
  void InstallProgram();
  // One payload item into the destination folder, outside a whole install.
  bool UnpackItem(const std::string& item);
  void CreateShortcut(const std::string& file, const std::string& caption);
  void RegisterFilters(bool doRegister);
  void WriteSettings();

  // --- Uninstallation -----------------------------------------------------------
  void UninstallProgram();

  // Whether this window holds the machine's setup lock (taken at start-up):
  // the procedures it runs need not take it again.
  bool HoldsSetupLock() const { return lock_ && lock_->Held(); }

  // The destination folder as typed or chosen, without a trailing backslash.
  std::string DestinationFolder() const { return DPath->Path(); }

 protected:
  void FormCreate() override;
  void FormShow() override;
  void FormCloseQuery(bool& canClose) override;
  void FormClose(TCloseAction& action) override;

 private:
  // Builds every control from the window description (app/forms).
  void LoadDescription();
  // Runs one of the procedures; a close request that arrives meanwhile is
  // carried out once it has ended.
  void RunProcedure(void (TForm1::*procedure)());

  // The archive component's own failures as the window shows them, in a
  // plain box; its work lets the window answer.
  class ZipReport : public TZipReport {
   public:
    void ComponentFailure(const std::string& text) override;
    void KeepResponsive() override;
  };
  ZipReport zipReport_;
  // Held from start-up to the end: one setup program at a time on the machine.
  std::optional<SetupLock> lock_;
  bool procedureRunning_ = false;
  bool closeDeferred_ = false;
};

// The windows of the program, created by the entry point.
class TSplash;
extern TSplash* Splash;
