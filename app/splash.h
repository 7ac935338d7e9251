#pragma once
// The borderless picture shown alone at start, before the wizard.
#include <memory>

#include "classlib/controls.h"
#include "classlib/forms.h"

class TSplash : public TForm {
 public:
  TSplash();

  TImage* Image1 = nullptr;
  std::unique_ptr<TTimer> TS;  // closes the splash after 5 seconds

 protected:
  void FormShow() override;
  void FormClose(TCloseAction& action) override;
  void FormClick() override;
  void FormKeyPress(char& key) override;
  void FormMouseUp(TMouseButton button, int x, int y) override;
};
