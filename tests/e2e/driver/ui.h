#pragma once
// Looking at and working the windows of another process: finding windows and
// their controls, reading texts and states, clicking, typing.
//
// Everything that needs the other program's answer goes through
// SendMessageTimeoutA, so a program that hangs makes the driver fail instead
// of hanging with it. Clicks on buttons are posted: the click handler of the
// program may run a whole procedure or open a modal message box, and the
// driver must stay free to watch and answer it.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// What a window must look like to be found. Empty fields match anything.
struct WindowQuery {
  std::string className;               // exact, case-insensitive ("BUTTON", "#32770")
  std::optional<std::string> text;     // exact window text
  bool visibleOnly = true;             // visible on screen (the window and all its parents)
  std::optional<unsigned> buttonKind;  // BS_PUSHBUTTON, BS_AUTORADIOBUTTON, BS_GROUPBOX, ...
  std::function<bool(HWND)> also;      // any further condition
};

bool Matches(HWND window, const WindowQuery& query);

// Top-level windows of a process, in the system's z-order.
std::vector<HWND> TopLevelWindows(DWORD processId);
// Every window below `root` (children, their children, ...), in the
// system's order.
std::vector<HWND> Descendants(HWND root);

std::vector<HWND> FindAll(const std::vector<HWND>& windows, const WindowQuery& query);
// The one window below `root` that matches; nullptr when there is none.
// More than one match is a DriverError: the query is ambiguous.
HWND FindChild(HWND root, const WindowQuery& query);
HWND FindTopLevel(DWORD processId, const WindowQuery& query);

// Window facts.
std::string ClassOf(HWND window);
// The window text: the stored text (no message), or for an edit control its
// content through WM_GETTEXT (bounded wait).
std::string TextOf(HWND window);
bool IsShown(HWND window);          // IsWindowVisible
bool IsEnabledWindow(HWND window);  // IsWindowEnabled
unsigned ButtonKind(HWND button);   // style & BS_TYPEMASK
bool IsChecked(HWND button);        // BM_GETCHECK == BST_CHECKED
RECT ScreenRect(HWND window);       // GetWindowRect
SIZE ClientSize(HWND window);
int ControlId(HWND window);
HWND ParentOf(HWND window);         // the window's parent (not its owner)
std::string Describe(HWND window);  // class and text, for messages

// The visible texts of the STATIC controls below `root`, in window order:
// what a user reads on the page.
std::vector<std::string> VisibleLabelTexts(HWND root);

// Clicks a push button, radio button or check box the way BM_CLICK does.
// The button must be visible and enabled (a user could not click it
// otherwise); the click is posted and carried out by the program's own loop.
void Click(HWND button);

// Replaces the text of an edit control (WM_SETTEXT) and waits until the
// program has taken it.
void SetEditText(HWND edit, const std::string& text);

enum class MouseButton { Left, Right };
// A press and release of a mouse button at a point of the window's client
// area, queued for the window the way the system queues mouse input: the
// program's own message loop handles it, so a handler may run a modal loop.
void PostMouseClick(HWND window, MouseButton button, POINT clientPoint);
// A key that produces a character, queued as WM_CHAR for the window (the
// splash and the wizard's forms take keys themselves).
void PostCharacter(HWND window, char character);

// --- Keys as a user types them ----------------------------------------------
// A key pressed and released through the system's input (SendInput), with
// Shift held around it when `shift` is set, so that the program reads the
// key state a real key leaves (Shift+Tab). The key goes where a typed key
// goes: to the control with the focus in the foreground window, which must
// be `window`, a top-level window of the program (the driver brings it to
// the front first). Returns once the program has taken the key's release
// from its queue and answers messages again: its handling of the key is
// over, unless it opened a modal window or started a long procedure, which
// take their messages themselves.
void PressKey(HWND window, WORD key, bool shift = false);
// Types `text` into `window` the same way, one key per character.
void TypeText(HWND window, const std::string& text);
// A key with the keys held around it.
struct KeyStroke {
  WORD key = 0;
  bool shift = false;
  bool alt = false;
};
// Presses the keys one after the other as one burst of typing: the program
// finds all of them in its input at once, however long it takes over the
// first (a key that starts a procedure, then keys for the window meanwhile).
// Otherwise as PressKey.
void PressKeys(HWND window, const std::vector<KeyStroke>& keys);
// Whether the thread of `window` is in menu mode: the keyboard works a
// window's menu or system menu, in the menu's own message loop.
bool InMenuMode(HWND window);
// The window with the keyboard focus in the thread of `window`, or nullptr.
HWND FocusedWindow(HWND window);

// Sends a message that carries no pointer and returns the answer; a
// DriverError when the program does not answer in time.
LRESULT Ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

}  // namespace e2e
