// test-label: x11
// What taskbars and window switchers read from the program's windows: the
// program's icon at 16, 32, 48 and 64 pixels, one window group and client
// leader for all windows of the run, the class "Flipquill" (the desktop
// entry's StartupWMClass) and the title "Note".
#include <gtest/gtest.h>

#include <regex>

#include "X11Session.h"

namespace fqtest {
namespace {

// The first window id ("0x...") after `label` in xprop's output, or "".
std::string IdAfter(const std::string& out, const std::string& label) {
  size_t at = out.find(label);
  if (at == std::string::npos) return "";
  std::smatch match;
  std::string rest = out.substr(at + label.size());
  return std::regex_search(rest, match, std::regex("0x[0-9a-f]+")) ? match.str() : "";
}

TEST(X11Identity, EveryNoteCarriesTheIconAndOneGroupOfTheRun) {
  X11Session s;
  ASSERT_TRUE(s.Start());
  s.WriteSettings();
  s.WriteNotes({{BRect(100, 100, 300, 200), "one"}, {BRect(400, 100, 600, 200), "two"}});
  pid_t program = s.Launch();
  std::vector<std::string> notes;
  ASSERT_TRUE(WaitFor([&] { return (notes = s.Windows(program)).size() == 2; }));

  std::string leader;
  for (const std::string& id : notes) {
    SCOPED_TRACE("window " + id);
    std::string icon = s.Property(id, "_NET_WM_ICON");
    for (const char* size : {"16 x 16", "32 x 32", "48 x 48", "64 x 64"})
      EXPECT_NE(icon.find(std::string("Icon (") + size + ")"), std::string::npos) << size;
    EXPECT_NE(s.Property(id, "WM_CLASS").find("= \"flipquill\", \"Flipquill\""), std::string::npos);
    EXPECT_NE(s.Property(id, "_NET_WM_NAME").find("= \"Note\""), std::string::npos);
    std::string group = IdAfter(s.Property(id, "WM_HINTS"), "group leader:");
    std::string client = IdAfter(s.Property(id, "WM_CLIENT_LEADER"), "window id #");
    ASSERT_FALSE(group.empty());
    EXPECT_EQ(client, group);
    if (leader.empty()) leader = group;
    EXPECT_EQ(group, leader) << "not one group for the run";
  }
  // The leader is a window of its own, never shown, that names the program too.
  char hex[32];
  for (const std::string& id : notes) {
    std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(id));
    EXPECT_NE(leader, hex);
  }
  EXPECT_FALSE(s.GeometryOf(leader).viewable);
  EXPECT_NE(s.Property(leader, "WM_CLASS").find("\"Flipquill\""), std::string::npos);
  EXPECT_NE(s.Property(leader, "_NET_WM_ICON").find("Icon (64 x 64)"), std::string::npos);
}

}  // namespace
}  // namespace fqtest
