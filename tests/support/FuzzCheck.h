// For the libFuzzer targets (tests/fuzz): a property of the reader that must
// hold for every input; when it does not, the target aborts, and libFuzzer
// keeps the input that made it.
#pragma once

#include <cstdlib>

namespace fqtest {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace fqtest
