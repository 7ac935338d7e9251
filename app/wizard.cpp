// Navigation between the wizard's pages with "Next >>" and "Exit".
#include "app/form1.h"
#include "classlib/application.h"
#include "classlib/dialogs.h"
#include "install/product_layout.h"
#include "package/file_ops.h"
#include "platform/files.h"

namespace {

// The page that shows, or null while none does.
TPanel* ShownPage(const TForm1& form) {
  for (TPanel* page : {form.Panel1, form.Panel2, form.Panel3, form.Panel4, form.Panel5, form.Panel6,
                       form.Panel7, form.Panel8})
    if (page->Visible()) return page;
  return nullptr;
}

}  // namespace

void TForm1::Button1Click() {
  switch (Step) {
    case 1:
      Panel1->Hide();
      Panel2->Show();
      Step = 2;
      break;
    case 2:
      Panel2->Hide();
      if (WhatDo->ItemIndex() == 0) {
        SetCaption(kInstallingCaption);
        Panel3->Show();
        Step = 3;
      } else if (package::FileExists(SetupDir + std::string(product::kSettingsFile))) {
        // Only an installed copy, which has the settings file beside it,
        // can uninstall.
        SetCaption(kUninstallingCaption);
        Panel7->Show();
        Button1->SetCaption("Uninstall");
        // The last chance to cancel: Enter presses "Exit", not "Uninstall".
        Button2->SetDefault(true);
        Step = 7;
      } else {
        Panel2->Show();
        MessageDlg("Please install first.", mtInformation, mbOK, 0);
      }
      break;
    case 3:
      Panel3->Hide();
      Panel4->Show();
      Step = 4;
      break;
    case 4:
      Button1->SetCaption("Install");
      dd->SetCaption(DPath->Path());
      Panel4->Hide();
      Panel5->Show();
      Step = 5;
      break;
    case 5:
      Button1->Hide();
      Button2->SetEnabled(false);
      Panel6->Show();
      Panel5->Hide();
      Repaint();
      Step = 6;
      RunProcedure(&TForm1::InstallProgram);
      break;
    case 7:
      Button1->Hide();
      Button2->SetEnabled(false);
      Panel8->Show();
      Panel7->Hide();
      Repaint();
      RunProcedure(&TForm1::UninstallProgram);
      break;
    default:
      break;
  }
  // The page now shown takes the focus at its first control, as a page does
  // that appears; after a procedure that failed that is "Exit". The
  // uninstall confirmation page gives it to "Exit". A window that a
  // procedure closed takes nothing.
  if (Step == 7 && Panel7->Visible())
    FocusWindow(Button2->Handle());
  else if (TPanel* page = ShownPage(*this))
    page->SelectFirst();
}

void TForm1::Button2Click() { Close(); }
