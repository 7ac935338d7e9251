#include "driver/message_box.h"

#include <utility>

#include "driver/image.h"
#include "driver/ui.h"
#include "driver/wait.h"

namespace e2e {

namespace {

constexpr int kMessageTextId = 0xFFFF;

// Largest mean difference per channel at which a drawn system icon counts as
// the one on screen. Under Wine the matching icon differs by 0; the closest
// pair of different ones (information and question, both blue circles) by
// about 5, the others by 60 and more.
constexpr double kSameIconLimit = 2.0;

// The icon control is the box's one icon STATIC (id 0x14 on Windows, 1088
// under Wine).
HWND IconControl(HWND box) {
  for (HWND child : Descendants(box)) {
    if (ParentOf(child) != box || ClassOf(child) != "Static") continue;
    if ((static_cast<unsigned>(GetWindowLongPtrA(child, GWL_STYLE)) & SS_TYPEMASK) == SS_ICON) return child;
  }
  return nullptr;
}

// The icon as the screen shows it now, or Unknown.
BoxIcon IconShown(HWND box, HWND control) {
  // The icon is read off the screen: another window of the run (a second
  // setup's wizard, say) must not cover it then.
  SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Image shown = CaptureSettled(control);
  SetWindowPos(box, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The corner of an icon is transparent: it shows the box's background.
  const Rgb background = shown.At(0, 0);
  const std::pair<LPCSTR, BoxIcon> candidates[] = {
      {IDI_INFORMATION, BoxIcon::Information},
      {IDI_ERROR, BoxIcon::Error},
      {IDI_WARNING, BoxIcon::Warning},
      {IDI_QUESTION, BoxIcon::Question},
  };
  BoxIcon best = BoxIcon::Unknown;
  double bestDifference = kSameIconLimit;
  for (const auto& [id, kind] : candidates) {
    double difference =
        MeanDifference(shown, RenderSystemIcon(id, background, SIZE{shown.width, shown.height}));
    if (difference <= bestDifference) {
      best = kind;
      bestDifference = difference;
    }
  }
  return best;
}

BoxIcon IconOf(HWND box) {
  HWND control = IconControl(box);
  if (!control || !IsWindowVisible(control)) return BoxIcon::None;
  // A box without icon keeps the control, visible but empty. The handle of
  // an icon that is set belongs to the other process: it tells only that
  // there is one.
  DWORD_PTR icon = 0;
  if (!SendMessageTimeoutA(control, STM_GETICON, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, 5000, &icon))
    throw DriverError("the message box does not answer STM_GETICON");
  if (!icon) return BoxIcon::None;
  RECT area = ScreenRect(control);
  if (area.right - area.left <= 0 || area.bottom - area.top <= 0) return BoxIcon::None;
  // A box that is still being laid out can show its icon part-way to its
  // place for a moment: look again until it is one of the system's.
  Deadline deadline{Millis(2000)};
  for (;;) {
    const BoxIcon shown = IconShown(box, control);
    if (shown != BoxIcon::Unknown || deadline.Passed()) return shown;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

const char* ToString(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::None:
      return "none";
    case BoxIcon::Information:
      return "information";
    case BoxIcon::Error:
      return "error";
    case BoxIcon::Warning:
      return "warning";
    case BoxIcon::Question:
      return "question";
    case BoxIcon::Unknown:
      break;
  }
  return "unknown";
}

bool IsMessageBox(HWND window) {
  return IsWindow(window) && ClassOf(window) == "#32770" && GetDlgItem(window, kMessageTextId) != nullptr;
}

MessageBoxView ReadMessageBox(HWND box) {
  if (!IsMessageBox(box)) throw DriverError(Describe(box) + " is not a message box");
  MessageBoxView view;
  view.handle = box;
  view.caption = TextOf(box);
  view.text = TextOf(GetDlgItem(box, kMessageTextId));
  view.icon = IconOf(box);
  for (HWND child : FindAll(Descendants(box), {.className = "Button"})) view.buttons.push_back(TextOf(child));
  return view;
}

void AnswerMessageBox(HWND box, int buttonId) {
  HWND button = GetDlgItem(box, buttonId);
  if (!button) throw DriverError("the message box has no button " + std::to_string(buttonId));
  Click(button);
  if (!PollUntil([&] { return !IsShown(box); }))
    throw DriverError("the message box \"" + TextOf(box) + "\" did not close");
}

}  // namespace e2e
