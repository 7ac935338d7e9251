/*
 * Sets up and drives the wizard window for the install and uninstall tests by clicking Button1
 * ("Next >>") page by page and checking Step. SetUp clears filter classes and the programs entry
 * left by earlier runs, makes the test folders, then opens a window. OpenWizard points each folder
 * of the form into the test folder and stages the package.
 */
#include "support/wizard_fixture.h"

#include "classlib/application.h"
#include "install/programs_entry.h"

namespace fixture {

void WizardTest::SetUp() {
  Application().Initialize();
  Application().Title = "VUR2 Setup";
  RemoveFilterClasses();
  RemoveProgramsEntry();
  MakeFolder(root() + "system");
  MakeFolder(root() + "windows");
  MakeFolder(root() + "scratch");
  OpenWizard();
}

void WizardTest::OpenWizard() {
  // The old window is destroyed before the new one is built, so two windows never exist at once.
  form_.reset();
  form_ = std::make_unique<TForm1>();
  form_->TempDir = root() + "scratch\\";
  form_->GroupDir = root() + "group\\";
  form_->SystemDir = root() + "system\\";
  form_->WindowsDir = root() + "windows\\";
  form_->SetupDir = ProgramDir();
  form_->DPath->SetPath(Destination());
  UsePackage(StagedPackage());
}

void WizardTest::TearDown() {
  // The window goes first, then what the run registered.
  form_.reset();
  RemoveFilterClasses();
  RemoveProgramsEntry();
}

namespace {

// The choices of the action page ("What do you want to do?").
constexpr int kInstallAction = 0;
constexpr int kUninstallAction = 1;

}  // namespace

void WizardTest::ChooseAction(int action) {
  EXPECT_EQ(form_->Step, 1) << "a new window starts on the welcome page";
  form_->Button1->Click();  // the action page
  form_->WhatDo->SetItemIndex(action);
  form_->Button1->Click();
}

void WizardTest::RunInstall() {
  // The welcome click plus the action-page click, then two more here, reach Step 5.
  ChooseAction(kInstallAction);  // the licence page
  form_->Button1->Click();       // the destination page
  form_->Button1->Click();       // the ready page
  ASSERT_EQ(form_->Step, 5) << "the ready page with \"Install\"";
  form_->Button1->Click();
}

void WizardTest::ShowUninstallPage() {
  ChooseAction(kUninstallAction);
  EXPECT_EQ(form_->Step, 7) << "the uninstall page is offered beside a settings file";
}

void WizardTest::RunUninstall() {
  ASSERT_EQ(form_->Step, 7) << "the uninstall page with \"Uninstall\"";
  form_->Button1->Click();
}

void WizardTest::UsePackage(const std::string& path) { form_->Zip.SetZipFileName(path); }

}  // namespace fixture
