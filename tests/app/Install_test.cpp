// make install / uninstall / install-autostart (scripts/desktop-install.sh)
// in a home of its own, checked through the desktop's own tools; and the
// installed icons against the program's icon artwork.
#include <gtest/gtest.h>
#include <cairo.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Bitmap.h"
#include "app/Icons.h"

namespace {

const std::string kSource = FLIPQUILL_SOURCE_DIR;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class MakeInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/fq-install-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    fHome = name;
    fEnv = "env -u XDG_DATA_DIRS -u XDG_CURRENT_DESKTOP HOME='" + fHome + "' XDG_DATA_HOME='" +
           fHome + "/.local/share' XDG_CONFIG_HOME='" + fHome + "/.config' ";
    fBinary = fHome + "/built/flipquill";
    Shell("mkdir -p '" + fHome + "/built' && printf '#!/bin/sh\\n' > '" + fBinary +
        "' && chmod +x '" + fBinary + "'");
  }
  void TearDown() override { Shell("rm -rf '" + fHome + "'"); }

  std::string Script(const std::string& args) {
    return Shell(fEnv + "'" + kSource + "/scripts/desktop-install.sh' " + args + " 2>&1");
  }

  std::string fHome, fEnv, fBinary;
};

TEST_F(MakeInstall, UserLevelInstallMakesUsTheHandlerAndUninstallUndoesIt) {
  Script("install '" + fBinary + "'");
  std::string prefix = fHome + "/.local";
  EXPECT_TRUE(Exists(prefix + "/bin/flipquill"));
  for (const char* size : {"16x16", "32x32"})
    EXPECT_TRUE(Exists(prefix + "/share/icons/hicolor/" + size + "/mimetypes/message-flipquill.png"));
  std::string entry = ReadAll(prefix + "/share/applications/x-vnd.Flipquill.desktop");
  EXPECT_NE(entry.find("Exec=" + prefix + "/bin/flipquill --open %F\n"), std::string::npos)
      << entry;

  std::string note = fHome + "/note.flipquill";
  std::ofstream(note, std::ios::binary)
      << std::string("\0Flipquill note", 15) << std::string(96, '\0') << "hello";
  EXPECT_EQ(Shell(fEnv + "xdg-mime query filetype '" + note + "'"), "message/Flipquill");
  EXPECT_EQ(Shell(fEnv + "xdg-mime query default message/Flipquill"), "x-vnd.Flipquill.desktop");

  Script("autostart");
  std::string autostart = ReadAll(fHome + "/.config/autostart/flipquill.desktop");
  EXPECT_NE(autostart.find("Exec=" + prefix + "/bin/flipquill\n"), std::string::npos)
      << autostart;

  Script("uninstall");
  EXPECT_FALSE(Exists(prefix + "/bin/flipquill"));
  EXPECT_FALSE(Exists(prefix + "/share/applications/x-vnd.Flipquill.desktop"));
  EXPECT_FALSE(Exists(prefix + "/share/mime/packages/message-flipquill.xml"));
  EXPECT_FALSE(Exists(fHome + "/.config/autostart/flipquill.desktop"));
  EXPECT_EQ(ReadAll(fHome + "/.config/mimeapps.list").find("Flipquill"), std::string::npos);
  EXPECT_NE(Shell(fEnv + "xdg-mime query filetype '" + note + "'"), "message/Flipquill");
}

TEST_F(MakeInstall, StagedInstallKeepsOddPrefixesIntactAndTouchesNoDatabase) {
  // A prefix with every character the Exec key treats specially.
  std::string prefix = "/opt/a b/$x`y`\"q\"\\z%&";
  std::string stage = fHome + "/stage";
  std::string quotedPrefix;
  for (char c : prefix) {
    if (c == '\'') quotedPrefix += "'\\''";
    else quotedPrefix += c;
  }
  Shell(fEnv + "PREFIX='" + quotedPrefix + "' DESTDIR='" + stage + "' '" + kSource +
      "/scripts/desktop-install.sh' install '" + fBinary + "' >/dev/null 2>&1");
  std::string entry = ReadAll(stage + prefix + "/share/applications/x-vnd.Flipquill.desktop");
  EXPECT_NE(entry.find("Exec=\"/opt/a b/\\\\$x\\\\`y\\\\`\\\\\"q\\\\\"\\\\\\\\z%%&/bin/flipquill\""
                       " --open %F\n"),
            std::string::npos)
      << entry;
  EXPECT_TRUE(Exists(stage + prefix + "/bin/flipquill"));
  // Staging refreshes nothing and sets no default for anyone.
  EXPECT_FALSE(Exists(stage + prefix + "/share/mime/types"));
  EXPECT_FALSE(Exists(fHome + "/.config/mimeapps.list"));
}

// The icons that make install copies are the program's own artwork, pixel for
// pixel, as the program writes them at its first start.
TEST(InstalledIcons, MatchTheIconArtwork) {
  struct Case {
    const char* file;
    const uint8* bits;
    int size;
  } cases[] = {
      {"/data/icons/hicolor/32x32/mimetypes/message-flipquill.png", LargeIconBits(), 32},
      {"/data/icons/hicolor/16x16/mimetypes/message-flipquill.png", MiniIconBits(), 16},
  };
  const rgb_color* palette = system_colors();
  for (const Case& c : cases) {
    cairo_surface_t* s = cairo_image_surface_create_from_png((kSource + c.file).c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << c.file;
    ASSERT_EQ(cairo_image_surface_get_width(s), c.size);
    ASSERT_EQ(cairo_image_surface_get_height(s), c.size);
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    int mismatches = 0;
    for (int y = 0; y < c.size; y++) {
      for (int x = 0; x < c.size; x++) {
        uint32 px = reinterpret_cast<const uint32*>(data + y * stride)[x];
        uint8 index = c.bits[y * c.size + x];
        uint32 want = 0;
        if (index != B_TRANSPARENT_MAGIC_CMAP8) {
          const rgb_color& k = palette[index];
          want = 0xff000000u | (uint32(k.red) << 16) | (uint32(k.green) << 8) | k.blue;
        }
        if (px != want) mismatches++;
      }
    }
    EXPECT_EQ(mismatches, 0) << c.file;
    cairo_surface_destroy(s);
  }
  // The artwork keeps a transparent background and the note's yellow.
  EXPECT_EQ(LargeIconBits()[0], B_TRANSPARENT_MAGIC_CMAP8);
  EXPECT_EQ(palette[LargeIconBits()[5 * 32 + 10]], make_color(255, 255, 0));
}

}  // namespace
