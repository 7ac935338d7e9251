// The wizard window as it is laid out: every control with its place, font and
// text. Places are in pixels (left, top, width, height); controls on a page
// are placed relative to the page. Every page is created visible; the
// constructor then leaves the welcome page alone.
#include "app/form1.h"
#include "classlib/resource_text.h"
#include "install/product_layout.h"
#include "resources/resource_ids.h"

// The wizard shows kCaption from the start. On leaving the action page it switches to the
// installing caption when WhatDo's first item is chosen, and to the uninstalling one otherwise.
const char TForm1::kCaption[] = "Cantavia Player Setup";
const char TForm1::kInstallingCaption[] = "Installing Cantavia Player II";
const char TForm1::kUninstallingCaption[] = "Uninstalling Cantavia Player II";

namespace {

// Every font of the window is built here, differing only in style and height. Page titles use the
// default height -11; the larger headings pass -13, -16 or -32.
TFont Styled(unsigned style, int height = -11) {
  TFont font;
  font.Style = style;
  font.Height = height;
  return font;
}

}  // namespace

// The constructor calls this first, then hides Panel2 to Panel8 and shows Panel1. Every pointer
// set here must therefore be set before that; the wizard and the procedures use the same pointers
// later.
void TForm1::LoadDescription() {
  // Header: pictures, product name and version, and the line below them.
  Image2 = Add<TImage>("Image2", TBounds{0, 0, 64, 64}, IDB_SMALL);
  // Placed at x 72, which is the 64 pixels of Image2 plus an 8-pixel gap.
  Image1 = Add<TImage>("Image1", TBounds{72, 0, 247, 67}, IDB_BANNER);
  Label23 = Add<TLabel>("Label23", 400, 8, "PRO");
  Label23->SetFont(Styled(fsBold, -32));
  Label2 = Add<TLabel>("Label2", 400, 48, "version " + std::string(product::kVersion));
  Label2->SetFont(Styled(fsBold, -13));
  Label22 = Add<TLabel>("Label22", 400, 64, "Oct/12/2002");
  Label22->SetFont(Styled(fsBold, -13));
  // Bevel1 at y 80 lies below the 67-pixel banner. The pages start at y 96 and, being 153 tall,
  // end at 249, so Bevel2 at 248 parts them from the buttons at 264.
  Bevel1 = Add<TBevel>("Bevel1", TBounds{8, 80, 481, 9});
  Bevel2 = Add<TBevel>("Bevel2", TBounds{0, 248, 497, 9});

  // Pages and buttons, in the window's tab order.
  Panel1 = Add<TPanel>("Panel1", TBounds{8, 96, 481, 153});
  // Button1 at 336 is 75 wide and Button2 starts 5 pixels later at 416. Button2 ends at 491,
  // inside the 503-pixel client width.
  Button1 = Add<TButton>("Button1", TBounds{336, 264, 75, 25}, "Next >>");
  Button1->OnClick = [this] { Button1Click(); };
  // Enter anywhere on a page moves the wizard on.
  Button1->SetDefault(true);
  Button2 = Add<TButton>("Button2", TBounds{416, 264, 75, 25}, "Exit");
  Button2->OnClick = [this] { Button2Click(); };
  Panel2 = Add<TPanel>("Panel2", TBounds{8, 96, 489, 153});
  Panel3 = Add<TPanel>("Panel3", TBounds{8, 96, 481, 153});
  Panel4 = Add<TPanel>("Panel4", TBounds{8, 96, 481, 153});
  Panel5 = Add<TPanel>("Panel5", TBounds{8, 96, 481, 153});
  Panel6 = Add<TPanel>("Panel6", TBounds{0, 96, 489, 153});
  Panel7 = Add<TPanel>("Panel7", TBounds{8, 96, 481, 153});
  Panel8 = Add<TPanel>("Panel8", TBounds{8, 96, 481, 153});

  // Welcome page.
  TMemoStyle welcomeStyle;
  // The welcome text stays out of the tab order, and its background follows the system's menu
  // colour instead of a fixed one.
  welcomeStyle.TabStop = false;
  welcomeStyle.BackgroundSysColor = COLOR_MENU;
  Memo1 = Panel1->Add<TMemo>("Memo1", TBounds{0, 8, 481, 137}, welcomeStyle);
  // The empty first line leaves a blank line at the top, and the leading space indents each line
  // from the memo's edge.
  Memo1->SetLines({
      "",
      " Welcome to the Cantavia Player II setup program.",
      " This program installs Cantavia Player II PRO, and uninstalls it again.",
      " Please follow the instructions in the next pages.",
  });

  // Action page.
  WhatDo = Panel2->Add<TRadioGroup>("WhatDo", TBounds{8, 8, 465, 105}, " Action ",
                                    std::vector<std::string>{"Install", "Uninstall"});
  // Item 0 is preselected. Button1Click takes index 0 as install and any other index as uninstall,
  // which then needs the settings file beside the setup program.
  WhatDo->SetItemIndex(0);

  // Licence page.
  Label3 = Panel3->Add<TLabel>("Label3", 0, 0, "Install program...");
  Label3->SetFont(Styled(fsUnderline));
  Label4 = Panel3->Add<TLabel>("Label4", 96, 0, "Licence agreement");
  TMemoStyle licenceStyle;
  licenceStyle.VerticalScrollBar = true;
  // Starts at x 96 with width 385, so it ends at 481, the page's width. From y 16 with height 137
  // it also ends at the page's bottom, 153.
  Memo2 = Panel3->Add<TMemo>("Memo2", TBounds{96, 16, 385, 137}, licenceStyle);
  Memo2->SetCaption(LoadTextResource(IDR_LICENCE));

  // Destination page.
  Label5 = Panel4->Add<TLabel>("Label5", 0, 0, "Install program...");
  Label5->SetFont(Styled(fsUnderline));
  Label6 = Panel4->Add<TLabel>("Label6", 136, 24, "Destination directory:");
  // Preset to the product's default folder. Leaving this page copies DPath's path into dd, and
  // DestinationFolder reads it for the install.
  DPath = Panel4->Add<TBrowseEdit>("DPath", TBounds{136, 40, 289, 21}, product::kDefaultInstallFolder);

  // Ready page.
  Label7 = Panel5->Add<TLabel>("Label7", 8, 0, "Install program...");
  Label7->SetFont(Styled(fsUnderline));
  Label8 = Panel5->Add<TLabel>("Label8", 168, 32, "Setup is ready for installation.");
  Label9 = Panel5->Add<TLabel>("Label9", 168, 48, "Destination directory is:");
  // Starts empty; Button1Click fills it with the destination when the wizard moves from the
  // destination page to this one.
  dd = Panel5->Add<TLabel>("dd", 168, 64, "", false, 313, 25);
  dd->SetFont(Styled(fsBold));
  Label10 = Panel5->Add<TLabel>("Label10", 168, 96, "If you already have a previous version,");
  Label11 = Panel5->Add<TLabel>("Label11", 168, 112, "you may choose whether or not to uninstall it.");
  Label12 =
      Panel5->Add<TLabel>("Label12", 168, 128, "VAR OR does not use any resources from previous versions.");

  // Copying page.
  Label13 = Panel6->Add<TLabel>("Label13", 8, 0, "Install program...");
  Label13->SetFont(Styled(fsUnderline));
  // WizardReport::FailureEnding hides this and L_I2 after an install that did not complete. A
  // completed install instead blanks this one and puts its closing words on L_I2.
  L_I1 = Panel6->Add<TLabel>("L_I1", 208, 32, "Coping files...");
  L_I1->SetFont(Styled(fsBold, -16));
  // WizardReport::StartProgress sets the bar's range to the procedure's step count and shows it,
  // and each step moves it by one.
  PB = Panel6->Add<TProgressBar>("PB", TBounds{88, 56, 377, 16});
  L_I2 = Panel6->Add<TLabel>("L_I2", 208, 88, "PLEASE WAIT");
  L_I2->SetFont(Styled(fsBold, -16));

  // Uninstall confirmation page.
  Label14 = Panel7->Add<TLabel>("Label14", 8, 0, "Uninstall program...");
  Label14->SetFont(Styled(fsUnderline));
  // Button1Click makes "Exit" the default button on this page, so Enter cancels rather than
  // uninstalls.
  Label15 = Panel7->Add<TLabel>("Label15", 152, 48, "THIS IS YOUR LAST CHANCE TO CANCEL,");
  Label15->SetFont(Styled(fsBold, -13));
  Label16 = Panel7->Add<TLabel>("Label16", 192, 64, "Click Exit to Abort Uninstall.");
  Label16->SetFont(Styled(fsBold, -13));

  // Uninstall progress page.
  Label17 = Panel8->Add<TLabel>("Label17", 8, 0, "Uninstall program...");
  Label17->SetFont(Styled(fsUnderline));
  // A failed uninstall replaces this text with "Uninstall error." and enables "Exit".
  L_I3 = Panel8->Add<TLabel>("L_I3", 192, 56, "Please wait.");
  L_I3->SetFont(Styled(fsBold, -16));
}
