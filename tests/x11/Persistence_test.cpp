// test-label: x11
// The real program on a real X server: type a line with a non-ASCII
// character, let autosave write it, kill the process without warning, start
// again, and the line is back.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "settings/ProcessStruct.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) env.emplace_back(*e);
  for (const std::string& kv : extraEnv) {
    std::string key = kv.substr(0, kv.find('=') + 1);
    std::erase_if(env, [&](const std::string& s) { return s.rfind(key, 0) == 0; });
    env.push_back(kv);
  }
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  pid_t pid = Spawn(argv, env);
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RealDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/flipquill-x11-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fHome = tmpl;
    // A display number of our own: the first free one from 80 on.
    for (int n = 80; n < 200; n++) {
      if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
          !fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
        fDisplay = ":" + std::to_string(n);
        break;
      }
    }
    ASSERT_FALSE(fDisplay.empty());
    fXvfb = Spawn({"Xvfb", fDisplay, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {});
    ASSERT_GT(fXvfb, 0);
    ASSERT_TRUE(WaitFor([&] { return RunTool({"xdpyinfo"}, Env()) == 0; }, 10s)) << "Xvfb did not start";
  }
  void TearDown() override {
    StopProgram(SIGKILL);
    if (fXvfb > 0) {
      kill(fXvfb, SIGTERM);
      waitpid(fXvfb, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(fHome, ec);
  }
  std::vector<std::string> Env() const {
    return {"DISPLAY=" + fDisplay, "HOME=" + fHome, "XDG_CONFIG_HOME=" + fHome + "/.config",
            "XDG_RUNTIME_DIR=" + fHome};
  }
  std::string Settings(const std::string& name) const { return fHome + "/.config/Flipquill/" + name; }
  void StartProgram() {
    fProgram = Spawn({FLIPQUILL_BINARY}, Env());
    ASSERT_GT(fProgram, 0);
  }
  void StopProgram(int signal) {
    if (fProgram <= 0) return;
    kill(fProgram, signal);
    waitpid(fProgram, nullptr, 0);
    fProgram = -1;
  }
  bool NoteMapped() {
    return RunTool({"xdotool", "search", "--onlyvisible", "--name", "^Note$"}, Env()) == 0;
  }

  std::string fHome, fDisplay;
  pid_t fXvfb = -1, fProgram = -1;
};

TEST_F(RealDesktop, ALineTypedAndAutosavedSurvivesAKill) {
  ProcessStruct s;
  std::memset(static_cast<void*>(&s), 0, sizeof(s));
  SetDefaultSettings(&s, BRect(80, 80, 220, 160));
  s.RandomPos = false;  // the first note at (100, 100, 240, 180)
  s.AutoSavePeriod = 1;
  fs::create_directories(fHome + "/.config/Flipquill");
  std::ofstream(Settings("Flipquill_settings"), std::ios::binary)
      .write(reinterpret_cast<const char*>(&s), sizeof(s));

  const std::string line = "Grüße, Zoë";
  StartProgram();
  ASSERT_TRUE(WaitFor([&] { return NoteMapped(); }, 10s)) << "no note window";
  ASSERT_EQ(RunTool({"xdotool", "mousemove", "170", "140", "click", "1"}, Env()), 0);
  ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "20", line}, Env()), 0);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(Settings("Flipquill_Notes_settings")).find(line) != std::string::npos; },
                      10s))
      << "autosave never wrote the typed line";
  StopProgram(SIGKILL);

  // The kill left a whole notes file. The next start reopens the note: its
  // next autosave writes the line again from the window (a run without the
  // note would write one empty note instead).
  std::string saved = ReadFile(Settings("Flipquill_Notes_settings"));
  EXPECT_EQ(saved.size(), 96 + line.size() + 1);
  auto before = fs::last_write_time(Settings("Flipquill_Notes_settings"));
  StartProgram();
  ASSERT_TRUE(WaitFor([&] { return NoteMapped(); }, 10s));
  ASSERT_TRUE(WaitFor([&] { return fs::last_write_time(Settings("Flipquill_Notes_settings")) != before; }, 10s))
      << "no autosave after the restart";
  std::string again = ReadFile(Settings("Flipquill_Notes_settings"));
  EXPECT_NE(again.find(line), std::string::npos);
  EXPECT_EQ(again.size(), saved.size());
}

}  // namespace
