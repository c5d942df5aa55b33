// test-label: x11
// The X11 display's selections against another client on a real server
// (Xvfb + openbox), driven in this process: a paste takes what the owner
// sends, decoded by the type the owner gave it, and returns as soon as it is
// there even when the owner sends nothing more; the clipboard is offered
// under the names GTK programs use; at the end a clipboard manager takes the
// clipboard and the display does not wait past its answer.
//
// The display's waits are set far beyond the tests' own deadlines, so a wait
// that runs to its timeout instead of ending with the answer fails the test.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "X11Session.h"
// Xlib's macros (None, Bool, Status) after GoogleTest's headers.
#include "display/DisplayX11.h"
#include <X11/Xatom.h>
#include "SelectionNotify.h"

namespace {

using fqtest::RunWithDeadline;
using fqtest::X11Session;
using namespace std::chrono_literals;

constexpr bigtime_t kDisplayWait = 120000000;  // 2 minutes: never reached in a passing test

// A second X client with a window of its own, as another program is.
class OtherClient {
 public:
  explicit OtherClient(const std::string& display) {
    fX = XOpenDisplay(display.c_str());
    if (fX == nullptr) return;
    fWindow = XCreateSimpleWindow(fX, DefaultRootWindow(fX), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(fX, fWindow, PropertyChangeMask);
    XFlush(fX);
  }
  ~OtherClient() {
    if (fX != nullptr) XCloseDisplay(fX);
  }
  bool Ok() const { return fX != nullptr; }
  ::Display* X() const { return fX; }
  ::Window Window() const { return fWindow; }
  Atom Intern(const char* name) { return XInternAtom(fX, name, False); }

  // The next event, waiting at most `deadline`.
  bool Next(XEvent* event, std::chrono::milliseconds deadline = 20s) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (XPending(fX) == 0) {
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                         end - std::chrono::steady_clock::now())
                         .count());
      if (left <= 0) return false;
      pollfd p{ConnectionNumber(fX), POLLIN, 0};
      poll(&p, 1, left);
    }
    XNextEvent(fX, event);
    return true;
  }

  // A time from the server (a zero-length append makes it send one).
  Time ServerTime() {
    Atom stamp = Intern("_FQ_TEST_STAMP");
    XChangeProperty(fX, fWindow, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    while (Next(&event))
      if (event.type == PropertyNotify && event.xproperty.atom == stamp)
        return event.xproperty.time;
    return CurrentTime;
  }

  // Tells the requestor of `request` that its conversion is done: the
  // answer is in `property`, or refused when None.
  void Answer(const XSelectionRequestEvent& request, Atom property) {
    fqtest::SendSelectionNotify(fX, request, property);
  }

  bool Own(Atom selection) {
    XSetSelectionOwner(fX, selection, fWindow, ServerTime());
    return XGetSelectionOwner(fX, selection) == fWindow;
  }

  // Converts `selection` to `target` as a requestor: the property's type and
  // bytes, or nothing when refused.
  bool Convert(Atom selection, Atom target, Atom* type, std::string* bytes) {
    Atom property = Intern("_FQ_TEST_PASTE");
    XConvertSelection(fX, selection, target, property, fWindow, ServerTime());
    XEvent event;
    while (Next(&event)) {
      if (event.type != SelectionNotify) continue;
      if (event.xselection.property == None) return false;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(fX, fWindow, property, 0, 1 << 20, True, AnyPropertyType, type,
                             &format, &count, &after, &data) != Success)
        return false;
      if (format == 32) {
        // Atoms come back as longs.
        bytes->assign(reinterpret_cast<char*>(data), count * sizeof(long));
      } else {
        bytes->assign(reinterpret_cast<char*>(data), count);
      }
      if (data != nullptr) XFree(data);
      return true;
    }
    return false;
  }

 private:
  ::Display* fX = nullptr;
  ::Window fWindow = 0;
};

// The program's display on the session's server, with selection waits
// that a passing test never reaches.
std::unique_ptr<display::X11Display> OpenDisplay(X11Session& s) {
  auto x = display::X11Display::Open(s.DisplayName().c_str());
  if (x != nullptr) x->SetSelectionTimeouts(kDisplayWait, kDisplayWait);
  return x;
}

struct OwnerCase {
  const char* what;
  // Target asked for -> (type answered, bytes); targets not listed are refused.
  std::vector<std::tuple<const char*, const char*, std::string>> answers;
  std::string pasted;  // what the display must give, UTF-8
};

void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.what; }

class PasteFromAnotherClient : public testing::TestWithParam<OwnerCase> {};

TEST_P(PasteFromAnotherClient, ReturnsTheOwnersTextDecodedByItsTypeAsSoonAsItArrives) {
  const OwnerCase& c = GetParam();
  X11Session s;
  ASSERT_TRUE(s.Start());
  auto x = OpenDisplay(s);
  ASSERT_NE(x, nullptr);

  OtherClient owner(s.DisplayName());
  ASSERT_TRUE(owner.Ok());
  Atom clipboard = owner.Intern("CLIPBOARD");
  ASSERT_TRUE(owner.Own(clipboard));

  // The owner answers each request once and then sends nothing more.
  std::atomic<bool> serving{true};
  std::vector<std::string> asked;
  std::thread server([&] {
    XEvent event;
    while (serving) {
      if (!owner.Next(&event, 200ms)) continue;
      if (event.type != SelectionRequest) continue;
      const XSelectionRequestEvent& request = event.xselectionrequest;
      char* name = XGetAtomName(owner.X(), request.target);
      asked.push_back(name != nullptr ? name : "?");
      Atom answered = None;
      for (const auto& [target, type, bytes] : c.answers) {
        if (name == nullptr || std::string(name) != target) continue;
        XChangeProperty(owner.X(), request.requestor, request.property, owner.Intern(type), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                        int(bytes.size()));
        answered = request.property;
      }
      if (name != nullptr) XFree(name);
      owner.Answer(request, answered);
    }
  });

  std::string pasted;
  RunWithDeadline(c.what, 20s, [&] { pasted = x->SelectionText(display::Selection::Clipboard); });
  serving = false;
  server.join();
  EXPECT_EQ(pasted, c.pasted);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), "UTF8_STRING") << "UTF-8 is asked for first";
  x->Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Owners, PasteFromAnotherClient,
    testing::Values(
        OwnerCase{"UTF-8",
                  {{"UTF8_STRING", "UTF8_STRING", "caf\xc3\xa9 \xe2\x9c\x93"}},
                  "caf\xc3\xa9 \xe2\x9c\x93"},
        OwnerCase{"ISO 8859-1 only", {{"STRING", "STRING", "caf\xe9"}}, "caf\xc3\xa9"},
        OwnerCase{
            "ISO 8859-1 answered for UTF-8", {{"UTF8_STRING", "STRING", "caf\xe9"}}, "caf\xc3\xa9"},
        OwnerCase{
            "compound text only", {{"COMPOUND_TEXT", "COMPOUND_TEXT", "caf\xe9"}}, "caf\xc3\xa9"},
        OwnerCase{"TEXT only, as ISO 8859-1", {{"TEXT", "STRING", "caf\xe9"}}, "caf\xc3\xa9"},
        OwnerCase{"nothing but an image", {}, ""}),
    [](const testing::TestParamInfo<OwnerCase>& info) {
      return "Case" + std::to_string(info.index);
    });

TEST(X11Clipboard, OursIsOfferedUnderTheNamesGtkProgramsUse) {
  X11Session s;
  ASSERT_TRUE(s.Start());
  auto x = display::X11Display::Open(s.DisplayName().c_str());
  ASSERT_NE(x, nullptr);
  OtherClient other(s.DisplayName());
  ASSERT_TRUE(other.Ok());
  Atom clipboard = other.Intern("CLIPBOARD");
  x->SetSelectionText(display::Selection::Clipboard, "caf\xc3\xa9 \xe2\x9c\x93");
  ASSERT_TRUE(fqtest::WaitFor([&] { return XGetSelectionOwner(other.X(), clipboard) != None; }));

  Atom type = None;
  std::string bytes;
  ASSERT_TRUE(other.Convert(clipboard, other.Intern("TARGETS"), &type, &bytes));
  std::vector<std::string> targets;
  for (size_t i = 0; i + sizeof(long) <= bytes.size(); i += sizeof(long)) {
    long atom;
    memcpy(&atom, bytes.data() + i, sizeof atom);
    char* name = XGetAtomName(other.X(), Atom(atom));
    if (name != nullptr) targets.push_back(name);
    if (name != nullptr) XFree(name);
  }
  for (const char* wanted :
       {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"})
    EXPECT_NE(std::find(targets.begin(), targets.end(), wanted), targets.end()) << wanted;

  struct Want {
    const char* target;
    const char* type;
    std::string bytes;
  };
  for (const Want& want :
       {Want{"text/plain;charset=utf-8", "text/plain;charset=utf-8", "caf\xc3\xa9 \xe2\x9c\x93"},
        Want{"text/plain", "text/plain", "caf? ?"},
        Want{"UTF8_STRING", "UTF8_STRING", "caf\xc3\xa9 \xe2\x9c\x93"},
        Want{"STRING", "STRING", "caf\xe9 ?"}}) {
    SCOPED_TRACE(want.target);
    ASSERT_TRUE(other.Convert(clipboard, other.Intern(want.target), &type, &bytes));
    EXPECT_EQ(type, other.Intern(want.type));
    EXPECT_EQ(bytes, want.bytes);
  }
  x->Stop();
}

TEST(X11Clipboard, AtTheEndAClipboardManagerTakesTheClipboardWithoutAWaitPastItsAnswer) {
  X11Session s;
  ASSERT_TRUE(s.Start());
  auto x = OpenDisplay(s);
  ASSERT_NE(x, nullptr);

  // The manager (freedesktop ClipboardManager): owns CLIPBOARD_MANAGER, and
  // on SAVE_TARGETS reads the listed targets from the clipboard's owner,
  // then tells the requestor it is done. It sends nothing after that.
  OtherClient manager(s.DisplayName());
  ASSERT_TRUE(manager.Ok());
  Atom clipboard = manager.Intern("CLIPBOARD");
  ASSERT_TRUE(manager.Own(manager.Intern("CLIPBOARD_MANAGER")));
  x->SetSelectionText(display::Selection::Clipboard, "kept after the end \xe2\x9c\x93");
  ASSERT_TRUE(fqtest::WaitFor([&] { return XGetSelectionOwner(manager.X(), clipboard) != None; }));

  std::string saved;
  std::atomic<bool> answered{false};
  std::thread serve([&] {
    XEvent event;
    while (manager.Next(&event)) {
      if (event.type != SelectionRequest) continue;
      XSelectionRequestEvent request = event.xselectionrequest;
      if (request.target != manager.Intern("SAVE_TARGETS")) continue;
      Atom type = None;
      manager.Convert(clipboard, manager.Intern("UTF8_STRING"), &type, &saved);
      manager.Answer(request, request.property);
      answered = true;
      return;
    }
  });
  RunWithDeadline("the end with a clipboard manager", 20s, [&] { x->Stop(); });
  serve.join();
  EXPECT_TRUE(answered.load());
  EXPECT_EQ(saved, "kept after the end \xe2\x9c\x93");
}

}  // namespace
