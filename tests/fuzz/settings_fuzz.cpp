// Feeds arbitrary bytes to the settings loader as the settings file, then
// does with the record what start-up does: defaults when the load failed,
// and reading the font and the flags. Checks the load's answer and that the
// record holds the file's first 112 bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "settings/EPrefs.h"
#include "settings/ProcessStruct.h"

using fqtest::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char path[] = "/tmp/fq-fuzz-settings-XXXXXX";
  static int fd = mkstemp(path);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size))) return 0;

  ProcessStruct settings{};
  EPrefs prefs(reinterpret_cast<char*>(&settings), sizeof settings, path);
  int loaded = prefs.Load();
  Check(loaded == (size >= sizeof settings ? 0 : -1));
  Check(std::memcmp(&settings, data, size < sizeof settings ? size : sizeof settings) == 0);
  if (loaded != 0) SetDefaultSettings(&settings, BRect(80, 80, 220, 160));

  std::string family, style;
  settings.Font.GetFamilyAndStyle(&family, &style);
  Check(family.size() <= 32);
  float usable = settings.Font.UsableSize();
  Check(std::isfinite(usable) && usable >= kMinUsableFontSize && usable <= kMaxUsableFontSize);
  int yes = settings.RandomPos + settings.CycleColor + settings.AddBody + settings.SendNow +
            settings.AddPrintDesc + settings.ValidateQuit;
  Check(yes >= 0 && yes <= 6);
  return 0;
}
