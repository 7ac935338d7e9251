#pragma once
// A procedure report that keeps what a procedure told, for the tests that
// run the install and uninstall procedures without a window.
#include <exception>
#include <string>
#include <vector>

#include "install/procedure_report.h"

namespace test_support {

class RecordingReport : public ProcedureReport {
 public:
  // What was reported, in order: "progress 16", "hide progress", "failure
  // ending", "error: <text>", "information: <text>", "plain: <text>",
  // "unexpected: <what>", "question: <text>". Steps and responsiveness are
  // counted instead.
  std::vector<std::string> events;
  // How a question is answered.
  bool answerYes = true;
  int steps = 0;
  int count = 0;  // the steps in all, as the last start of the progress gave them

  void StartProgress(int total) override {
    events.push_back("progress " + std::to_string(total));
    count = total;
    steps = 0;
  }
  void StepProgress() override { ++steps; }
  void HideProgress() override { events.push_back("hide progress"); }
  void Tell(const Notice& notice) override { events.push_back(Describe(notice)); }
  bool Ask(const std::string& question) override {
    events.push_back("question: " + question);
    return answerYes;
  }
  void FailureEnding() override { events.push_back("failure ending"); }
  void KeepResponsive() override {}
  void Unexpected(std::exception_ptr error) override {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      events.push_back(std::string("unexpected: ") + e.what());
    } catch (...) {
      events.push_back("unexpected");
    }
  }

  static std::string Describe(const Notice& notice) {
    switch (notice.kind) {
      case Notice::Kind::kError:
        return "error: " + notice.text;
      case Notice::Kind::kInformation:
        return "information: " + notice.text;
      case Notice::Kind::kPlain:
        break;
    }
    return "plain: " + notice.text;
  }
  static std::vector<std::string> Describe(const Ending& ending) {
    std::vector<std::string> notices;
    for (const Notice& notice : ending.notices) notices.push_back(Describe(notice));
    return notices;
  }
};

}  // namespace test_support
