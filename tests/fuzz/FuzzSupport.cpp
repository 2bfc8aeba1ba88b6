#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>

namespace corvane::fuzz {

void fail(const char* what) {
    std::fprintf(stderr, "fuzz harness: %s\n", what);
    std::abort();
}

} // namespace corvane::fuzz
