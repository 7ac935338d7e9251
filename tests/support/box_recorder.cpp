/*
 * Lets expectations compare and print dialog requests, and makes the recorder the dialog handler
 * for as long as it lives; the destructor puts back the handler that construction displaced.
 */
#include "support/box_recorder.h"

bool operator==(const DialogRequest& a, const DialogRequest& b) {
  return a.caption == b.caption && a.text == b.text && a.icon == b.icon && a.buttons == b.buttons;
}

void PrintTo(const DialogRequest& box, std::ostream* out) {
  const char* icon = "no icon";
  switch (box.icon) {
    case DialogIcon::None:
      break;
    case DialogIcon::Information:
      icon = "information";
      break;
    case DialogIcon::Error:
      icon = "error";
      break;
    case DialogIcon::Warning:
      icon = "warning";
      break;
    case DialogIcon::Question:
      icon = "question";
      break;
  }
  *out << "[" << box.caption << " | " << icon << (box.buttons == DialogButtons::YesNo ? " | yes/no" : "")
       << "] \"" << box.text << "\"";
}

namespace test_support {

BoxRecorder::BoxRecorder()
    : previous_(SetDialogHandler([this](const DialogRequest& request) {
        // The box is recorded before onBox runs, so onBox already finds it at the end of boxes; a
        // YesNo box gets questionAnswer, and every other box gets answer.
        boxes.push_back(request);
        if (onBox) onBox(request);
        return request.buttons == DialogButtons::YesNo ? questionAnswer : answer;
      })) {}

BoxRecorder::~BoxRecorder() { SetDialogHandler(previous_); }

}  // namespace test_support
