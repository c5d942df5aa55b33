// The type registry on the freedesktop desktop: the package, icons, desktop
// entry and default handler that BMimeType writes, read back through the
// desktop's own tools (xdg-mime, update-mime-database) in a fresh home.
#include <gtest/gtest.h>
#include <cairo.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Bitmap.h"
#include "Files.h"
#include "Spawn.h"
#include "Message.h"
#include "MimeRegistry.h"
#include "MimeType.h"

namespace {

using namespace fqtest;

// The cast matters because tolower is undefined for negative values, which a plain char above 127
// can have. The tests use this to compare answers of xdg-mime without regard to case.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A home of its own for each test: HOME and the XDG folders point into it,
// so nothing of the real user's registry is read or written.
class MimeTypeRegistry : public ::testing::Test {
 protected:
  // Made by the fixture's constructor, so the folder already exists, or has failed to, when SetUp
  // asks for its path.
  TempFolder fFolder{"fq-mime"};
  void SetUp() override {
    // A fatal failure in SetUp skips the test body. Going on with an empty path would place the
    // registry under "/.local/share", at the root of the file system.
    ASSERT_FALSE(fFolder.Path().empty());
    fHome = fFolder.Path();
    setenv("HOME", fHome.c_str(), 1);
    setenv("XDG_DATA_HOME", (fHome + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (fHome + "/.config").c_str(), 1);
    // A value inherited from the session would bring in types and choices from outside the fresh
    // home. A test that needs system folders sets its own list, and this line clears it again
    // before the next test.
    unsetenv("XDG_DATA_DIRS");
    unsetenv("XDG_CURRENT_DESKTOP");
  }

  std::string Data() const { return fHome + "/.local/share"; }
  // Environment for the desktop tools the test runs itself.
  std::string Env() const { return DesktopToolsEnv(fHome); }

  // Fills in the whole type through the setters and then installs it. The setters are checked
  // without stopping, so one failure doesn't hide the others, and the result of Install is left
  // for the caller to judge.
  status_t InstallNoteType(const char* type = "message/Flipquill") {
    BMimeType mime(type);
    EXPECT_EQ(mime.SetPreferredApp("application/x-vnd.Flipquill", B_OPEN), B_OK);
    EXPECT_EQ(mime.SetLongDescription("Flipquill note"), B_OK);
    BMessage extensions;
    extensions.AddString("extensions", "flipquill");
    EXPECT_EQ(mime.SetFileExtensions(&extensions), B_OK);
    // The magic starts with a zero byte, so its length can't come from strlen. The array is 16
    // bytes, 1 zero, 14 of text and the terminator, and sizeof less one gives the 15 that belong
    // to the magic.
    const char magic[] = "\0Flipquill note";
    EXPECT_EQ(mime.SetMagic(80, magic, sizeof(magic) - 1), B_OK);
    return mime.Install();
  }

  std::string fHome;
};

// Goes from the type to what the desktop makes of it: installed or not, recognised by content, the
// glob in the package, the default handler and the desktop entry. Install must succeed before the
// rest means anything, hence the fatal check on it.
TEST_F(MimeTypeRegistry, InstalledTypeIsKnownToTheDesktop) {
  BMimeType mime("message/Flipquill");
  EXPECT_FALSE(mime.IsInstalled());
  ASSERT_EQ(InstallNoteType(), B_OK);
  EXPECT_TRUE(mime.IsInstalled());
  // Type names compare without regard to case.
  EXPECT_TRUE(BMimeType("MESSAGE/flipquill").IsInstalled());
  // One letter short: a lookup that accepted prefixes would find it.
  EXPECT_FALSE(BMimeType("message/Flipquil").IsInstalled());

  // A single-note file is recognised by its content, whatever its name; an
  // attachment saved under its mail name by the glob as well.
  std::string note = fHome + "/received";
  // The length 15 is given because a string built from the pointer alone would be empty, ending at
  // the leading zero byte. The name has no extension, so only the magic can lead to the type.
  WriteFile(note, std::string("\0Flipquill note", 15) + std::string(96, '\0') + "hello");
  EXPECT_EQ(Lower(ShellOutput(Env() + "xdg-mime query filetype '" + note + "' 2>/dev/null")),
            "message/flipquill");
  std::string other = fHome + "/other";
  // Differs from the real magic only in the byte at offset 13, "s" for "t". A rule that compared
  // only the first words would still claim this file.
  WriteFile(other, std::string("\0Flipquill nose", 15) + std::string(96, '\0'));
  EXPECT_NE(Lower(ShellOutput(Env() + "xdg-mime query filetype '" + other + "' 2>/dev/null")),
            "message/flipquill");
  // The backslash makes grep take the star literally, and -c prints the number of matching lines,
  // so a glob written twice fails as well.
  EXPECT_EQ(ShellOutput("grep -c '<glob pattern=\"\\*.flipquill\"/>' '" + Data() +
                        "/mime/packages/message-flipquill.xml'"),
            "1");

  // We are the default handler, through a desktop entry that opens
  // documents with this very program.
  EXPECT_EQ(ShellOutput(Env() + "xdg-mime query default message/Flipquill 2>/dev/null"),
            "x-vnd.Flipquill.desktop");
  std::string entry = ReadFile(Data() + "/applications/x-vnd.Flipquill.desktop");
  char self[4096];
  // readlink doesn't terminate what it writes, so the string below is built from the returned
  // length. One byte is held back from the buffer size.
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  std::string program;
  // The build folder may have a space or another special character in its path, so the expected
  // program goes through the same quoting rules before it is searched for in the entry.
  ASSERT_TRUE(mime_registry::QuoteExecArgument(std::string(self, size_t(n)), &program));
  EXPECT_NE(entry.find("Exec=" + program + " --open %F\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=message/Flipquill;\n"), std::string::npos);
  // The validator warns that "message/" types are unusual for an
  // application; that is the type the note files carry. No errors, though.
  if (access("/usr/bin/desktop-file-validate", X_OK) == 0) {
    // Both output streams are read, so an error is found wherever the validator prints it. The
    // step is left out on machines without the tool.
    std::string report = ShellOutput("desktop-file-validate '" + Data() +
                                     "/applications/x-vnd.Flipquill.desktop' 2>&1");
    EXPECT_EQ(report.find("error"), std::string::npos) << report;
  }
}

// Install has to succeed and write its files even if no desktop tool can be started. The list of
// defaults must then come out right without the help of xdg-mime.
TEST_F(MimeTypeRegistry, WithoutTheDesktopToolsTheFilesAreWrittenAllTheSame) {
  TempFolder empty("fq-nopath");
  ASSERT_FALSE(empty.Path().empty());
  // Copied into a string before PATH is changed, since setenv may invalidate the pointer that
  // getenv returned.
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", empty.Path().c_str(), 1);
  // A mimeapps.list with other choices already in it.
  mkdir((fHome + "/.config").c_str(), 0700);
  // The old choice for our type is in lower case and must be replaced, not kept beside the new
  // one. The text/plain lines, one in each group, must survive.
  WriteFile(fHome + "/.config/mimeapps.list",
            "[Added Associations]\ntext/plain=editor.desktop;\n\n"
            "[Default Applications]\ntext/plain=editor.desktop;\nmessage/flipquill=old.desktop;\n");
  // Not a fatal check: leaving the test here would skip the line that restores PATH, and later
  // tests would run without their tools.
  EXPECT_EQ(InstallNoteType(), B_OK);
  setenv("PATH", path.c_str(), 1);

  EXPECT_TRUE(BMimeType("message/Flipquill").IsInstalled());
  EXPECT_EQ(ReadFile(fHome + "/.config/mimeapps.list"),
            "[Added Associations]\ntext/plain=editor.desktop;\n\n"
            "[Default Applications]\ntext/plain=editor.desktop;\n"
            "message/Flipquill=x-vnd.Flipquill.desktop;\n");
  // No compiled database without update-mime-database: the package is all.
  EXPECT_NE(access((Data() + "/mime/packages/message-flipquill.xml").c_str(), F_OK), -1);
  EXPECT_EQ(access((Data() + "/mime/types").c_str(), F_OK), -1);
}

// Only a "types" list in a system folder names the type here. Nothing is installed in the home, so
// a positive answer can come only from XDG_DATA_DIRS.
TEST_F(MimeTypeRegistry, TypeListedBySomeoneElsesPackageCountsAsInstalled) {
  std::string system = fHome + "/system";
  ShellOutput("mkdir -p '" + system + "/mime'");
  WriteFile(system + "/mime/types", "text/plain\nmessage/flipquill\n");
  // The relative entry comes first, so the search has to get past it to reach the real folder. The
  // trailing slash must do no harm either.
  setenv("XDG_DATA_DIRS", ("relative/dir:" + system + "/").c_str(), 1);
  EXPECT_TRUE(BMimeType("message/Flipquill").IsInstalled());
  EXPECT_FALSE(BMimeType("message/other").IsInstalled());
}

TEST(MimeType, IconsAreWrittenAsPngOfTheirSize) {
  // BBitmap is checked through its fields; the pixels go through the palette.
  uint8 large[32 * 32];
  uint8 mini[16 * 16];
  // 1024 pixels run through the 256 palette indexes four times, so each index is covered. 255
  // falls at the end of rows 7, 15, 23 and 31.
  for (int i = 0; i < 32 * 32; i++) large[i] = uint8(i % 256);
  for (int i = 0; i < 16 * 16; i++) mini[i] = 255;
  std::string png;
  ASSERT_EQ(mime_registry::Cmap8ToPng(large, 32, 32, &png), B_OK);
  char name[] = "/tmp/fq-icon-XXXXXX";
  // mkstemp replaces the X's in the name and creates the file. The descriptor is closed at once
  // because the writer and cairo both open the file by name.
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  WriteFile(name, png);
  cairo_surface_t* s = cairo_image_surface_create_from_png(name);
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(s), 32);
  EXPECT_EQ(cairo_image_surface_get_height(s), 32);
  const uint32* px = reinterpret_cast<const uint32*>(cairo_image_surface_get_data(s));
  // The stride is in bytes and may be larger than the width needs. Divided by 4 it counts 32-bit
  // pixels, the step from one row to the next in px.
  int stride = cairo_image_surface_get_stride(s) / 4;
  // Every pixel is its palette colour; index 255 (row 7, column 31) is
  // transparent.
  const rgb_color* palette = system_colors();
  int mismatches = 0;
  for (int i = 0; i < 32 * 32; i++) {
    const rgb_color& c = palette[large[i]];
    // Cairo keeps a pixel as one 32-bit value with alpha in the top byte and colours multiplied by
    // it. At full alpha the colours stay as they are, and a transparent pixel is 0 throughout.
    uint32 want = large[i] == B_TRANSPARENT_MAGIC_CMAP8
                      ? 0u
                      : 0xff000000u | (uint32(c.red) << 16) | (uint32(c.green) << 8) | c.blue;
    // Counted instead of checked one by one, so a wrong palette gives one failure and not a
    // thousand.
    if (px[(i / 32) * stride + i % 32] != want) mismatches++;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(px[7 * stride + 31], 0u);
  // This frees the pixels px points to, so the checks on them have to come before it.
  cairo_surface_destroy(s);
  unlink(name);

  ASSERT_EQ(mime_registry::Cmap8ToPng(mini, 16, 16, &png), B_OK);
  EXPECT_EQ(mime_registry::Cmap8ToPng(nullptr, 16, 16, &png), B_BAD_VALUE);
  // The array holds more than enough pixels for 16 by 8, so it is the shape that is refused, not a
  // lack of data.
  EXPECT_EQ(mime_registry::Cmap8ToPng(mini, 16, 8, &png), B_BAD_VALUE);
}

TEST(MimeType, NamesFollowTheMediaTypeRules) {
  struct Case {
    const char* type;
    bool valid;
  } cases[] = {
      {"message/Flipquill", true},
      {"application/x-vnd.Flipquill", true},
      {"text/plain+x", true},
      {"message", false},
      {"/Flipquill", false},
      {"message/", false},
      {"message/../../etc", false},
      {"message/a/b", false},
      {"message/a b", false},
      {"message/\"x\"", false},
      {"message/<x>", false},
      {"message/.hidden", false},
      {"", false},
      {nullptr, false},
  };
  // The static check and the constructor are held to the same verdict for each name, null and the
  // empty string included.
  for (const Case& c : cases) {
    EXPECT_EQ(BMimeType::IsValid(c.type), c.valid) << (c.type ? c.type : "null");
    BMimeType mime(c.type);
    EXPECT_EQ(mime.InitCheck() == B_OK, c.valid) << (c.type ? c.type : "null");
  }
  // An object can be made from a bad name, but it must stay unusable: Install fails and nothing
  // counts as installed.
  BMimeType bad("no-slash");
  EXPECT_NE(bad.Install(), B_OK);
  EXPECT_FALSE(bad.IsInstalled());

  BMimeType mime("message/Flipquill");
  // From here the type itself is good and the arguments are bad. Each setter has to refuse at
  // once, before Install could put the value into a file.
  EXPECT_EQ(mime.SetPreferredApp("not a type"), B_BAD_VALUE);
  EXPECT_EQ(mime.SetLongDescription("two\nlines"), B_BAD_VALUE);
  BMessage extensions;
  extensions.AddString("extensions", "../x");
  EXPECT_EQ(mime.SetFileExtensions(&extensions), B_BAD_VALUE);
  // Priorities in the shared MIME database run from 0 to 100, so 101 is the first one too high.
  EXPECT_EQ(mime.SetMagic(101, "x", 1), B_BAD_VALUE);
  EXPECT_EQ(mime.SetIcon(nullptr, B_LARGE_ICON), B_BAD_VALUE);
}

// The package built here must equal the file in the source tree byte for byte. A change to the
// writer's order, spacing or wording therefore needs the same change in that file.
TEST(MimeType, PackageMatchesTheOneMakeInstallCopies) {
  mime_registry::Package p;
  p.type = "message/Flipquill";
  p.comment = "Flipquill note";
  p.extensions = {"flipquill"};
  p.magicPriority = 80;
  p.magic = std::string("\0Flipquill note", 15);
  EXPECT_EQ(mime_registry::PackageXml(p),
            ReadFile(std::string(FLIPQUILL_SOURCE_DIR) + "/data/mime/message-flipquill.xml"));

  // Text that would break the XML stays text.
  p.comment = "a <b> & \"c\"";
  // Four characters, <, &, a double quote and a backslash, which are special in XML or in a magic
  // value. They are expected as \x3c, \x26, \x22 and \x5c, so none of them appears raw.
  p.magic = "<&\"\\";
  std::string xml = mime_registry::PackageXml(p);
  EXPECT_NE(xml.find("<comment>a &lt;b&gt; &amp; &quot;c&quot;</comment>"), std::string::npos);
  EXPECT_NE(xml.find("value=\"\\x3c\\x26\\x22\\x5c\""), std::string::npos);
}

// Two layers of escaping apply. Inside double quotes a backslash goes before $, a backtick, a
// quote or a backslash, and the entry's string rules then double each backslash. So $ ends up with
// two backslashes before it, and one backslash becomes four. A percent sign is doubled because it
// starts a field code, but needs no quotes.
TEST(MimeType, ExecArgumentsAreQuotedForTheDesktopEntry) {
  struct Case {
    const char* path;
    const char* exec;  // as it stands in the file
  } cases[] = {
      {"/usr/bin/flipquill", "/usr/bin/flipquill"},
      {"/opt/fq-1.0/bin/flip_quill+x", "/opt/fq-1.0/bin/flip_quill+x"},
      {"/home/a b/flipquill", "\"/home/a b/flipquill\""},
      {"/x/100%/f", "/x/100%%/f"},
      {"/x/it's", "\"/x/it's\""},
      {"~/bin/f", "\"~/bin/f\""},
      {"/x/$HOME/f", "\"/x/\\\\$HOME/f\""},
      {"/x/`id`/f", "\"/x/\\\\`id\\\\`/f\""},
      {"/x/\"q\"/f", "\"/x/\\\\\"q\\\\\"/f\""},
      {"/x/back\\slash", "\"/x/back\\\\\\\\slash\""},
  };
  for (const Case& c : cases) {
    std::string quoted;
    ASSERT_TRUE(mime_registry::QuoteExecArgument(c.path, &quoted)) << c.path;
    EXPECT_EQ(quoted, c.exec) << c.path;
  }
  std::string quoted;
  // A raw line break would end the Exec line early. Control characters are refused, not escaped,
  // so the caller has to look at the result.
  EXPECT_FALSE(mime_registry::QuoteExecArgument("/x/new\nline", &quoted));
  EXPECT_FALSE(mime_registry::QuoteExecArgument("/x/tab\there", &quoted));
}

// The program an entry starts is read back as the desktop reads it: every
// path the entry writer quotes comes back as it was.
TEST(MimeType, ProgramOfADesktopEntry) {
  // The path goes in raw and must come out raw, which ties the two functions together: a change to
  // the quoting in one needs its counterpart in the other.
  for (const char* path : {"/usr/bin/flipquill", "/home/a b/flipquill", "/x/100%/f", "/x/it's",
                           "/x/$HOME/f", "/x/`id`/f", "/x/\"q\"/f", "/x/back\\slash"}) {
    std::string entry, program;
    ASSERT_TRUE(mime_registry::DesktopEntry("application/x-vnd.Flipquill", path,
                                            "message/Flipquill", "icon", &entry));
    ASSERT_TRUE(mime_registry::ExecProgram(entry, &program)) << path;
    EXPECT_EQ(program, path);
  }
  // Only a plain Exec key in the main group counts. Spaces around the equals sign are allowed,
  // while a translated key, a longer key that begins the same and an action's own Exec are passed
  // over. An empty value means no program.
  struct Case {
    const char* entry;
    const char* program;  // null: none
  } cases[] = {
      {"[Desktop Entry]\nExec=flipquill %F\n", "flipquill"},
      {"[Desktop Entry]\nExec = /opt/fq/flipquill\n", "/opt/fq/flipquill"},
      {"[Desktop Entry]\nExec[de]=/de\nExec=/x\n", "/x"},
      {"[Desktop Entry]\nExecutable=/y\nName=x\n", nullptr},
      {"[Desktop Action new]\nExec=/action\n[Desktop Entry]\nName=x\n", nullptr},
      {"[Desktop Entry]\nName=x\n[Desktop Action new]\nExec=/action\n", nullptr},
      {"[Desktop Entry]\nExec=\n", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::string program;
    bool found = mime_registry::ExecProgram(c.entry, &program);
    EXPECT_EQ(found, c.program != nullptr) << c.entry;
    // Both conditions are needed: after a wrong result the program in the table may be null, and
    // comparing with that would crash the test.
    if (found && c.program) {
      EXPECT_EQ(program, c.program) << c.entry;
    }
  }
  // A bare name is looked up in PATH, while a name with a slash is taken as a path.
  EXPECT_TRUE(mime_registry::ProgramExists("sh"));
  EXPECT_TRUE(mime_registry::ProgramExists("/bin/sh"));
  EXPECT_FALSE(mime_registry::ProgramExists("/nonexistent/flipquill"));
  EXPECT_FALSE(mime_registry::ProgramExists("fq-no-such-program"));
  char plain[] = "/tmp/fq-plain-XXXXXX";
  // mkstemp creates the file without execute permission, so it exists but can't be run.
  int fd = mkstemp(plain);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_FALSE(mime_registry::ProgramExists(plain));  // not executable
  unlink(plain);
  // Folders normally carry the execute bit too, so testing the permission alone would accept this
  // one.
  EXPECT_FALSE(mime_registry::ProgramExists("/bin"));  // a folder
}

// Works on text only, with no file involved. A new group is set off by an empty line, a new key
// goes after the group's last entry and before the empty line that follows it, and a replaced key
// keeps its place.
TEST(MimeType, DefaultApplicationEditKeepsTheRestOfTheFile) {
  const std::string line = "message/Flipquill=x-vnd.Flipquill.desktop;\n";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"empty file", "", "[Default Applications]\n" + line},
      {"other groups only", "[Added Associations]\na/b=c.desktop;\n",
       "[Added Associations]\na/b=c.desktop;\n\n[Default Applications]\n" + line},
      {"group at the end", "[Default Applications]\na/b=c.desktop;\n",
       "[Default Applications]\na/b=c.desktop;\n" + line},
      {"group before another", "[Default Applications]\na/b=c.desktop;\n\n[X]\nk=v\n",
       "[Default Applications]\na/b=c.desktop;\n" + line + "\n[X]\nk=v\n"},
      {"replaces our key in any case", "[Default Applications]\nMESSAGE/flipquill = old;\nz=y\n",
       "[Default Applications]\n" + line + "z=y\n"},
      {"same key elsewhere untouched", "[Added Associations]\nmessage/Flipquill=other;\n",
       "[Added Associations]\nmessage/Flipquill=other;\n\n[Default Applications]\n" + line},
      {"no final newline", "[Default Applications]\na/b=c",
       "[Default Applications]\na/b=c\n" + line},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mime_registry::SetDefaultApplication(c.before, "message/Flipquill",
                                                   "x-vnd.Flipquill.desktop"),
              c.after)
        << c.name;
}

TEST(MimeType, ToolsRunWithoutAShellAndWithinTheirTime) {
  // The tool's own exit status comes back, and -1 stands for a tool that couldn't be started or
  // ran out of time.
  EXPECT_EQ(mime_registry::RunTool({"true"}), 0);
  EXPECT_EQ(mime_registry::RunTool({"false"}), 1);
  EXPECT_EQ(mime_registry::RunTool({"fq-no-such-tool"}), -1);
  // Arguments reach the tool as they are: no shell splits or runs them.
  TempFolder folder("fq-tool");
  ASSERT_FALSE(folder.Path().empty());
  // A shell would split this name at the spaces and run the parts after the semicolon and in the
  // backticks. Finding a file of exactly this name shows that it arrived as one argument.
  std::string odd = folder / "x;touch $(echo y) `z`";
  EXPECT_EQ(mime_registry::RunTool({"touch", odd}), 0);
  EXPECT_EQ(access(odd.c_str(), F_OK), 0);

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mime_registry::RunTool({"sleep", "30"}, 200), -1);
  // Ten seconds is far below the 30 the tool would sleep, so only a run that was cut short passes,
  // with room left for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
