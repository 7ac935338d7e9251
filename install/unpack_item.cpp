// One payload item: extracted from the install package into the scratch
// folder, deciphered through a temporary file in the destination folder into
// its target file, and checked against its digest.
#include <hidden_texts.h>

#include "application.h"
#include "dialogs.h"
#include "form1.h"
#include "handles.h"
#include "hidden_text.h"
#include "install_journal.h"
#include "payload_item.h"

bool TForm1::UnpackItem(const std::string& item) {
  // The bar counts every item begun, also one that fails.
  PB->SetPosition(PB->Position() + 1);

  const std::string entryName = item + ".cry";
  Zip.FSpecArgs.clear();
  Zip.FSpecArgs.push_back(entryName);
  Zip.Extract();
  if (Zip.ExtractedCount() == 0) {
    MessageDlg("INTERNAL ERROR E01", mtError, mbOK, 0);
    return false;
  }

  const std::string extractedEntry = TempDir + entryName;
  const std::string temporaryFile = DestinationFolder() + "\\xxx.tmp";
  // The journal learns of the temporary file and of the target file even when
  // deciphering ends in an error, so that the failure sweep finds them.
  RecordPlacedFile(PlacedFiles, DestinationFolder(), temporaryFile);
  std::string targetFile;
  bool passed = false;
  {
    win::ScopeExit recordTarget([&] { RecordPlacedFile(PlacedFiles, DestinationFolder(), targetFile); });
    // The window keeps answering while a large item is deciphered.
    package::SetWorkPulse([] { Application().ProcessMessagesWhenDue(); });
    win::ScopeExit stopPulse([] { package::SetWorkPulse({}); });
    passed = DecipherItemFile(extractedEntry, temporaryFile, &targetFile);
  }
  if (passed) {
    DeleteFileA(extractedEntry.c_str());
    return true;
  }
  const std::string message = DecipherText(hidden_texts::kItemFailureMessage);
  MessageDlg(message, mtError, mbOK, 0);
  return false;
}
