#include <cstdio>

int main() {
  std::puts("Flipquill: the windowing layer is not there yet; nothing to show.");
  return 1;
}
