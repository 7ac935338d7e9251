#include "support/procedure_fixture.h"

#include <algorithm>

#include "archive/zip_builder.h"
#include "install/install_program.h"
#include "install/programs_entry.h"
#include "uninstall/uninstall_program.h"

namespace fixture {

namespace {

// A box as the window shows a notice (procedures.cpp).
Box BoxOf(const Notice& notice) {
  switch (notice.kind) {
    case Notice::Kind::kError:
      return ErrorBox(notice.text);
    case Notice::Kind::kInformation:
      return InformationBox(notice.text);
    case Notice::Kind::kPlain:
      break;
  }
  return PlainBox(notice.text);
}

}  // namespace

void ProcedureTest::WindowReport::Tell(const Notice& notice) {
  RecordingReport::Tell(notice);
  shown_.push_back(BoxOf(notice));
}

bool ProcedureTest::WindowReport::Ask(const std::string& question) {
  shown_.push_back(QuestionBox(question));
  return RecordingReport::Ask(question);
}

// The window shows an error it did not expect in the class library's
// exception box.
void ProcedureTest::WindowReport::Unexpected(std::exception_ptr error) {
  RecordingReport::Unexpected(error);
  const std::string prefix = "unexpected: ";
  const std::string& event = events.back();
  shown_.push_back(PlainBox(event.rfind(prefix, 0) == 0 ? event.substr(prefix.size()) : "Unknown error."));
}

void ProcedureTest::SetUp() {
  RemoveFilterClasses();
  RemoveProgramsEntry();
  ForgetLogVouching();
  for (const std::string& folder : {SystemDir, WindowsDir, TempDir}) MakeFolder(folder);
}

void ProcedureTest::TearDown() {
  // The procedures show no box themselves, nor does the archive component
  // they drive: the window shows what they report.
  EXPECT_EQ(recorder_.boxes, std::vector<Box>{});
  RemoveFilterClasses();
  RemoveProgramsEntry();
  ForgetLogVouching();
}

void ProcedureTest::StartRun() {
  boxes.clear();
  report.events.clear();
  report.steps = 0;
  report.count = 0;
  ending = {};
}

// The window shows the ending's boxes once the run has returned.
void ProcedureTest::EndRun(Ending runEnding) {
  ending = std::move(runEnding);
  for (const Notice& notice : ending.notices) boxes.push_back(BoxOf(notice));
}

void ProcedureTest::RunInstall() {
  StartRun();
  TZipBuilder zip(package_);
  Installation install({destination_, TempDir, GroupDir, SystemDir, SetupDir, WindowsDir}, zip, report);
  EndRun(install.Run());
}

void ProcedureTest::RunUninstall() {
  StartRun();
  Uninstallation uninstall({Destination() + "\\", GroupDir, SystemDir, WindowsDir}, report);
  EndRun(uninstall.Run());
}

template <typename Step>
bool ProcedureTest::OneStep(Step step) {
  StartRun();
  TZipBuilder zip(package_);
  Installation install({destination_, TempDir, GroupDir, SystemDir, SetupDir, WindowsDir}, zip, report);
  return step(install);
}

bool ProcedureTest::UnpackItem(const std::string& item) {
  return OneStep([&](Installation& install) { return install.UnpackOneItem(item); });
}

void ProcedureTest::CreateShortcut(const std::string& file, const std::string& caption) {
  OneStep([&](Installation& install) { return install.CreateOneShortcut(file, caption); });
}

void ProcedureTest::WriteSettings() {
  OneStep([](Installation& install) { return install.WriteOnlySettingsFile(); });
}

void ProcedureTest::ExpectStoppedOnCopyingPage() const {
  EXPECT_NE(ending.kind, EndingKind::kCompleted);
  // The bar's last change hid it.
  const auto bar = std::find_if(report.events.rbegin(), report.events.rend(), [](const std::string& event) {
    return event == "hide progress" || event.rfind("progress ", 0) == 0;
  });
  ASSERT_NE(bar, report.events.rend());
  EXPECT_EQ(*bar, "hide progress");
  const auto endings = std::count(report.events.begin(), report.events.end(), "failure ending");
  if (ending.kind == EndingKind::kFailed) {
    // Reported once, as the last thing before the undoing.
    EXPECT_EQ(endings, 1);
    EXPECT_EQ(report.events.back(), "failure ending");
  } else {
    EXPECT_EQ(ending.kind, EndingKind::kStopped);
    EXPECT_EQ(endings, 0);
  }
}

}  // namespace fixture
