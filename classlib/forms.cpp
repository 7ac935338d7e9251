#include "classlib/forms.h"

#include <windowsx.h>

#include "classlib/application.h"
#include "classlib/controls.h"
#include "platform/exceptions.h"

namespace {

constexpr char kFormClass[] = "Vur2Form";
constexpr char kContainerClass[] = "Vur2Container";

// Window classes are registered once per run, with our shared window procedure.
void RegisterClassOnce(const char* name, WNDPROC procedure) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExA(Application().Instance(), name, &existing)) return;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = procedure;
  wc.hInstance = Application().Instance();
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = name;
  RegisterClassExA(&wc);
}

HFONT MakeFont(const TFont& font) {
  return CreateFontA(ScaleToScreen(font.Height), 0, 0, 0, (font.Style & fsBold) ? FW_BOLD : FW_NORMAL, FALSE,
                     (font.Style & fsUnderline) ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, font.Name.c_str());
}

// Whether the user could give the window the focus: it shows, and neither it
// nor any window it lies on is disabled.
bool CanTakeFocus(HWND window) {
  if (!IsWindowVisible(window)) return false;
  for (HWND w = window; w && w != GetDesktopWindow(); w = GetAncestor(w, GA_PARENT))
    if (!IsWindowEnabled(w)) return false;
  return true;
}

bool IsPushButton(HWND window) {
  return (SendMessageA(window, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// Every control of the window has an id of its own, as the dialog manager
// names the default button by its id. They start above the ids the dialog
// manager gives a meaning of its own (IDOK, IDCANCEL, ...).
int NextControlId() {
  static int next = 1000;
  return next++;
}

bool IsTabStop(HWND window) {
  return (GetWindowLongA(window, GWL_STYLE) & WS_TABSTOP) && CanTakeFocus(window);
}

// A container whose controls take part in its form's tab order.
bool IsShownContainer(HWND window) {
  return (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) && IsWindowVisible(window);
}

// The first control in tab order among `first` and the windows after it on
// the same parent (tab order is the order the controls were made in),
// looking into containers.
HWND FirstTabStopFrom(HWND first) {
  for (HWND w = first; w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (IsTabStop(w)) return w;
    if (IsShownContainer(w))
      if (HWND inner = FirstTabStopFrom(GetWindow(w, GW_CHILD))) return inner;
  }
  return nullptr;
}

}  // namespace

void FocusWindow(HWND control) {
  if (!CanTakeFocus(control)) return;
  const LRESULT code = SendMessageA(control, WM_GETDLGCODE, 0, 0);
  SetFocus(control);
  if (code & DLGC_HASSETSEL) SendMessageA(control, EM_SETSEL, 0, -1);
  if (TControl* root = TControl::FromHandle(GetAncestor(control, GA_ROOT)))
    if (TForm* form = root->Form()) form->MarkDefaultButton();
}

int ScaleToScreen(int designPixels) {
  static const int dpi = [] {
    const win::WindowDc screen(nullptr);
    const int value = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
    return value > 0 ? value : 96;
  }();
  return dpi == 96 ? designPixels : MulDiv(designPixels, dpi, 96);
}

TBounds ScaleToScreen(const TBounds& design) {
  return {ScaleToScreen(design.Left), ScaleToScreen(design.Top), ScaleToScreen(design.Width),
          ScaleToScreen(design.Height)};
}

// --- TControl -----------------------------------------------------------------

TControl::TControl(TWinControl* parent, std::string name) : parent_(parent), name_(std::move(name)) {}

TControl::~TControl() {
  if (handle_ && IsWindow(handle_)) {
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
  }
}

TForm* TControl::Form() {
  TControl* control = this;
  while (control->parent_) control = control->parent_;
  return dynamic_cast<TForm*>(control);
}

TControl* TControl::FromHandle(HWND handle) {
  return handle ? reinterpret_cast<TControl*>(GetWindowLongPtrA(handle, GWLP_USERDATA)) : nullptr;
}

void TControl::CreateHandle(const char* windowClass, DWORD style, DWORD exStyle, const TBounds& design,
                            const std::string& text) {
  const TBounds bounds = ScaleToScreen(design);
  handle_ = CreateWindowExA(exStyle, windowClass, text.c_str(), style | WS_CHILD, bounds.Left, bounds.Top,
                            bounds.Width, bounds.Height, parent_ ? parent_->Handle() : nullptr,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextControlId())),
                            Application().Instance(), nullptr);
  if (!handle_) throw Exception("Cannot create the control " + name_ + ".");
  SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (parent_) font_ = parent_->Font();
  ApplyFont();
}

void TControl::ApplyFont() {
  fontHandle_.reset(MakeFont(font_));
  SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(fontHandle_.get()), TRUE);
}

bool TControl::Visible() const { return (GetWindowLongA(handle_, GWL_STYLE) & WS_VISIBLE) != 0; }

void TControl::SetVisible(bool visible) { ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE); }

bool TControl::Enabled() const { return IsWindowEnabled(handle_) != FALSE; }

void TControl::SetEnabled(bool enabled) { EnableWindow(handle_, enabled ? TRUE : FALSE); }

std::string WindowText(HWND window) {
  int length = GetWindowTextLengthA(window);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  int copied = GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(copied < 0 ? 0 : copied));
  return text;
}

std::string TControl::Caption() const { return WindowText(handle_); }

void TControl::SetCaption(const std::string& caption) { SetWindowTextA(handle_, caption.c_str()); }

TBounds TControl::Bounds() const {
  RECT r{};
  GetWindowRect(handle_, &r);
  HWND parent = GetParent(handle_);
  if (parent && (GetWindowLongA(handle_, GWL_STYLE) & WS_CHILD))
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void TControl::SetBounds(int left, int top, int width, int height) {
  MoveWindow(handle_, ScaleToScreen(left), ScaleToScreen(top), ScaleToScreen(width), ScaleToScreen(height),
             TRUE);
}

void TControl::SetFont(const TFont& font) {
  font_ = font;
  ApplyFont();
}

// --- TWinControl --------------------------------------------------------------

bool TWinControl::SelectFirst() {
  if (!IsWindowVisible(handle_)) return false;
  HWND target = FirstTabStopFrom(GetWindow(handle_, GW_CHILD));
  // Past this control's end the tab order goes on with what follows it on
  // each container up to the form, then from the form's first control.
  for (HWND w = handle_; !target && (GetWindowLongA(w, GWL_STYLE) & WS_CHILD); w = GetParent(w))
    target = FirstTabStopFrom(GetWindow(w, GW_HWNDNEXT));
  if (!target) target = FirstTabStopFrom(GetWindow(GetAncestor(handle_, GA_ROOT), GW_CHILD));
  if (!target) return false;
  FocusWindow(target);
  return true;
}

void TWinControl::CreateContainer(const char* windowClass, DWORD style, DWORD exStyle,
                                  const TBounds& design) {
  RegisterClassOnce(windowClass, &TWinControl::StaticWindowProc);
  HWND parentWindow = Parent() ? Parent()->Handle() : nullptr;
  // A form is placed later and sizes its own frame; children are scaled here.
  const TBounds bounds = parentWindow ? ScaleToScreen(design) : design;
  handle_ = CreateWindowExA(exStyle, windowClass, "", style, bounds.Left, bounds.Top, bounds.Width,
                            bounds.Height, parentWindow, nullptr, Application().Instance(), this);
  if (!handle_) throw Exception("Cannot create the window " + Name() + ".");
  if (Parent())
    TControl::SetFont(Parent()->Font());
  else
    ApplyFont();
}

LRESULT CALLBACK TWinControl::StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    auto* self = static_cast<TWinControl*>(create->lpCreateParams);
    self->handle_ = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<TControl*>(self)));
  }
  auto* self = dynamic_cast<TWinControl*>(TControl::FromHandle(window));
  if (!self) return DefWindowProcA(window, message, wParam, lParam);
  try {
    return self->WindowProc(message, wParam, lParam);
  } catch (...) {
    // No exception may travel through Windows' own code.
    Application().HandleException(std::current_exception());
    return 0;
  }
}

LRESULT TWinControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      HWND from = reinterpret_cast<HWND>(lParam);
      if (TControl* child = FromHandle(from)) {
        child->HandleCommand(HIWORD(wParam));
        return 0;
      }
      // The dialog manager sends Enter on a default button to the form, also
      // for the button of a container on it: the container takes it as from
      // its own button.
      HWND container = from ? GetParent(from) : nullptr;
      if (container && container != handle_ && IsChild(handle_, container))
        return SendMessageA(container, message, wParam, lParam);
      break;
    }
    case WM_CLOSE:
      // Only a form closes. A multi-line edit asks its parent to close when
      // Esc reaches it; a page that took that up would be destroyed.
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      if (TControl* child = FromHandle(reinterpret_cast<HWND>(lParam))) {
        if (HBRUSH brush = child->HandleColor(dc)) return reinterpret_cast<LRESULT>(brush);
      }
      if (message == WM_CTLCOLOREDIT) break;
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    default:
      break;
  }
  return DefWindowProcA(handle_, message, wParam, lParam);
}

// --- TPanel -------------------------------------------------------------------

TPanel::TPanel(TWinControl* parent, std::string name, const TBounds& bounds)
    : TWinControl(parent, std::move(name)) {
  CreateContainer(kContainerClass, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, bounds);
}

// --- TForm --------------------------------------------------------------------

TForm::TForm(std::string name, const TFormStyle& style) : TWinControl(nullptr, std::move(name)) {
  DWORD windowStyle = WS_CLIPCHILDREN;
  if (style.BorderStyle == bsSingle)
    windowStyle |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  else
    windowStyle |= WS_POPUP;
  RECT frame{0, 0, ScaleToScreen(style.ClientWidth), ScaleToScreen(style.ClientHeight)};
  AdjustWindowRectEx(&frame, windowStyle, FALSE, WS_EX_CONTROLPARENT);
  CreateContainer(kFormClass, windowStyle, WS_EX_CONTROLPARENT,
                  {CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top});
  SetCaption(style.Caption);
  if (style.IconResource) {
    HINSTANCE instance = Application().Instance();
    icon_.reset(static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(style.IconResource), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0)));
    smallIcon_.reset(
        static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(style.IconResource), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)));
    SendMessageA(handle_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.get()));
    SendMessageA(handle_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
  }
  if (!Application().MainForm) Application().MainForm = this;
}

TForm::~TForm() {
  if (Application().MainForm == this) Application().MainForm = nullptr;
}

void TForm::CenterOnDesktop() {
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  RECT r{};
  GetWindowRect(handle_, &r);
  int width = r.right - r.left, height = r.bottom - r.top;
  SetWindowPos(handle_, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::ShowForm() {
  if (Visible()) return;
  FormShow();
  if (!shownOnce_) {
    CenterOnDesktop();
    shownOnce_ = true;
  }
  ShowWindow(handle_, SW_SHOW);
  SetForegroundWindow(handle_);
  UpdateWindow(handle_);
}

int TForm::ShowModal() {
  TForm* mainForm = Application().MainForm;
  bool disabledMain = mainForm && mainForm != this && IsWindowEnabled(mainForm->Handle());
  if (disabledMain) EnableWindow(mainForm->Handle(), FALSE);
  modalResult_ = mrNone;
  inModalLoop_ = true;
  ShowForm();
  SetFocus(handle_);
  MSG message;
  while (modalResult_ == mrNone) {
    BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      // The application is ending: hand the quit on to the main loop.
      PostQuitMessage(0);
      modalResult_ = mrCancel;
      break;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  inModalLoop_ = false;
  if (disabledMain) EnableWindow(mainForm->Handle(), TRUE);
  if (Visible()) ShowWindow(handle_, SW_HIDE);
  return modalResult_;
}

void TForm::Close() {
  bool canClose = true;
  FormCloseQuery(canClose);
  if (!canClose) return;
  TCloseAction action = caHide;
  FormClose(action);
  if (action == caNone) return;
  if (inModalLoop_) {
    modalResult_ = mrCancel;
    // Wakes the modal loop even when the close came in a sent message,
    // which GetMessage does not return for.
    PostMessageA(handle_, WM_NULL, 0, 0);
  } else if (Application().MainForm == this) {
    ShowWindow(handle_, SW_HIDE);
    Application().Terminate();
  } else {
    ShowWindow(handle_, SW_HIDE);
  }
}

void TForm::ClickFocusedButton() {
  HWND focus = GetFocus();
  if (!focus || !IsChild(handle_, focus) || !CanTakeFocus(focus)) return;
  if (IsPushButton(focus)) SendMessageA(focus, BM_CLICK, 0, 0);
}

void TForm::SetDefaultButton(TButton* button) {
  defaultButton_ = button;
  MarkDefaultButton();
}

LRESULT TForm::DefaultId() {
  // A push button with the focus takes Enter itself: the dialog manager
  // then hands Enter on as IDOK (below).
  HWND focus = GetFocus();
  if (focus && IsChild(handle_, focus) && IsPushButton(focus)) return 0;
  if (!defaultButton_ || !CanTakeFocus(defaultButton_->Handle())) return 0;
  return MAKELRESULT(GetDlgCtrlID(defaultButton_->Handle()), DC_HASDEFID);
}

void TForm::MarkDefaultButton() {
  HWND focus = GetFocus();
  HWND marked = nullptr;
  if (focus && IsChild(handle_, focus) && IsPushButton(focus))
    marked = focus;
  else if (defaultButton_ && CanTakeFocus(defaultButton_->Handle()))
    marked = defaultButton_->Handle();
  EnumChildWindows(
      handle_,
      [](HWND window, LPARAM drawnAsDefault) CALLBACK -> BOOL {
        const LRESULT code = SendMessageA(window, WM_GETDLGCODE, 0, 0);
        if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) return TRUE;
        const bool shouldBe = window == reinterpret_cast<HWND>(drawnAsDefault);
        // Only a change is drawn.
        if (((code & DLGC_DEFPUSHBUTTON) != 0) != shouldBe)
          SendMessageA(window, BM_SETSTYLE, shouldBe ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(marked));
}

void TForm::Repaint() {
  RedrawWindow(handle_, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
}

LRESULT TForm::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      Close();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        activeControl_ = focus && IsChild(handle_, focus) ? focus : nullptr;
        break;
      }
      // Activated again: the focus goes back to the control that had it, or
      // to the first one; the window itself takes it when none can.
      if (!HIWORD(wParam)) {
        if (activeControl_ && IsChild(handle_, activeControl_) && CanTakeFocus(activeControl_)) {
          FocusWindow(activeControl_);
          return 0;
        }
        if (SelectFirst()) return 0;
      }
      break;
    case DM_GETDEFID:
      return DefaultId();
    case WM_COMMAND:
      // Enter that no default button took comes as IDOK without a control;
      // Esc comes as IDCANCEL and does nothing.
      if (LOWORD(wParam) == IDOK && lParam == 0) {
        ClickFocusedButton();
        return 0;
      }
      break;
    case WM_TIMER:
      if (TTimer::Dispatch(handle_, wParam)) return 0;
      break;
    case WM_CHAR: {
      char key = static_cast<char>(wParam);
      FormKeyPress(key);
      return 0;
    }
    case WM_LBUTTONUP:
      FormClick();
      FormMouseUp(mbLeft, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_RBUTTONUP:
      FormMouseUp(mbRight, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MBUTTONUP:
      FormMouseUp(mbMiddle, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    default:
      break;
  }
  return TWinControl::WindowProc(message, wParam, lParam);
}
