// Enter and Esc on a form, as the application's loop hands keys to the
// form's dialog manager: Enter where no push button has the focus presses
// the form's default button (while it shows and is enabled), a push button
// with the focus takes Enter itself, Esc presses nothing; the button Enter
// would press is the one drawn as the default. The keys are posted to the
// control with the focus, as the system queues a typed key there.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "classlib/application.h"
#include "classlib/controls.h"
#include "classlib/forms.h"

namespace {

// A form with a control of each kind that the focus can rest on: a path
// edit (with its browse button), a text that is only read, a radio group,
// and two push buttons, "OK" its default button.
class KeysForm : public TForm {
 public:
  KeysForm() : TForm("Keys", {.Caption = "Keys", .ClientWidth = 300, .ClientHeight = 200}) {
    path = Add<TBrowseEdit>("Path", TBounds{8, 8, 200, 21}, "C:\\Folder");
    text = Add<TMemo>("Text", TBounds{8, 40, 200, 50}, TMemoStyle{.VerticalScrollBar = true});
    text->SetLines({"A text that is only read,", "over two lines."});
    choice = Add<TRadioGroup>("Choice", TBounds{8, 96, 200, 60}, " Choice ",
                              std::vector<std::string>{"One", "Two"});
    ok = Add<TButton>("OK", TBounds{8, 168, 75, 25}, "OK");
    other = Add<TButton>("Other", TBounds{88, 168, 75, 25}, "Other");
    ok->OnClick = [this] { pressed.push_back("OK"); };
    other->OnClick = [this] { pressed.push_back("Other"); };
    ok->SetDefault(true);
  }

  // The first child window of `parent` of this class.
  static HWND ChildOf(TControl* parent, const char* windowClass) {
    return FindWindowExA(parent->Handle(), nullptr, windowClass, nullptr);
  }

  TBrowseEdit* path = nullptr;
  TMemo* text = nullptr;
  TRadioGroup* choice = nullptr;
  TButton* ok = nullptr;
  TButton* other = nullptr;
  std::vector<std::string> pressed;
};

enum class Focus { PathEdit, ReadOnlyText, RadioItem, OtherButton, DefaultButton };
enum class DefaultState { Shown, Hidden, Disabled, NoneSet };

struct KeyCase {
  const char* name;
  Focus focus;
  DefaultState state;
  WORD key;
  std::vector<std::string> pressed;  // the buttons the key pressed
  const char* drawnDefault;          // the push button drawn as the default, or null
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

const KeyCase kCases[] = {
    {"EnterInThePathEditPressesTheDefault", Focus::PathEdit, DefaultState::Shown, VK_RETURN, {"OK"}, "OK"},
    {"EnterInAReadOnlyTextPressesTheDefault",
     Focus::ReadOnlyText,
     DefaultState::Shown,
     VK_RETURN,
     {"OK"},
     "OK"},
    {"EnterOnARadioItemPressesTheDefault", Focus::RadioItem, DefaultState::Shown, VK_RETURN, {"OK"}, "OK"},
    {"EnterOnTheDefaultPressesIt", Focus::DefaultButton, DefaultState::Shown, VK_RETURN, {"OK"}, "OK"},
    {"AnotherButtonWithTheFocusTakesEnterItself",
     Focus::OtherButton,
     DefaultState::Shown,
     VK_RETURN,
     {"Other"},
     "Other"},
    {"AHiddenDefaultIsNotPressed", Focus::PathEdit, DefaultState::Hidden, VK_RETURN, {}, nullptr},
    {"ADisabledDefaultIsNotPressed", Focus::PathEdit, DefaultState::Disabled, VK_RETURN, {}, nullptr},
    {"WithoutADefaultEnterInAnEditPressesNothing",
     Focus::PathEdit,
     DefaultState::NoneSet,
     VK_RETURN,
     {},
     nullptr},
    {"EscInThePathEditPressesNothing", Focus::PathEdit, DefaultState::Shown, VK_ESCAPE, {}, "OK"},
    {"EscInAReadOnlyTextPressesNothing", Focus::ReadOnlyText, DefaultState::Shown, VK_ESCAPE, {}, "OK"},
    {"EscOnTheDefaultPressesNothing", Focus::DefaultButton, DefaultState::Shown, VK_ESCAPE, {}, "OK"},
};

class DefaultButton : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override { Application().Initialize(); }
};

HWND FocusTarget(KeysForm& form, Focus focus) {
  switch (focus) {
    case Focus::PathEdit:
      return KeysForm::ChildOf(form.path, "Edit");
    case Focus::ReadOnlyText:
      return form.text->Handle();
    case Focus::RadioItem:
      return KeysForm::ChildOf(form.choice, "Button");
    case Focus::OtherButton:
      return form.other->Handle();
    case Focus::DefaultButton:
      return form.ok->Handle();
  }
  return nullptr;
}

// The form's push button drawn as the default, by name.
std::string DrawnDefault(KeysForm& form) {
  std::string drawn;
  for (TButton* button : {form.ok, form.other})
    if ((GetWindowLongA(button->Handle(), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      drawn += (drawn.empty() ? "" : ", ") + button->Name();
  if ((GetWindowLongA(form.path->ButtonHandle(), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
    drawn += (drawn.empty() ? "" : ", ") + std::string("browse");
  return drawn;
}

TEST_P(DefaultButton, PressesWhatTheKeyAsksFor) {
  const KeyCase& c = GetParam();
  KeysForm form;
  form.ShowForm();
  switch (c.state) {
    case DefaultState::Shown:
      break;
    case DefaultState::Hidden:
      form.ok->Hide();
      break;
    case DefaultState::Disabled:
      form.ok->SetEnabled(false);
      break;
    case DefaultState::NoneSet:
      form.ok->SetDefault(false);
      break;
  }
  EXPECT_EQ(form.ok->Default(), c.state != DefaultState::NoneSet);
  HWND target = FocusTarget(form, c.focus);
  ASSERT_NE(target, nullptr);
  FocusWindow(target);
  ASSERT_EQ(GetFocus(), target);
  EXPECT_EQ(DrawnDefault(form), c.drawnDefault ? c.drawnDefault : "");

  const std::string textBefore = form.text->Caption();
  const std::string pathBefore = form.path->Path();
  PostMessageA(target, WM_KEYDOWN, c.key, 1);
  PostMessageA(target, WM_KEYUP, c.key, 0xC0000001);
  Application().ProcessMessages();

  EXPECT_EQ(form.pressed, c.pressed);
  // Nothing else happened: the form is open, the texts are as they were.
  EXPECT_TRUE(form.Visible());
  EXPECT_FALSE(Application().Terminated());
  EXPECT_EQ(form.text->Caption(), textBefore);
  EXPECT_EQ(form.path->Path(), pathBefore);
}

INSTANTIATE_TEST_SUITE_P(Keys, DefaultButton, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// Making another button the default takes it from the first; the focus
// moving between a push button and the other controls moves the drawn
// default with it.
TEST(DefaultButtonDrawing, FollowsTheFocusAndTheDefault) {
  Application().Initialize();
  KeysForm form;
  form.ShowForm();
  HWND edit = KeysForm::ChildOf(form.path, "Edit");
  const struct {
    std::function<void()> step;
    const char* drawn;
  } steps[] = {
      {[&] { FocusWindow(edit); }, "OK"},
      {[&] { FocusWindow(form.other->Handle()); }, "Other"},
      {[&] { FocusWindow(form.path->ButtonHandle()); }, "browse"},
      {[&] { FocusWindow(form.text->Handle()); }, "OK"},
      {[&] { form.other->SetDefault(true); }, "Other"},
      {[&] { FocusWindow(form.ok->Handle()); }, "OK"},
      {[&] { FocusWindow(edit); }, "Other"},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    steps[i].step();
    EXPECT_EQ(DrawnDefault(form), steps[i].drawn);
  }
  EXPECT_FALSE(form.ok->Default());
  EXPECT_TRUE(form.other->Default());
}

}  // namespace
