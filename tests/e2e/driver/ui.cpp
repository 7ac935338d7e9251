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

namespace {

INPUT KeyInput(WORD key, bool release) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
  return input;
}

void BringToFront(HWND window) {
  if (!IsWindowVisible(window)) throw DriverError("cannot type into the hidden " + Describe(window));
  if (GetForegroundWindow() == window) return;
  SetForegroundWindow(window);
  if (!PollUntil([&] { return GetForegroundWindow() == window; }, Millis(5000)))
    throw DriverError("cannot bring " + Describe(window) + " to the front");
}

// While it lives, this thread shares the input state of the program's
// thread, whose key state it starts afresh: GetKeyState here answers for the
// keys as that thread has taken them from its queue, and as the system has
// them once the queue holds no more input.
class SharedInput {
 public:
  explicit SharedInput(DWORD programThread) : programThread_(programThread) {
    if (!AttachThreadInput(GetCurrentThreadId(), programThread_, TRUE))
      throw DriverError("cannot share the input state of the program's thread");
  }
  SharedInput(const SharedInput&) = delete;
  SharedInput& operator=(const SharedInput&) = delete;
  ~SharedInput() { AttachThreadInput(GetCurrentThreadId(), programThread_, FALSE); }

 private:
  DWORD programThread_;
};

// A key that nothing in the program answers, pressed after the keys typed.
// Input is taken in the order it came, so once the program's thread has
// taken the marker it has taken everything before it. Its toggle bit shows
// that: cleared here when this thread starts to share the program's input,
// set by the marker's press as the program takes it (or as the system has it
// once nothing is left to take), cleared again by a second press that ends
// each call. The system's own toggle bit of the key is thus the same before
// and after every call.
constexpr WORD kMarkerKey = VK_F24;

void Send(std::vector<INPUT> inputs, HWND window) {
  if (SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) != inputs.size())
    throw DriverError("the system did not take the keys for " + Describe(window));
}

// Waits until the program has taken the marker's press, which leaves its
// toggle bit as `toggled`.
void WaitForMarker(HWND window, bool toggled) {
  const bool taken = PollUntil([&] {
    // A window that a key closed takes nothing more.
    return !IsWindow(window) || ((GetKeyState(kMarkerKey) & 1) != 0) == toggled;
  });
  if (!taken) throw DriverError("the program did not take the keys typed into " + Describe(window));
}

// Sends `inputs`, each key pressed and released, and waits until the program
// has taken them.
void SendKeys(HWND window, std::vector<INPUT> inputs) {
  BringToFront(window);
  {
    SharedInput shared(GetWindowThreadProcessId(window, nullptr));
    inputs.push_back(KeyInput(kMarkerKey, false));
    inputs.push_back(KeyInput(kMarkerKey, true));
    Send(inputs, window);
    WaitForMarker(window, true);
    Send({KeyInput(kMarkerKey, false), KeyInput(kMarkerKey, true)}, window);
    WaitForMarker(window, false);
  }
  DWORD_PTR ignored = 0;
  if (IsWindow(window)) SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs, &ignored);
}

}  // namespace

void PressKey(HWND window, WORD key, bool shift) { PressKeys(window, {{.key = key, .shift = shift}}); }

void PressKeys(HWND window, const std::vector<KeyStroke>& keys) {
  std::vector<INPUT> inputs;
  for (const KeyStroke& stroke : keys) {
    if (stroke.alt) inputs.push_back(KeyInput(VK_MENU, false));
    if (stroke.shift) inputs.push_back(KeyInput(VK_SHIFT, false));
    inputs.push_back(KeyInput(stroke.key, false));
    inputs.push_back(KeyInput(stroke.key, true));
    if (stroke.shift) inputs.push_back(KeyInput(VK_SHIFT, true));
    if (stroke.alt) inputs.push_back(KeyInput(VK_MENU, true));
  }
  SendKeys(window, inputs);
}

void TypeText(HWND window, const std::string& text) {
  for (char c : text) {
    const SHORT found = VkKeyScanA(c);
    if (found == -1) throw DriverError(std::string("no key types '") + c + "'");
    PressKey(window, LOBYTE(found), (HIBYTE(found) & 1) != 0);
  }
}

bool InMenuMode(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && (info.flags & GUI_INMENUMODE);
}

HWND FocusedWindow(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendBounded(window, message, wParam, lParam, ("message " + std::to_string(message)).c_str());
}

}  // namespace e2e
