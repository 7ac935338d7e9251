// The driver against a small program of its own (fixture/fixture_app.cpp):
// finding windows and controls, reading states, clicking, typing, mouse and
// key input, message boxes with their icons, and screen captures.
#include <gtest/gtest.h>

#include <string>

#include "driver/app_process.h"
#include "driver/image.h"
#include "driver/message_box.h"
#include "driver/paths.h"
#include "driver/ui.h"

namespace e2e {
namespace {

// The fixture is expected beside the test program, in the folder ProgramFolder returns.
std::string FixtureProgram() { return ProgramFolder() + "e2e_fixture.exe"; }

HWND WaitForFixtureWindow(const AppProcess& app) {
  return app.WaitForWindow("the fixture window", {.className = "FixtureForm", .text = "Fixture Window"});
}

HWND WaitForBox(const AppProcess& app) {
  // #32770 is the system's dialog class; IsMessageBox keeps only message boxes among such dialogs,
  // so other dialogs of the process are passed over.
  return app.WaitForWindow("a message box", {.className = "#32770", .also = IsMessageBox});
}

TEST(Driver, FindsControlsAndReadsTheirStates) {
  // The third argument picks what the fixture starts with: "form" here, "box " plus an icon name
  // in the icon tests.
  AppProcess app(FixtureProgram(), ProgramFolder(), "form");
  HWND form = WaitForFixtureWindow(app);

  EXPECT_NE(FindChild(form, {.className = "Static", .text = "Hello label"}), nullptr);
  HWND alpha = FindChild(form, {.className = "Button", .text = "Alpha", .buttonKind = BS_AUTORADIOBUTTON});
  HWND beta = FindChild(form, {.className = "Button", .text = "Beta", .buttonKind = BS_AUTORADIOBUTTON});
  ASSERT_NE(alpha, nullptr);
  ASSERT_NE(beta, nullptr);
  EXPECT_TRUE(IsChecked(alpha));
  EXPECT_FALSE(IsChecked(beta));

  // A radio button is not a push button, however it is captioned.
  EXPECT_EQ(FindChild(form, {.className = "Button", .text = "Alpha", .buttonKind = BS_PUSHBUTTON}), nullptr);

  HWND disabled = FindChild(form, {.className = "Button", .text = "Disabled"});
  ASSERT_NE(disabled, nullptr);
  // A disabled control is still found and shown, yet Click throws DriverError for it, as it does
  // for the hidden one below.
  EXPECT_TRUE(IsShown(disabled));
  EXPECT_FALSE(IsEnabledWindow(disabled));
  EXPECT_THROW(Click(disabled), DriverError);

  // Hidden controls are skipped unless visibleOnly is false, and even when found that way Click
  // refuses them.
  EXPECT_EQ(FindChild(form, {.className = "Button", .text = "Hidden"}), nullptr);
  HWND hidden = FindChild(form, {.className = "Button", .text = "Hidden", .visibleOnly = false});
  ASSERT_NE(hidden, nullptr);
  EXPECT_THROW(Click(hidden), DriverError);

  // Two push buttons match this query: ambiguity is an error, not a guess.
  EXPECT_THROW(FindChild(form, {.className = "Button", .buttonKind = BS_PUSHBUTTON}), DriverError);

  // A posted character ends the fixture; the expected exit code ties the end to this key.
  PostCharacter(form, 'x');
  EXPECT_EQ(app.WaitForExit(), 40u);
}

TEST(Driver, TypedTextAndRadioChoiceReachTheProgramAndItsBoxIsAnswered) {
  AppProcess app(FixtureProgram(), ProgramFolder(), "form");
  HWND form = WaitForFixtureWindow(app);

  // The backslash and the space check that the text reaches the box below unchanged.
  SetEditText(FindChild(form, {.className = "Edit"}), "typed C:\\some path");
  HWND beta = FindChild(form, {.className = "Button", .text = "Beta"});
  Click(beta);
  // The radio state changes in the fixture's process, so it is polled until set rather than read
  // once.
  ASSERT_TRUE(PollUntil([&] { return IsChecked(beta); }));
  EXPECT_FALSE(IsChecked(FindChild(form, {.className = "Button", .text = "Alpha"})));

  // The box opens from inside the fixture's click handler and shows the edit's text as the handler
  // read it.
  Click(FindChild(form, {.className = "Button", .text = "Press me"}));
  MessageBoxView box = ReadMessageBox(WaitForBox(app));
  EXPECT_EQ(box.caption, "Information");
  EXPECT_EQ(box.text, "You pressed: typed C:\\some path");
  EXPECT_EQ(box.icon, BoxIcon::Information);
  EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
  // While the box is up the program is inside its click handler.
  EXPECT_TRUE(app.Running());
  // Answering the box lets the handler return, after which the program exits.
  AnswerMessageBox(box.handle);
  EXPECT_EQ(app.WaitForExit(), 11u);
}

// One mouse button to try: whether its click opens the error box, and the exit code expected after
// it.
struct ClickCase {
  const char* name;
  MouseButton button;
  bool opensBox;
  DWORD exitCode;
};

// gtest prints parameters through PrintTo; printing the name keeps failure messages readable
// instead of showing raw bytes.
void PrintTo(const ClickCase& click, std::ostream* out) { *out << click.name; }

class DriverClicks : public testing::TestWithParam<ClickCase> {};

TEST_P(DriverClicks, MouseClicksReachThePictureByButton) {
  AppProcess app(FixtureProgram(), ProgramFolder(), "form");
  HWND form = WaitForFixtureWindow(app);
  // The picture is found by its control ID on the form, not by class or text.
  HWND picture = GetDlgItem(form, 104);
  ASSERT_NE(picture, nullptr);
  // The left click opens a modal box inside its handler: a queued click
  // leaves the driver free to answer it.
  PostMouseClick(picture, GetParam().button, {5, 5});
  if (GetParam().opensBox) {
    MessageBoxView box = ReadMessageBox(WaitForBox(app));
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, "Picture");
    EXPECT_EQ(box.icon, BoxIcon::Error);
    AnswerMessageBox(box.handle);
  }
  EXPECT_EQ(app.WaitForExit(), GetParam().exitCode);
}

// The name generator gives each case its own name, e.g.
// Buttons/DriverClicks.MouseClicksReachThePictureByButton/left.
INSTANTIATE_TEST_SUITE_P(Buttons, DriverClicks,
                         testing::Values(ClickCase{"left", MouseButton::Left, true, 30},
                                         ClickCase{"right", MouseButton::Right, false, 31}),
                         [](const auto& info) { return std::string(info.param.name); });

// The icon name passed on the fixture's command line, and the icon ReadMessageBox must report for
// it.
struct IconCase {
  const char* argument;
  BoxIcon expected;
};

void PrintTo(const IconCase& icon, std::ostream* out) { *out << icon.argument; }

class DriverIcons : public testing::TestWithParam<IconCase> {};

TEST_P(DriverIcons, TellsTheIconOfAMessageBox) {
  AppProcess app(FixtureProgram(), ProgramFolder(), std::string("box ") + GetParam().argument);
  MessageBoxView box = ReadMessageBox(WaitForBox(app));
  EXPECT_EQ(box.caption, "Fixture Box");
  EXPECT_EQ(box.text, std::string("A box with the icon ") + GetParam().argument + ".");
  EXPECT_EQ(box.icon, GetParam().expected) << "found " << ToString(box.icon);
  AnswerMessageBox(box.handle);
  EXPECT_EQ(app.WaitForExit(), 7u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DriverIcons,
                         testing::Values(IconCase{"none", BoxIcon::None},
                                         IconCase{"information", BoxIcon::Information},
                                         IconCase{"error", BoxIcon::Error},
                                         IconCase{"warning", BoxIcon::Warning}),
                         [](const auto& info) { return std::string(info.param.argument); });

TEST(Driver, CapturesWhatTheProgramPainted) {
  AppProcess app(FixtureProgram(), ProgramFolder(), "form");
  HWND form = WaitForFixtureWindow(app);
  // The capture covers the whole window, frame included, as the size checks against ScreenRect
  // show.
  Image shot = CaptureSettled(form);
  RECT window = ScreenRect(form);
  EXPECT_EQ(shot.width, window.right - window.left);
  EXPECT_EQ(shot.height, window.bottom - window.top);

  // The fixture paints client area 200..260 x 10..40 in a colour of its own.
  POINT origin{0, 0};
  ClientToScreen(form, &origin);
  // Offsets of the client area within the capture: with the window at screen (100, 100) and the
  // client origin at (108, 131), left is 8 and top 31, so client point (230, 25) is shot pixel
  // (238, 56).
  const int left = origin.x - window.left, top = origin.y - window.top;
  const Rgb mark{10, 200, 30};
  EXPECT_EQ(shot.At(left + 230, top + 25), mark);
  // The area's top left corner is inside the mark; one pixel left of it and a point below it are
  // not.
  EXPECT_EQ(shot.At(left + 200, top + 10), mark);
  EXPECT_NE(shot.At(left + 199, top + 25), mark);
  EXPECT_NE(shot.At(left + 230, top + 41), mark);

  PostCharacter(form, 'q');
  EXPECT_EQ(app.WaitForExit(), 41u);
}

}  // namespace
}  // namespace e2e
