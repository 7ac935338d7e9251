#include "driver/ui.h"

#include <algorithm>
#include <cctype>

#include "driver/wait.h"

namespace e2e {

namespace {

// How long one message to the other program may take. Reading a text or a
// state is immediate for a program that runs its message loop; one that does
// not answer in this time is stuck.
constexpr UINT kAnswerTimeoutMs = 5000;

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

LRESULT SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const char* what) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG, kAnswerTimeoutMs,
                           &result))
    throw DriverError(std::string("the program did not answer ") + what + " for " + Describe(window));
  return static_cast<LRESULT>(result);
}

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM data) {
  auto* found = reinterpret_cast<std::pair<DWORD, std::vector<HWND>*>*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == found->first) found->second->push_back(window);
  return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
  return TRUE;
}

}  // namespace

std::string ClassOf(HWND window) {
  char name[256] = {};
  int length = GetClassNameA(window, name, sizeof name);
  return std::string(name, length > 0 ? static_cast<size_t>(length) : 0);
}

std::string TextOf(HWND window) {
  if (SameText(ClassOf(window), "Edit")) {
    // An edit control keeps its text to itself: only WM_GETTEXT reads it.
    auto length = static_cast<size_t>(SendBounded(window, WM_GETTEXTLENGTH, 0, 0, "WM_GETTEXTLENGTH"));
    std::string text(length + 1, '\0');
    auto copied = static_cast<size_t>(
        SendBounded(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), "WM_GETTEXT"));
    text.resize(std::min(copied, length));
    return text;
  }
  // Other windows' texts are kept by the system: for a window of another
  // process GetWindowTextA reads them without a message, so the text can be
  // read while the program is busy inside a long click handler.
  for (size_t size = 256;; size *= 2) {
    std::string text(size, '\0');
    int copied = GetWindowTextA(window, text.data(), static_cast<int>(size));
    if (copied < 0) copied = 0;
    if (static_cast<size_t>(copied) + 1 < size) {
      text.resize(static_cast<size_t>(copied));
      return text;
    }
  }
}

bool IsShown(HWND window) { return IsWindow(window) && IsWindowVisible(window); }
bool IsEnabledWindow(HWND window) { return IsWindow(window) && IsWindowEnabled(window); }

unsigned ButtonKind(HWND button) {
  return static_cast<unsigned>(GetWindowLongPtrA(button, GWL_STYLE)) & BS_TYPEMASK;
}

bool IsChecked(HWND button) { return SendBounded(button, BM_GETCHECK, 0, 0, "BM_GETCHECK") == BST_CHECKED; }

RECT ScreenRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

SIZE ClientSize(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

int ControlId(HWND window) { return GetDlgCtrlID(window); }

HWND ParentOf(HWND window) { return GetAncestor(window, GA_PARENT); }

std::string Describe(HWND window) {
  if (!IsWindow(window)) return "a window that no longer exists";
  char text[256] = {};
  // For a window of another process GetWindowTextA reads the stored title
  // without a message, so this works even for a program that does not answer.
  GetWindowTextA(window, text, sizeof text);
  return ClassOf(window) + " \"" + text + "\"";
}

bool Matches(HWND window, const WindowQuery& query) {
  if (!IsWindow(window)) return false;
  if (query.visibleOnly && !IsWindowVisible(window)) return false;
  if (!query.className.empty() && !SameText(ClassOf(window), query.className)) return false;
  if (query.buttonKind && ButtonKind(window) != *query.buttonKind) return false;
  if (query.text && TextOf(window) != *query.text) return false;
  if (query.also && !query.also(window)) return false;
  return true;
}

std::vector<HWND> TopLevelWindows(DWORD processId) {
  std::vector<HWND> windows;
  std::pair<DWORD, std::vector<HWND>*> data{processId, &windows};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&data));
  return windows;
}

std::vector<HWND> Descendants(HWND root) {
  std::vector<HWND> windows;
  EnumChildWindows(root, CollectChild, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> FindAll(const std::vector<HWND>& windows, const WindowQuery& query) {
  std::vector<HWND> found;
  for (HWND window : windows)
    if (Matches(window, query)) found.push_back(window);
  return found;
}

namespace {
HWND TheOne(const std::vector<HWND>& found, const WindowQuery& query) {
  if (found.empty()) return nullptr;
  if (found.size() > 1) {
    std::string message = "more than one window matches class \"" + query.className + "\"";
    if (query.text) message += " text \"" + *query.text + "\"";
    throw DriverError(message);
  }
  return found.front();
}
}  // namespace

HWND FindChild(HWND root, const WindowQuery& query) {
  return TheOne(FindAll(Descendants(root), query), query);
}

HWND FindTopLevel(DWORD processId, const WindowQuery& query) {
  return TheOne(FindAll(TopLevelWindows(processId), query), query);
}

std::vector<std::string> VisibleLabelTexts(HWND root) {
  std::vector<std::string> texts;
  for (HWND window : FindAll(Descendants(root), {.className = "Static"})) {
    auto style = static_cast<unsigned>(GetWindowLongPtrA(window, GWL_STYLE)) & SS_TYPEMASK;
    if (style == SS_BITMAP || style == SS_ICON || style == SS_ETCHEDHORZ) continue;
    texts.push_back(TextOf(window));
  }
  return texts;
}

void Click(HWND button) {
  if (!IsWindow(button)) throw DriverError("cannot click a window that no longer exists");
  if (!IsWindowVisible(button)) throw DriverError("cannot click the hidden " + Describe(button));
  if (!IsWindowEnabled(button)) throw DriverError("cannot click the disabled " + Describe(button));
  if (!PostMessageA(button, BM_CLICK, 0, 0)) throw DriverError("cannot post a click to " + Describe(button));
}

void SetEditText(HWND edit, const std::string& text) {
  if (!IsWindowVisible(edit) || !IsWindowEnabled(edit))
    throw DriverError("cannot type into the hidden or disabled " + Describe(edit));
  SendBounded(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), "WM_SETTEXT");
  if (TextOf(edit) != text) throw DriverError("the edit control did not take the text \"" + text + "\"");
}

namespace {
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!PostMessageA(window, message, wParam, lParam))
    throw DriverError("cannot post message " + std::to_string(message) + " to " + Describe(window));
}
}  // namespace

void PostMouseClick(HWND window, MouseButton button, POINT clientPoint) {
  if (!IsWindowVisible(window)) throw DriverError("cannot click the hidden " + Describe(window));
  const LPARAM where = MAKELPARAM(clientPoint.x, clientPoint.y);
  if (button == MouseButton::Left) {
    Post(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
    Post(window, WM_LBUTTONUP, 0, where);
  } else {
    Post(window, WM_RBUTTONDOWN, MK_RBUTTON, where);
    Post(window, WM_RBUTTONUP, 0, where);
  }
}

void PostCharacter(HWND window, char character) {
  Post(window, WM_CHAR, static_cast<unsigned char>(character), 1);
}

LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendBounded(window, message, wParam, lParam, ("message " + std::to_string(message)).c_str());
}

}  // namespace e2e
