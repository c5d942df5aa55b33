// make install / uninstall / install-autostart (scripts/desktop-install.sh)
// in a home of its own, checked through the desktop's own tools; and the
// installed icons against the program's icon artwork.
#include <gtest/gtest.h>
#include <cairo.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Files.h"
#include "Spawn.h"
#include "app/Icons.h"

namespace {

using namespace fqtest;

const std::string kSource = FLIPQUILL_SOURCE_DIR;

// Every file and folder under `root` (relative names, sorted), with the
// mimeapps.list's content: what an uninstall must bring back.
std::string Listing(const std::string& root) {
  return ShellOutput("cd '" + root +
                     "' && find . | LC_ALL=C sort && cat .config/mimeapps.list 2>/dev/null");
}

class MakeInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fFolder.Path().empty());
    fRoot = fFolder.Path();
    fHome = fRoot + "/home";
    fEnv = DesktopToolsEnv(fHome);
    // The program as the build made it (with its symbols), and the icons the
    // build drew.
    fBinary = fRoot + "/built/flipquill";
    ShellOutput("mkdir -p '" + fHome + "' '" + fRoot + "/built' && cp '" FLIPQUILL_BINARY "' '" +
                fBinary + "'");
    fIcons = std::string(FLIPQUILL_BINARY).substr(0, std::string(FLIPQUILL_BINARY).rfind('/')) +
             "/icons";
  }

  std::string Script(const std::string& args, const std::string& env = "") {
    return ShellOutput(fEnv + env + " '" + kSource + "/scripts/desktop-install.sh' " + args +
                       " 2>&1");
  }
  std::string Install(const std::string& env = "") {
    return Script("install '" + fBinary + "' '" + fIcons + "'", env);
  }

  TempFolder fFolder{"fq-install"};
  std::string fRoot, fHome, fEnv, fBinary, fIcons;
};

TEST_F(MakeInstall, UserLevelInstallMakesUsTheHandlerAndUninstallUndoesIt) {
  Install();
  std::string prefix = fHome + "/.local";
  EXPECT_TRUE(FileExists(prefix + "/bin/flipquill"));
  for (const char* size : {"16x16", "32x32", "48x48", "64x64", "128x128"}) {
    EXPECT_TRUE(
        FileExists(prefix + "/share/icons/hicolor/" + size + "/mimetypes/message-flipquill.png"));
    EXPECT_TRUE(FileExists(prefix + "/share/icons/hicolor/" + size + "/apps/flipquill.png"));
  }
  EXPECT_TRUE(FileExists(prefix + "/share/icons/hicolor/scalable/apps/flipquill.svg"));
  std::string entry = ReadFile(prefix + "/share/applications/x-vnd.Flipquill.desktop");
  EXPECT_NE(entry.find("Exec=" + prefix + "/bin/flipquill --open %F\n"), std::string::npos)
      << entry;
  // Panels match the windows' class to the entry, and show its icon.
  EXPECT_NE(entry.find("\nStartupWMClass=Flipquill\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=flipquill\n"), std::string::npos) << entry;
  // Installed stripped: no symbol table and no debug sections, and smaller
  // than the build (by how much depends on the build: a sanitizer build
  // keeps most of its size).
  EXPECT_EQ(ShellOutput("readelf -S '" + prefix +
                        "/bin/flipquill' | grep -c -e '\\.symtab' -e '\\.debug'"),
            "0");
  struct stat built, installed;
  ASSERT_EQ(stat(fBinary.c_str(), &built), 0);
  ASSERT_EQ(stat((prefix + "/bin/flipquill").c_str(), &installed), 0);
  EXPECT_LT(installed.st_size, built.st_size);

  std::string note = fHome + "/note.flipquill";
  std::ofstream(note, std::ios::binary)
      << std::string("\0Flipquill note", 15) << std::string(96, '\0') << "hello";
  EXPECT_EQ(ShellOutput(fEnv + "xdg-mime query filetype '" + note + "'"), "message/Flipquill");
  EXPECT_EQ(ShellOutput(fEnv + "xdg-mime query default message/Flipquill"),
            "x-vnd.Flipquill.desktop");

  Script("autostart");
  std::string autostart = ReadFile(fHome + "/.config/autostart/flipquill.desktop");
  EXPECT_NE(autostart.find("Exec=" + prefix + "/bin/flipquill\n"), std::string::npos) << autostart;

  Script("uninstall");
  EXPECT_FALSE(FileExists(prefix + "/bin/flipquill"));
  EXPECT_FALSE(FileExists(prefix + "/share/applications/x-vnd.Flipquill.desktop"));
  EXPECT_FALSE(FileExists(prefix + "/share/mime/packages/message-flipquill.xml"));
  EXPECT_FALSE(FileExists(fHome + "/.config/autostart/flipquill.desktop"));
  EXPECT_EQ(ReadFile(fHome + "/.config/mimeapps.list").find("Flipquill"), std::string::npos);
  EXPECT_NE(ShellOutput(fEnv + "xdg-mime query filetype '" + note + "'"), "message/Flipquill");
}

TEST_F(MakeInstall, StagedInstallKeepsOddPrefixesIntactAndTouchesNoDatabase) {
  // A prefix with every character the Exec key treats specially.
  std::string prefix = "/opt/a b/$x`y`\"q\"\\z%&";
  std::string stage = fHome + "/stage";
  std::string quotedPrefix;
  for (char c : prefix) {
    if (c == '\'')
      quotedPrefix += "'\\''";
    else
      quotedPrefix += c;
  }
  Install("PREFIX='" + quotedPrefix + "' DESTDIR='" + stage + "'");
  std::string entry = ReadFile(stage + prefix + "/share/applications/x-vnd.Flipquill.desktop");
  EXPECT_NE(entry.find("Exec=\"/opt/a b/\\\\$x\\\\`y\\\\`\\\\\"q\\\\\"\\\\\\\\z%%&/bin/flipquill\""
                       " --open %F\n"),
            std::string::npos)
      << entry;
  EXPECT_TRUE(FileExists(stage + prefix + "/bin/flipquill"));
  // Staging refreshes nothing and sets no default for anyone.
  EXPECT_FALSE(FileExists(stage + prefix + "/share/mime/types"));
  EXPECT_FALSE(FileExists(fHome + "/.config/mimeapps.list"));
}

// Uninstall brings back the file list of before the install: the program's
// files, the databases' files made for them (mime.cache and the rest,
// mimeinfo.cache, the icon cache), the folders made on the way and a
// mimeapps.list that held only our choice all go; what was there before
// stays, a mimeapps.list with the user's own choices included.
TEST_F(MakeInstall, UninstallLeavesTheFilesOfBeforeTheInstall) {
  struct Case {
    const char* name;
    bool userLevel;
    std::string mimeapps;  // the user's list before; empty for none
  } cases[] = {
      {"fresh home", true, ""},
      {"a list of the user's own", true, "[Default Applications]\ntext/plain=editor.desktop;\n"},
      {"a prefix outside the home with an icon theme", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellOutput("rm -rf '" + fHome + "' '" + fRoot + "/prefix' && mkdir -p '" + fHome + "'");
    std::string env;
    if (!c.userLevel) {
      // As /usr/local would be: a hicolor theme with its index, so that the
      // icon cache is made.
      std::string theme = fRoot + "/prefix/share/icons/hicolor";
      ShellOutput("mkdir -p '" + theme +
                  "' && printf '[Icon Theme]\\nName=Hicolor\\nDirectories=\\n' > '" + theme +
                  "/index.theme'");
      env = "PREFIX='" + fRoot + "/prefix'";
    }
    if (!c.mimeapps.empty()) {
      ShellOutput("mkdir -p '" + fHome + "/.config'");
      std::ofstream(fHome + "/.config/mimeapps.list") << c.mimeapps;
    }
    std::string before = Listing(fRoot);
    Install(env);
    std::string installed = Listing(fRoot);
    EXPECT_NE(installed.find("/bin/flipquill\n"), std::string::npos) << installed;
    EXPECT_NE(installed.find("/mime/mime.cache\n"), std::string::npos) << installed;
    EXPECT_NE(installed.find("/applications/mimeinfo.cache\n"), std::string::npos) << installed;
    if (!c.userLevel) {
      EXPECT_NE(installed.find("/hicolor/icon-theme.cache\n"), std::string::npos) << installed;
    }
    // At once, within the same second as the install.
    Script("uninstall", env);
    EXPECT_EQ(Listing(fRoot), before);
  }
}

// The icons make install copies are drawn by the program's own icon code, as
// the window icon is: the hand-drawn pictures at 16 and 32 pixels, the same
// picture from its shapes at the other sizes.
TEST(InstalledIcons, MatchTheProgramsIcon) {
  std::string icons =
      std::string(FLIPQUILL_BINARY).substr(0, std::string(FLIPQUILL_BINARY).rfind('/')) +
      "/icons/hicolor/";
  for (int size : {16, 32, 48, 64, 128}) {
    SCOPED_TRACE(size);
    std::string n = std::to_string(size);
    cairo_surface_t* s =
        cairo_image_surface_create_from_png((icons + n + "x" + n + "/apps/flipquill.png").c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(s), size);
    ASSERT_EQ(cairo_image_surface_get_height(s), size);
    std::vector<uint32> want = NoteIconPixels(size);
    ASSERT_EQ(want.size(), size_t(size * size));
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    int mismatches = 0;
    for (int y = 0; y < size; y++) {
      for (int x = 0; x < size; x++) {
        uint32 px = reinterpret_cast<const uint32*>(data + y * stride)[x];
        uint32 w = want[size_t(y * size + x)];
        uint32 a = w >> 24;
        // cairo's pixels are premultiplied: compare the same way, within
        // the rounding of a premultiplied byte.
        for (int shift : {0, 8, 16, 24}) {
          uint32 expected = shift == 24 ? a : (((w >> shift) & 0xff) * a + 127) / 255;
          int got = int((px >> shift) & 0xff);
          if (std::abs(got - int(expected)) > 1) {
            mismatches++;
            break;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
    cairo_surface_destroy(s);
  }
  // The hand-drawn pictures are the file type's icons, pixel for pixel.
  const rgb_color* palette = system_colors();
  std::vector<uint32> large = NoteIconPixels(32), mini = NoteIconPixels(16);
  for (int i = 0; i < 32 * 32; i++) {
    uint8 index = LargeIconBits()[i];
    uint32 want = index == B_TRANSPARENT_MAGIC_CMAP8
                      ? 0u
                      : 0xff000000u | (uint32(palette[index].red) << 16) |
                            (uint32(palette[index].green) << 8) | palette[index].blue;
    ASSERT_EQ(large[size_t(i)], want) << i;
  }
  EXPECT_EQ(mini[0], 0u);
  // The drawn sizes keep a transparent background and the note's yellow
  // within.
  std::vector<uint32> big = NoteIconPixels(128);
  EXPECT_EQ(big[0], 0u);
  EXPECT_EQ(big[40 * 128 + 40], 0xff000000u | (uint32(palette[242].red) << 16) |
                                    (uint32(palette[242].green) << 8) | palette[242].blue);
  EXPECT_TRUE(NoteIconPixels(0).empty());
  std::string svg = ReadFile(icons + "scalable/apps/flipquill.svg");
  EXPECT_EQ(svg, NoteIconSvg());
  EXPECT_NE(svg.find("viewBox=\"0 0 32 32\""), std::string::npos);
  if (access("/usr/bin/xmllint", X_OK) == 0) {
    EXPECT_EQ(ShellOutput("xmllint --noout '" + icons + "scalable/apps/flipquill.svg' 2>&1"), "");
  }
}

}  // namespace
