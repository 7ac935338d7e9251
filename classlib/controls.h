#pragma once
// The standard controls of the class library: labels, buttons, memos,
// pictures, bevels, progress bars, radio groups, timers and the path edit.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "classlib/forms.h"

class TLabel : public TControl {
 public:
  // A label sized to its text unless `autoSize` is false.
  TLabel(TWinControl* parent, std::string name, int left, int top, const std::string& caption,
         bool autoSize = true, int width = 0, int height = 0);
  void SetCaption(const std::string& caption) override;
  void SetFont(const TFont& font) override;
  HBRUSH HandleColor(HDC dc) override;

 private:
  void AdjustSize();
  bool autoSize_;
};

class TButton : public TControl {
 public:
  TButton(TWinControl* parent, std::string name, const TBounds& bounds, const std::string& caption);
  std::function<void()> OnClick;
  void Click() {
    if (OnClick) OnClick();
  }
  void HandleCommand(WORD notification) override;
  // Whether this is its form's default button, which Enter presses (see
  // TForm::DefaultButton); making one the default takes it from another.
  bool Default();
  void SetDefault(bool isDefault);
};

struct TMemoStyle {
  bool ReadOnly = true;
  bool TabStop = true;
  bool VerticalScrollBar = false;
  int BackgroundSysColor = COLOR_WINDOW;
};

class TMemo : public TControl {
 public:
  TMemo(TWinControl* parent, std::string name, const TBounds& bounds, const TMemoStyle& style);
  ~TMemo() override;
  // Replaces the text by these lines.
  void SetLines(const std::vector<std::string>& lines);
  std::vector<std::string> Lines() const;
  HBRUSH HandleColor(HDC dc) override;

 private:
  static LRESULT CALLBACK MemoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR self);
  int backgroundSysColor_;
};

class TImage : public TControl {
 public:
  // The program's picture `pictureResource` filling the place `bounds`
  // (given at 96 dots per inch, like every place), drawn at the size the
  // place has on the screen.
  TImage(TWinControl* parent, std::string name, const TBounds& bounds, int pictureResource);
  ~TImage() override;
  // A click of the primary button: raised when the button that was pressed
  // on the picture is released, not on the press itself.
  std::function<void()> OnClick;

 private:
  static LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR self);
  // True when the message is the picture's own to handle.
  bool HandleMouse(UINT message);

  win::Bitmap bitmap_;
  bool pressed_ = false;  // the primary button went down on the picture
};

// A line along the bottom edge of its area.
class TBevel : public TControl {
 public:
  TBevel(TWinControl* parent, std::string name, const TBounds& bounds);
};

class TProgressBar : public TControl {
 public:
  TProgressBar(TWinControl* parent, std::string name, const TBounds& bounds);
  int Position() const;
  void SetPosition(int position);
  int Max() const;
  void SetMax(int max);
  int Min() const;
  void SetMin(int min);
};

class TRadioGroup : public TWinControl {
 public:
  TRadioGroup(TWinControl* parent, std::string name, const TBounds& bounds, const std::string& caption,
              const std::vector<std::string>& items);
  int ItemIndex() const;
  void SetItemIndex(int index);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // Tab reaches the group at its chosen item (the first while none is
  // chosen); the arrow keys move between the items.
  void UpdateTabStop();

  HWND groupBox_ = nullptr;
  std::vector<HWND> items_;
};

// A message-loop timer owned by a form.
class TTimer {
 public:
  TTimer(TForm* owner, unsigned intervalMs);
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;
  ~TTimer();
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  unsigned Interval() const { return interval_; }
  std::function<void()> OnTimer;

  // The form's window procedure passes WM_TIMER here.
  static bool Dispatch(HWND window, UINT_PTR id);

 private:
  TForm* owner_;
  unsigned interval_;
  bool enabled_ = false;
};

// A one-line path edit with a browse button that opens the shell's folder
// selection dialog.
class TBrowseEdit : public TWinControl {
 public:
  TBrowseEdit(TWinControl* parent, std::string name, const TBounds& bounds, const std::string& path);
  std::string Path() const;
  void SetPath(const std::string& path);
  HWND ButtonHandle() const { return button_; }
  // Opens the folder dialog; on OK its folder becomes the path. The edit
  // has the focus afterwards.
  void Browse();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  HWND edit_ = nullptr;
  HWND button_ = nullptr;
};
