#pragma once
// Forms and the control base classes of the class library.
//
// A control is its HWND plus a few one-line calls: nothing is stored twice, so
// Caption() and Visible() always answer what the window shows. Properties
// come in pairs, X() to read and SetX() to write. Containers (forms, panels,
// radio groups, path edits) route the notifications of their child controls
// back to the control objects, and every window procedure hands exceptions to
// the application object instead of letting them reach Windows.
#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/handles.h"

enum TFontStyle : unsigned { fsBold = 1, fsUnderline = 2 };

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;  // 8 points at 96 dots per inch
  unsigned Style = 0;
};

struct TBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

class TWinControl;
class TForm;
class TTimer;
class TButton;

// Gives `control`, a window of a form, the focus the way Tab does: a push
// button is drawn as the one Enter presses while it has the focus (the
// form's default button again once the focus leaves the push buttons), an
// edit control has its text selected. Nothing happens when the control is
// hidden or disabled.
void FocusWindow(HWND control);

// Window descriptions are written for 96 dots per inch; on a screen with more
// the program (which declares itself DPI aware) scales places, sizes and font
// heights by the screen's ratio.
int ScaleToScreen(int designPixels);

// The text of any window, whatever its length.
std::string WindowText(HWND window);
TBounds ScaleToScreen(const TBounds& design);

class TControl {
 public:
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;
  virtual ~TControl();

  HWND Handle() const { return handle_; }
  const std::string& Name() const { return name_; }
  TWinControl* Parent() const { return parent_; }
  // The form the control lies on (itself for a form).
  TForm* Form();

  bool Visible() const;
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }

  bool Enabled() const;
  void SetEnabled(bool enabled);

  std::string Caption() const;
  virtual void SetCaption(const std::string& caption);

  TBounds Bounds() const;  // relative to the parent's client area
  void SetBounds(int left, int top, int width, int height);

  const TFont& Font() const { return font_; }
  HFONT FontHandle() const { return fontHandle_.get(); }
  virtual void SetFont(const TFont& font);

  // Called by the container for the WM_COMMAND notifications of this control.
  virtual void HandleCommand(WORD /*notification*/) {}
  // Called by the container for WM_CTLCOLOR*; null means "the face colour".
  virtual HBRUSH HandleColor(HDC /*dc*/) { return nullptr; }

  // The control object behind a window of ours, or null.
  static TControl* FromHandle(HWND handle);

 protected:
  TControl(TWinControl* parent, std::string name);
  // Creates the window of a control; `parent_` is its parent window.
  void CreateHandle(const char* windowClass, DWORD style, DWORD exStyle, const TBounds& bounds,
                    const std::string& text = {});
  void ApplyFont();

  HWND handle_ = nullptr;

 private:
  TWinControl* parent_;
  std::string name_;
  TFont font_;
  win::Font fontHandle_;
};

// A control that holds other controls and receives their notifications.
class TWinControl : public TControl {
 public:
  // Takes ownership of a new child control and returns it.
  template <typename T, typename... Args>
  T* Add(Args&&... args) {
    auto control = std::make_unique<T>(this, std::forward<Args>(args)...);
    T* raw = control.get();
    children_.push_back(std::move(control));
    return raw;
  }

  // Gives the focus to the first control in tab order, from this control on,
  // that can take it: one of its own controls, or when it has none the next
  // one of its form, starting again at the form's first control after the
  // last. False when no control can take it (nothing then changes).
  bool SelectFirst();

 protected:
  using TControl::TControl;
  // Registers (once) and creates a window of the library's own container class.
  void CreateContainer(const char* windowClass, DWORD style, DWORD exStyle, const TBounds& bounds);
  // Handles a message of this container; the default routes child
  // notifications, paints the face colour and ignores requests to close
  // (only a form closes).
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  std::vector<std::unique_ptr<TControl>> children_;
};

// A panel without bevel, used as a wizard page.
class TPanel : public TWinControl {
 public:
  TPanel(TWinControl* parent, std::string name, const TBounds& bounds);
};

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TBorderStyle { bsSingle, bsNone };

constexpr int mrNone = 0;
constexpr int mrCancel = 2;

struct TFormStyle {
  std::string Caption;
  int ClientWidth = 0;
  int ClientHeight = 0;
  TBorderStyle BorderStyle = bsSingle;  // bsSingle: fixed frame, no maximise
  int IconResource = 0;                 // 0: no icon of its own
};

class TForm : public TWinControl {
 public:
  explicit TForm(std::string name, const TFormStyle& style);
  ~TForm() override;

  // Runs FormCreate; the application calls it once the constructor is done.
  void DoCreate() { FormCreate(); }

  // Raises FormShow, then makes the window visible, centred on the desktop
  // the first time.
  void ShowForm();
  // Shows the form modally and returns its modal result once it has closed.
  int ShowModal();
  // Asks FormCloseQuery, raises FormClose and hides the form; closing the
  // application's main form ends the application.
  void Close();
  // Draws the whole window now, without waiting for the message loop.
  void Repaint();

  // The push button that Enter presses wherever the focus is on the form,
  // unless the focus is on another push button, which takes Enter itself;
  // only while it shows and is enabled. Null: Enter presses only a push
  // button with the focus. Set through TButton::SetDefault.
  TButton* DefaultButton() const { return defaultButton_; }
  void SetDefaultButton(TButton* button);
  // Draws as the default the push button that Enter presses now: the one
  // with the focus, else the default button. Called when the focus may have
  // moved.
  void MarkDefaultButton();

  void SetCaption(const std::string& caption) override { TControl::SetCaption(caption); }

 protected:
  virtual void FormCreate() {}
  virtual void FormShow() {}
  virtual void FormCloseQuery(bool& /*canClose*/) {}
  virtual void FormClose(TCloseAction& /*action*/) {}
  virtual void FormClick() {}
  virtual void FormKeyPress(char& /*key*/) {}
  virtual void FormMouseUp(TMouseButton /*button*/, int /*x*/, int /*y*/) {}

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class TTimer;
  void CenterOnDesktop();
  // Enter, as the dialog manager hands it on when no default button takes
  // it: presses the push button that has the focus.
  void ClickFocusedButton();
  // The dialog manager's question which control Enter presses (DM_GETDEFID).
  LRESULT DefaultId();

  bool shownOnce_ = false;
  // The control that had the focus when the form was last deactivated; it
  // gets it back when the form is activated again.
  HWND activeControl_ = nullptr;
  bool inModalLoop_ = false;
  TButton* defaultButton_ = nullptr;
  int modalResult_ = mrNone;
  win::Icon icon_;
  win::Icon smallIcon_;
};
