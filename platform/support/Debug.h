// Assertions for broken invariants inside the toolkit. They stay on in every
// build: a broken invariant is a bug we want to hear about, not a silent state.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FQ_ASSERT(cond)                                                                 \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "%s:%d: assertion failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)
