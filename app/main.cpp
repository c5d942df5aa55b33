// Flipquill's entry point: one application object on the stack, its loop,
// and the end of the run. A second start hands its command line to the
// program that runs already and ends.
#include <cstdio>

#include "SingleLaunch.h"
#include "app/Process.h"

int main(int argc, char** argv) {
  switch (SingleLaunch::Claim(APP_SIGNATURE, argc, argv)) {
    case SingleLaunch::kHandedOver:
      return 0;
    case SingleLaunch::kBusy:
      std::fputs("Flipquill is already running but does not answer; try again in a moment.\n",
                 stderr);
      return 1;
    case SingleLaunch::kFirst:
      break;
  }
  Process app;
  app.Run();
  return 0;
}
