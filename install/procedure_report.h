#pragma once
// How the install and uninstall procedures talk to the user. They hold no
// control and show no box themselves: they report their progress and the
// boxes to show through a ProcedureReport, which the wizard implements with
// its progress bar and message boxes, and they end with an Ending, the kind
// of end it was with the boxes that the window shows for it.
#include <exception>
#include <string>
#include <vector>

// A message box as the user sees it.
struct Notice {
  enum class Kind {
    kError,        // an error box
    kInformation,  // an information box
    kPlain,        // a plain box without an icon
  };
  std::string text;
  Kind kind = Kind::kError;
};

enum class EndingKind {
  kCompleted,  // the work is done
  kStopped,    // an early exit, told already; nothing of the run stays
  kFailed,     // the failure ending: the run is undone
  kDeclined,   // the user chose to keep what the run would replace: nothing was changed
};

struct Ending {
  EndingKind kind = EndingKind::kStopped;
  // Shown by the window, in order, once the procedure has returned.
  std::vector<Notice> notices;
};

class ProcedureReport {
 public:
  virtual ~ProcedureReport() = default;
  // The steps of a run's progress: `count` in all, none done yet.
  virtual void StartProgress(int count) = 0;
  // One more step done.
  virtual void StepProgress() = 0;
  virtual void HideProgress() = 0;
  // A box the run waits for before it goes on.
  virtual void Tell(const Notice& notice) = 0;
  // A question with "Yes" and "No" that the run waits for; true for "Yes".
  virtual bool Ask(const std::string& question) = 0;
  // The window takes its failure ending; called before the run is undone.
  virtual void FailureEnding() = 0;
  // Lets the window answer during a long step; cheap when called often.
  virtual void KeepResponsive() = 0;
  // An error the run did not expect ended it; shown as such errors are.
  virtual void Unexpected(std::exception_ptr error) = 0;
};
