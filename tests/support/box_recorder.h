#pragma once
// Message boxes in the tests. Every box the program shows goes through the
// class library's one seam (SetDialogHandler); the recorder takes it over
// for as long as it lives.
#include <windows.h>

#include <functional>
#include <ostream>
#include <vector>

#include "classlib/dialogs.h"

// Boxes compare by what they showed: caption, text, icon and buttons.
bool operator==(const DialogRequest& a, const DialogRequest& b);
// How a box appears in a failed expectation.
void PrintTo(const DialogRequest& box, std::ostream* out);

namespace test_support {

// Keeps what every box showed, in order, and answers each with `answer`
// (OK unless a test says otherwise), a question with `questionAnswer` (Yes
// unless a test says otherwise). `onBox`, when set, runs while the box
// is "open", that is inside the code that showed it, before it is answered.
class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  std::vector<DialogRequest> boxes;
  std::function<void(const DialogRequest&)> onBox;
  int answer = IDOK;
  int questionAnswer = IDYES;

 private:
  DialogHandler previous_;
};

}  // namespace test_support
