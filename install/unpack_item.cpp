// One payload item: read from the install package, deciphered as it is read
// into a temporary file in the destination folder that becomes its target
// file, and checked against its digest.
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
  const std::string temporaryFile = DestinationFolder() + "\\xxx.tmp";
  // The journal learns of the temporary file and of the target file even when
  // deciphering ends in an error, so that the failure sweep finds them.
  RecordPlacedFile(PlacedFiles, DestinationFolder(), temporaryFile);
  std::string targetFile;
  bool extracted = false;
  bool passed = false;
  {
    win::ScopeExit recordTarget([&] { RecordPlacedFile(PlacedFiles, DestinationFolder(), targetFile); });
    // The window keeps answering while a large item is deciphered.
    package::SetWorkPulse([] { Application().ProcessMessagesWhenDue(); });
    win::ScopeExit stopPulse([] { package::SetWorkPulse({}); });
    // The entry is deciphered as the archive component reads it, in one pass:
    // nothing of it is written outside the temporary file.
    package::ItemInstall install(temporaryFile);
    Zip.ExtractStream(entryName, [&](const void* data, std::size_t size) { install.Put(data, size); });
    extracted = Zip.ExtractedCount() != 0;
    if (extracted) passed = install.Finish(&targetFile);
  }
  if (!extracted) {
    MessageDlg("INTERNAL ERROR E01", mtError, mbOK, 0);
    return false;
  }
  if (passed) return true;
  const std::string message = DecipherText(hidden_texts::kItemFailureMessage);
  MessageDlg(message, mtError, mbOK, 0);
  return false;
}
