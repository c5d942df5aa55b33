// Flipquill's entry point: the command line first (help, version, the ways
// back to earlier notes and errors end here, before anything is started or
// handed over), then one application object on the stack, its loop, and the
// end of the run. A second start hands its command line to the program that
// runs already and ends.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Application.h"
#include "Font.h"
#include "LaunchArguments.h"
#include "SingleLaunch.h"
#include "Window.h"
#include "app/BackupCommands.h"
#include "app/CommandLine.h"
#include "app/Documents.h"
#include "app/Process.h"
#include "settings/EMsgLocalList.h"

namespace {

std::string CurrentFolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// Says on standard error which documents of the launch cannot be opened;
// true when documents were asked for and none can be (the running program
// shows the same problems in an alert when it gets them).
bool NothingOpens(const std::vector<std::string>& launch) {
  LaunchArguments split = SplitLaunchArguments(launch, CurrentFolder());
  size_t failed = 0;
  auto report = [&](const std::string& name, const std::string& why) {
    LoadCommandLineCatalog();
    std::fprintf(stderr, "flipquill: %s '%s': %s\n", Msg->ShowMsg(810), name.c_str(), why.c_str());
    failed++;
  };
  for (const std::string& uri : split.foreign) {
    LoadCommandLineCatalog();
    report(uri, Msg->ShowMsg(815));
  }
  for (const entry_ref& ref : split.refs) {
    std::string why = DocumentProblem(ref.path);
    if (!why.empty()) report(ref.path, why);
  }
  size_t asked = split.refs.size() + split.foreign.size();
  return asked > 0 && failed == asked;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  CommandLine line = ParseCommandLine(words);
  if (!line.error.empty()) {
    std::fputs(CommandLineErrorText(line.error).c_str(), stderr);
    return 2;
  }
  if (line.Has("--help")) {
    std::fputs(CommandLineUsage().c_str(), stdout);
    return 0;
  }
  if (line.Has("--version")) {
    std::fputs(CommandLineVersion().c_str(), stdout);
    return 0;
  }
  // The ways back to earlier notes run on their own, before any hand-over.
  if ((line.Has("--backups") || line.Has("--restore")) && line.launch.size() > 1) {
    LoadCommandLineCatalog();
    std::fputs(CommandLineErrorText(Msg->ShowMsg(766)).c_str(), stderr);
    return 2;
  }
  if (line.Has("--backups")) return ListBackups(stdout);
  if (line.Has("--restore")) return RestoreBackup(line.Value("--restore").c_str(), stdout, stderr);

  int status = NothingOpens(line.launch) ? 1 : 0;
  switch (SingleLaunch::Claim(APP_SIGNATURE, line.launch)) {
    case SingleLaunch::kHandedOver:
      return status;
    case SingleLaunch::kBusy:
      std::fputs("Flipquill is already running but does not answer; try again in a moment.\n",
                 stderr);
      return 1;
    case SingleLaunch::kFirst:
      break;
  }
  // This run shows notes: pango reads the font configuration while the
  // settings, the display and the first note are being made.
  prepare_fonts();
  // The program takes the line without the options read here.
  BApplication::SetLaunchArguments(line.launch);
  connect_interface_kit();
  Process app;
  app.Run();
  return status;
}
