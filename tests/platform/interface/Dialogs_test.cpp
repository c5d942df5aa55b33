// A small dialog built from the toolkit's pieces and used the way a user uses
// one, through injected pointer and key input only: a text view with a
// context menu (a pop-up menu with a submenu), a check box, a text control and
// a button that asks a question in an alert.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "Alert.h"
#include "AppDefs.h"
#include "Button.h"
#include "CheckBox.h"
#include "Desktop.h"
#include "MenuItem.h"
#include "PopUpMenu.h"
#include "TextControl.h"
#include "TextView.h"

namespace {

using namespace fqtest;

constexpr uint32 kMsgInsert = FourCC("INSR");  // field "text"
constexpr uint32 kMsgClear = FourCC("CLER");
constexpr uint32 kMsgField = FourCC("FLD_");
constexpr uint32 kMsgAsk = FourCC("ASK_");

// A text view whose secondary button opens a context menu, as a note's does.
class Editor : public BTextView {
 public:
  explicit Editor(BRect frame)
      : BTextView(frame, "Editor", frame.OffsetToCopy(0, 0).InsetByCopy(4, 4), B_FOLLOW_ALL_SIDES,
                  B_WILL_DRAW | B_NAVIGABLE) {}

  void MouseDown(BPoint where) override {
    uint32 buttons = 0;
    GetMouse(&where, &buttons, true);
    if (buttons != B_SECONDARY_MOUSE_BUTTON) return BTextView::MouseDown(where);
    BPopUpMenu menu("context", false, false);
    menu.AddItem(new BMenuItem("Clear", new BMessage(kMsgClear)));
    menu.AddSeparatorItem();
    auto* insert = new BMenu("Insert");
    for (const char* word : {"Hello", "World"}) {
      auto* message = new BMessage(kMsgInsert);
      message->AddString("text", word);
      insert->AddItem(new BMenuItem(word, message));
    }
    menu.AddItem(insert);
    insert->SetTargetForItems(Window());
    menu.SetTargetForItems(Window());
    BMenuItem* chosen = menu.Go(ConvertToScreen(where), false, false, false);
    if (chosen == nullptr || chosen->Message() == nullptr) return;
    BLooper* looper = nullptr;
    BHandler* target = chosen->Target(&looper);
    looper->PostMessage(chosen->Message(), target);
  }
};

class Panel : public BWindow {
 public:
  Panel()
      : BWindow(BRect(200, 150, 599, 449), "Panel", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
                B_NOT_RESIZABLE) {
    Lock();
    auto* back = new BView(Bounds(), "back", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    AddChild(back);
    editor = new Editor(BRect(10, 10, 389, 139));
    back->AddChild(editor);
    box = new BCheckBox(BRect(10, 150, 0, 0), "Box", "Keep the text", nullptr);
    back->AddChild(box);
    box->ResizeToPreferred();
    field =
        new BTextControl(BRect(10, 190, 300, 0), "Field", "Count :", "0", new BMessage(kMsgField));
    back->AddChild(field);
    float w, h;
    field->GetPreferredSize(&w, &h);
    field->ResizeTo(290, h);
    back->AddChild(new BButton(BRect(10, 240, 110, 264), "Ask", "Ask", new BMessage(kMsgAsk)));
    Unlock();
  }

  void MessageReceived(BMessage* m) override {
    switch (m->what) {
      case kMsgInsert: {
        std::string text = m->GetString("text");
        editor->Insert(text.c_str());
        return;
      }
      case kMsgClear:
        editor->SetText("");
        return;
      case kMsgField:
        committed = field->Text();
        commits++;
        return;
      case kMsgAsk: {
        // Blocks this window's thread only, like the program's own questions.
        auto* alert = new BAlert("Question", "Untick the box ?", "No", "Yes", nullptr,
                                 B_WIDTH_AS_USUAL, B_STOP_ALERT);
        if (alert->Go() == 1) box->SetValue(B_CONTROL_OFF);
        answered++;
        return;
      }
      default:
        BWindow::MessageReceived(m);
    }
  }

  Editor* editor;
  BCheckBox* box;
  BTextControl* field;
  std::string committed;
  std::atomic<int> commits{0};
  std::atomic<int> answered{0};
};

TEST(Dialogs, MenuCheckBoxTextControlAndAlertByInputOnly) {
  Desktop desk;
  Panel* panel = nullptr;
  desk.StartApp([&] {
    return new TestApp([&] {
      panel = new Panel;
      panel->Show();
    });
  });
  BWindow* window = desk.WaitForWindow("Panel");
  ASSERT_EQ(window, panel);
  auto text = [&] {
    return desk.OnWindow(panel, [&] { return std::string(panel->editor->Text()); });
  };

  // Context menu: click it open, hover "Insert" to cascade, click "World".
  ViewSpot editor = desk.FindView(panel, "Editor");
  desk.Click(editor.Center(), B_SECONDARY_MOUSE_BUTTON);
  ASSERT_TRUE(desk.WaitFor([&] { return desk.Display().GrabbingWindow() != display::kNoWindow; },
                           "the context menu"));
  auto popups = [&] {
    std::vector<display::VirtualDisplay::WindowInfo> out;
    for (const auto& w : desk.Display().Windows())
      if (w.popup && w.visible) out.push_back(w);
    return out;
  };
  BRect menu = popups().at(0).frame;
  // Items: Clear, separator, Insert; rows from the menu's own layout.
  float row = (menu.Height() - 2 * BMenu::kPadding - BMenu::kSeparatorHeight) / 2;
  BPoint insertItem(menu.left + 30,
                    menu.top + BMenu::kPadding + row + BMenu::kSeparatorHeight + row / 2);
  desk.MoveTo(insertItem);
  ASSERT_TRUE(desk.WaitFor([&] { return popups().size() == 2; }, "the Insert submenu"));
  BRect sub;
  for (const auto& w : popups())
    if (w.frame != menu) sub = w.frame;
  desk.Click(BPoint(sub.left + 30, sub.top + BMenu::kPadding + row * 1.5f));  // "World"
  ASSERT_TRUE(desk.WaitFor([&] { return text() == "World"; }, "the chosen word inserted"));
  EXPECT_TRUE(popups().empty());

  // Press, drag to "Clear", let go: the release ends at the menu (it holds
  // the grab), and the panel's next press still reaches the view under it.
  desk.Press(editor.Center(), B_SECONDARY_MOUSE_BUTTON);
  ASSERT_TRUE(desk.WaitFor([&] { return desk.Display().GrabbingWindow() != display::kNoWindow; },
                           "the context menu, again"));
  menu = popups().at(0).frame;
  desk.MoveTo(BPoint(menu.left + 20, menu.top + BMenu::kPadding + row / 2));
  desk.MoveTo(BPoint(menu.left + 30, menu.top + BMenu::kPadding + row / 2));  // "Clear"
  desk.Release(B_SECONDARY_MOUSE_BUTTON);
  ASSERT_TRUE(desk.WaitFor([&] { return text().empty(); }, "the text cleared"));

  // The check box.
  ViewSpot box = desk.FindView(panel, "Box");
  desk.ClickViewAt(box, BPoint(6, box.screenFrame.Height() / 2));
  desk.Settle();
  EXPECT_EQ(desk.OnWindow(panel, [&] { return panel->box->Value(); }), B_CONTROL_ON);

  // Typing goes on in the text view.
  desk.ClickView(editor);
  desk.Type("World!");
  desk.Settle();
  EXPECT_EQ(text(), "World!");

  // The text control: type a number, Enter commits it.
  ViewSpot field = desk.FindView(panel, "Field");
  desk.ClickViewAt(field, BPoint(field.screenFrame.Width() - 10, field.screenFrame.Height() / 2));
  desk.Key(B_END);
  desk.Key(B_BACKSPACE);
  desk.Type("42");
  desk.Key(B_ENTER);
  ASSERT_TRUE(desk.WaitFor([&] { return panel->commits.load() == 1; }, "the field's message"));
  EXPECT_EQ(desk.OnWindow(panel, [&] { return panel->committed; }), "42");

  // The button asks; the alert blocks the panel's thread until answered.
  desk.ClickView(desk.FindView(panel, "Ask"));
  BWindow* alert = desk.WaitForWindow("Question");
  ASSERT_NE(alert, nullptr);
  ASSERT_TRUE(desk.WaitFor(
      [&] {
        auto info = desk.Display().FindWindow("Question");
        return info && info->presents > 0;
      },
      "the alert drawn"));
  BRect frame = desk.Display().FindWindow("Question")->frame;
  EXPECT_NEAR((frame.left + frame.right) / 2, 512, 1.5);  // centred on the screen
  desk.Key(B_ENTER);                                      // the default, last button: "Yes"
  ASSERT_TRUE(desk.WaitWindowGone("Question"));
  ASSERT_TRUE(desk.WaitFor([&] { return panel->answered.load() == 1; }, "the answer"));
  EXPECT_EQ(desk.OnWindow(panel, [&] { return panel->box->Value(); }), B_CONTROL_OFF);
}

}  // namespace
