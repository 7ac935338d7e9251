/*
 * Wraps standard Windows controls for the wizard's forms: labels, push buttons, multi-line edits,
 * pictures, an etched line, a progress bar, radio groups, timers and a folder edit with a browse
 * button. Most controls create their single window through the base's CreateHandle. The radio
 * group and the browse edit instead create a container and then make their child windows
 * themselves, scaling each place with ScaleToScreen. TMemo and TImage subclass their window and
 * remove the subclass in their destructor while the handle still exists. Timers are found again
 * through a map keyed by owner window and timer id, the two values that WM_TIMER carries.
 */
#include "classlib/controls.h"

#include <commctrl.h>
#include <shlobj.h>

#include <map>
#include <utility>

#include "classlib/application.h"
#include "classlib/pictures.h"
#include "platform/exceptions.h"

// --- TLabel -------------------------------------------------------------------

TLabel::TLabel(TWinControl* parent, std::string name, int left, int top, const std::string& caption,
               bool autoSize, int width, int height)
    : TControl(parent, std::move(name)), autoSize_(autoSize) {
  // An autosized label wraps as a left-aligned static. A fixed-size label stays on one line, and
  // text too long for it is shortened with an ellipsis as a path would be.
  DWORD style = WS_VISIBLE | SS_NOPREFIX | (autoSize ? SS_LEFT : SS_LEFTNOWORDWRAP | SS_PATHELLIPSIS);
  CreateHandle("STATIC", style, 0, {left, top, width, height}, caption);
  // Sizes the label to its caption at once, so an autosized label never shows with the width it
  // was given.
  AdjustSize();
}

void TLabel::SetCaption(const std::string& caption) {
  TControl::SetCaption(caption);
  AdjustSize();
  // Repaints with the background erased, so no pixels of a longer previous caption stay behind.
  InvalidateRect(handle_, nullptr, TRUE);
}

void TLabel::SetFont(const TFont& font) {
  TControl::SetFont(font);
  // A new font changes the text's extent, so the label is measured again.
  AdjustSize();
}

// Measures the caption as one line in the label's own font and resizes the label, keeping its left
// and top. An empty caption is measured as a space, which gives the height of one line and a width
// of 0.
void TLabel::AdjustSize() {
  if (!autoSize_) return;
  std::string text = Caption();
  RECT r{0, 0, 0, 0};
  {
    const win::WindowDc dc(handle_);
    const win::SelectedObject font(dc.get(), FontHandle());
    DrawTextA(dc.get(), text.empty() ? " " : text.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
  }
  TBounds b = Bounds();
  SetWindowPos(handle_, nullptr, b.Left, b.Top, text.empty() ? 0 : r.right, r.bottom,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// The text is drawn transparently on the button-face brush. That brush belongs to the system and
// is never deleted here.
HBRUSH TLabel::HandleColor(HDC dc) {
  SetBkMode(dc, TRANSPARENT);
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return GetSysColorBrush(COLOR_BTNFACE);
}

// --- TButton ------------------------------------------------------------------

TButton::TButton(TWinControl* parent, std::string name, const TBounds& bounds, const std::string& caption)
    : TControl(parent, std::move(name)) {
  CreateHandle("BUTTON", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, bounds, caption);
}

void TButton::HandleCommand(WORD notification) {
  // Only a click notification runs Click; the button's other notifications are ignored.
  if (notification == BN_CLICKED) Click();
}

// Whether a button is the default is held by its form, so a button without a form is never the
// default.
bool TButton::Default() {
  TForm* form = Form();
  return form && form->DefaultButton() == this;
}

void TButton::SetDefault(bool isDefault) {
  TForm* form = Form();
  if (!form) return;
  // Clearing takes the default away only when this button holds it, so switching off another
  // button leaves the form's default in place.
  if (isDefault)
    form->SetDefaultButton(this);
  else if (form->DefaultButton() == this)
    form->SetDefaultButton(nullptr);
}

// --- TMemo --------------------------------------------------------------------

TMemo::TMemo(TWinControl* parent, std::string name, const TBounds& bounds, const TMemoStyle& style)
    : TControl(parent, std::move(name)), backgroundSysColor_(style.BackgroundSysColor) {
  DWORD windowStyle = WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL;
  if (style.ReadOnly) windowStyle |= ES_READONLY;
  if (style.TabStop) windowStyle |= WS_TABSTOP;
  if (style.VerticalScrollBar) windowStyle |= WS_VSCROLL;
  CreateHandle("EDIT", windowStyle, WS_EX_CLIENTEDGE, bounds);
  // The subclass changes the edit's dialog code; failing to install it fails the construction with
  // the control's name.
  if (!SetWindowSubclass(handle_, &TMemo::MemoProc, 0, 0))
    throw Exception("Cannot create the control " + Name() + ".");
}

TMemo::~TMemo() {
  if (handle_) RemoveWindowSubclass(handle_, &TMemo::MemoProc, 0);
}

LRESULT CALLBACK TMemo::MemoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                                 DWORD_PTR /*self*/) {
  // The edit's own procedure answers first; only its answer to WM_GETDLGCODE is narrowed
  // afterwards.
  LRESULT result = DefSubclassProc(window, message, wParam, lParam);
  // A multi-line edit asks the dialog manager for every key. One that is
  // only read leaves Tab, Enter and Esc to the form and keeps the arrows and
  // the page keys for scrolling; Tab into it selects nothing.
  if (message == WM_GETDLGCODE && (GetWindowLongA(window, GWL_STYLE) & ES_READONLY))
    result &= ~(DLGC_WANTALLKEYS | DLGC_HASSETSEL);
  return result;
}

// Joins the lines with CR LF and puts no separator after the last, so {"a","b"} becomes "a\r\nb"
// and an empty vector gives empty text.
void TMemo::SetLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += "\r\n";
    text += lines[i];
  }
  SetCaption(text);
}

// Splits at CR LF. Empty text gives one empty line, and a trailing CR LF gives a trailing empty
// line, so after SetLines({}) Lines() returns {""}.
std::vector<std::string> TMemo::Lines() const {
  std::vector<std::string> lines;
  std::string text = Caption();
  size_t start = 0;
  for (;;) {
    size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

HBRUSH TMemo::HandleColor(HDC dc) {
  // The background uses the system color chosen in the style, and the text always uses the
  // window-text color.
  SetBkColor(dc, GetSysColor(backgroundSysColor_));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  return GetSysColorBrush(backgroundSysColor_);
}

// --- TImage -------------------------------------------------------------------

TImage::TImage(TWinControl* parent, std::string name, const TBounds& bounds, int pictureResource)
    : TControl(parent, std::move(name)) {
  // SS_NOTIFY makes the picture take the mouse input over it instead of
  // passing it to the window beneath.
  CreateHandle("STATIC", WS_VISIBLE | SS_BITMAP | SS_NOTIFY, 0, bounds);
  // The picture is loaded at the control's size in screen pixels, so the static control never has
  // to stretch it.
  const TBounds place = ScaleToScreen(bounds);
  try {
    bitmap_ = LoadPicture(pictureResource, place.Width, place.Height);
  } catch (const Exception&) {
    // A loading failure is replaced by a message that names the control.
    throw Exception("Cannot load the picture of " + Name() + ".");
  }
  SendMessageA(handle_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap_.get()));
  // Setting the picture sizes the control to it: the place again, whatever
  // the control made of it.
  SetWindowPos(handle_, nullptr, place.Left, place.Top, place.Width, place.Height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // The static control reports STN_CLICKED on the press; the picture's clicks
  // are made here from the press and the release instead.
  if (!SetWindowSubclass(handle_, &TImage::PictureProc, 0, reinterpret_cast<DWORD_PTR>(this)))
    throw Exception("Cannot create the control " + Name() + ".");
}

TImage::~TImage() {
  if (handle_) RemoveWindowSubclass(handle_, &TImage::PictureProc, 0);
}

LRESULT CALLBACK TImage::PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                                     DWORD_PTR self) {
  try {
    // A true answer means the mouse message was handled here and never reaches the static control.
    if (reinterpret_cast<TImage*>(self)->HandleMouse(message)) return 0;
  } catch (...) {
    // No exception may travel through Windows' own code.
    Application().HandleException(std::current_exception());
    return 0;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

// A click is a press followed by a release while the capture lasts. Because the capture is held,
// the release counts wherever the pointer is at that moment.
bool TImage::HandleMouse(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:  // a quick second press is a press too
      pressed_ = true;
      // The release comes here wherever the pointer has moved meanwhile.
      SetCapture(handle_);
      return true;
    case WM_LBUTTONUP: {
      // Reads and clears the press in one step, so a release without a preceding press makes no
      // click.
      const bool click = std::exchange(pressed_, false);
      if (GetCapture() == handle_) ReleaseCapture();
      // OnClick runs only after the capture is released, so a box it opens gets the mouse as
      // usual.
      if (click && OnClick) OnClick();
      return true;
    }
    case WM_CAPTURECHANGED:
      // Another window took the mouse (a message box, a switch to another
      // program): the press ends without a click.
      pressed_ = false;
      // Returns false so that the static control still receives the capture change itself.
      return false;
    default:
      return false;
  }
}

// --- TBevel -------------------------------------------------------------------

TBevel::TBevel(TWinControl* parent, std::string name, const TBounds& bounds)
    : TControl(parent, std::move(name)) {
  // Draws a 2-pixel etched line along the bottom edge of the given bounds. For example, top 100
  // and height 10 put the line at 108 with height 2.
  CreateHandle("STATIC", WS_VISIBLE | SS_ETCHEDHORZ, 0,
               {bounds.Left, bounds.Top + bounds.Height - 2, bounds.Width, 2});
}

// --- TProgressBar -------------------------------------------------------------

TProgressBar::TProgressBar(TWinControl* parent, std::string name, const TBounds& bounds)
    : TControl(parent, std::move(name)) {
  CreateHandle(PROGRESS_CLASSA, WS_VISIBLE, 0, bounds);
  // A range of 0 to 100 makes positions percentages until SetMin or SetMax changes it.
  SendMessageA(handle_, PBM_SETRANGE32, 0, 100);
}

int TProgressBar::Position() const { return static_cast<int>(SendMessageA(handle_, PBM_GETPOS, 0, 0)); }
void TProgressBar::SetPosition(int position) { SendMessageA(handle_, PBM_SETPOS, position, 0); }
// PBM_GETRANGE returns the low limit when wParam is TRUE and the high limit when it is FALSE.
int TProgressBar::Max() const { return static_cast<int>(SendMessageA(handle_, PBM_GETRANGE, FALSE, 0)); }
int TProgressBar::Min() const { return static_cast<int>(SendMessageA(handle_, PBM_GETRANGE, TRUE, 0)); }
// Each setter keeps the other limit as it currently is.
void TProgressBar::SetMax(int max) { SendMessageA(handle_, PBM_SETRANGE32, Min(), max); }
void TProgressBar::SetMin(int min) { SendMessageA(handle_, PBM_SETRANGE32, min, Max()); }

// --- TRadioGroup --------------------------------------------------------------

TRadioGroup::TRadioGroup(TWinControl* parent, std::string name, const TBounds& bounds,
                         const std::string& caption, const std::vector<std::string>& items)
    : TWinControl(parent, std::move(name)) {
  // WS_EX_CONTROLPARENT lets the dialog manager tab into the items inside the container.
  CreateContainer("Vur2Container", WS_CHILD | WS_VISIBLE, WS_EX_CONTROLPARENT, bounds);
  HFONT font = FontHandle();
  auto child = [&](const char* text, DWORD style, int x, int y, int w, int h) {
    TBounds b = ScaleToScreen(TBounds{x, y, w, h});
    HWND h_ = CreateWindowExA(0, "BUTTON", text, WS_CHILD | WS_VISIBLE | style, b.Left, b.Top, b.Width,
                              b.Height, handle_, nullptr, Application().Instance(), nullptr);
    SendMessageA(h_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return h_;
  };
  // The items share the area below the caption evenly, one column.
  const int top = 16, itemHeight = 17;
  // Each item gets an equal slot below the caption and is centred in it. Height 100 with 3 items
  // gives slot (100-16-4)/3 = 26, placing items at y 20, 46 and 72. With no items the slot is 0,
  // so nothing divides by zero.
  const int slot = items.empty() ? 0 : (bounds.Height - top - 4) / static_cast<int>(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // The first item starts the radio group, so arrow keys move among the items.
    DWORD style = BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0);
    int y = top + static_cast<int>(i) * slot + (slot - itemHeight) / 2;
    items_.push_back(child(items[i].c_str(), style, 8, y, bounds.Width - 16, itemHeight));
  }
  // Placing the box last in the z-order keeps it behind the items. Its WS_GROUP ends the items'
  // group.
  groupBox_ = child(caption.c_str(), BS_GROUPBOX | WS_GROUP, 0, 0, bounds.Width, bounds.Height);
  SetWindowPos(groupBox_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Gives the single tab stop to the checked item, or to the first item when none is checked, so
  // Tab enters the group once.
  UpdateTabStop();
}

int TRadioGroup::ItemIndex() const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SendMessageA(items_[i], BM_GETCHECK, 0, 0) == BST_CHECKED) return static_cast<int>(i);
  return -1;
}

// An index outside the items, such as -1, unchecks every item.
void TRadioGroup::SetItemIndex(int index) {
  for (size_t i = 0; i < items_.size(); ++i)
    SendMessageA(items_[i], BM_SETCHECK, static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED, 0);
  UpdateTabStop();
}

void TRadioGroup::UpdateTabStop() {
  const int chosen = ItemIndex() < 0 ? 0 : ItemIndex();
  for (size_t i = 0; i < items_.size(); ++i) {
    const LONG style = GetWindowLongA(items_[i], GWL_STYLE);
    SetWindowLongA(items_[i], GWL_STYLE,
                   static_cast<int>(i) == chosen ? style | WS_TABSTOP : style & ~WS_TABSTOP);
  }
}

LRESULT TRadioGroup::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // An item chosen by a click, by Space or by an arrow key.
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) UpdateTabStop();
  return TWinControl::WindowProc(message, wParam, lParam);
}

// --- TTimer -------------------------------------------------------------------

namespace {
// Timers by window and id; WM_TIMER carries only those two.
std::map<std::pair<HWND, UINT_PTR>, TTimer*>& Timers() {
  // Holds only enabled timers; an entry is added and removed in step with SetTimer and KillTimer.
  static std::map<std::pair<HWND, UINT_PTR>, TTimer*> timers;
  return timers;
}
}  // namespace

TTimer::TTimer(TForm* owner, unsigned intervalMs) : owner_(owner), interval_(intervalMs) {}

// Killing the timer here means no WM_TIMER can find this object after it is destroyed.
TTimer::~TTimer() { SetEnabled(false); }

void TTimer::SetEnabled(bool enabled) {
  // Repeating the current state is ignored, so the map and the system timer never get out of step.
  if (enabled == enabled_) return;
  // The object's address serves as the timer id, which is unique among live timers.
  auto id = reinterpret_cast<UINT_PTR>(this);
  if (enabled) {
    SetTimer(owner_->Handle(), id, interval_, nullptr);
    Timers()[{owner_->Handle(), id}] = this;
  } else {
    KillTimer(owner_->Handle(), id);
    Timers().erase({owner_->Handle(), id});
  }
  enabled_ = enabled;
}

// Returns false for a timer not in the map, leaving the WM_TIMER message to its caller.
bool TTimer::Dispatch(HWND window, UINT_PTR id) {
  auto found = Timers().find({window, id});
  if (found == Timers().end()) return false;
  if (found->second->OnTimer) found->second->OnTimer();
  return true;
}

// --- TBrowseEdit --------------------------------------------------------------

namespace {
constexpr int kBrowseButtonWidth = 23;

int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM, LPARAM data) {
  // Once the dialog has opened, it preselects the current path; TRUE marks the data as a path
  // string.
  if (message == BFFM_INITIALIZED && data) SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, data);
  return 0;
}
}  // namespace

TBrowseEdit::TBrowseEdit(TWinControl* parent, std::string name, const TBounds& bounds,
                         const std::string& path)
    : TWinControl(parent, std::move(name)) {
  CreateContainer("Vur2Container", WS_CHILD | WS_VISIBLE, WS_EX_CONTROLPARENT, bounds);
  HFONT font = FontHandle();
  const TBounds area = ScaleToScreen(bounds);
  // The button sits at the right edge, and the edit fills the rest of the width less a 2-unit gap.
  const int buttonWidth = ScaleToScreen(kBrowseButtonWidth);
  edit_ = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", path.c_str(),
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0,
                          area.Width - buttonWidth - ScaleToScreen(2), area.Height, handle_, nullptr,
                          Application().Instance(), nullptr);
  button_ = CreateWindowExA(0, "BUTTON", "...", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                            area.Width - buttonWidth, 0, buttonWidth, area.Height, handle_, nullptr,
                            Application().Instance(), nullptr);
  SendMessageA(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SendMessageA(button_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

std::string TBrowseEdit::Path() const { return WindowText(edit_); }

void TBrowseEdit::SetPath(const std::string& path) { SetWindowTextA(edit_, path.c_str()); }

void TBrowseEdit::Browse() {
  // The shell's dialog needs the component object library; whatever this
  // start counted is undone before returning, so later users of the library
  // on this thread find it as it was.
  win::ComInit com;
  std::string current = Path();
  char chosen[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = GetAncestor(handle_, GA_ROOT);
  info.pszDisplayName = chosen;
  info.lpszTitle = "Choose the destination directory:";
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = BrowseCallback;
  // current lives until the dialog returns, so the pointer the callback receives stays valid.
  info.lParam = reinterpret_cast<LPARAM>(current.c_str());
  const win::ItemIdList list(SHBrowseForFolderA(&info));
  char folder[MAX_PATH] = {};
  // The path changes only when the user picks a folder that has a file-system path; cancelling
  // leaves it as it was.
  if (list && SHGetPathFromIDListA(list.get(), folder)) SetPath(folder);
  // The dialog gave the window back the focus at the browse button; the
  // path is what the user goes on with.
  FocusWindow(edit_);
}

LRESULT TBrowseEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A click on the browse button reaches the container as WM_COMMAND and opens the dialog; other
  // commands go to the base.
  if (message == WM_COMMAND && reinterpret_cast<HWND>(lParam) == button_ && HIWORD(wParam) == BN_CLICKED) {
    Browse();
    return 0;
  }
  return TWinControl::WindowProc(message, wParam, lParam);
}
