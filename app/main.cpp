// Flipquill's entry point: one application object on the stack, its loop,
// and the end of the run.
#include "app/Process.h"

int main() {
  Process app;
  app.Run();
  return 0;
}
