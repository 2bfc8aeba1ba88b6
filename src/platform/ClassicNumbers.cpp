#include "platform/ClassicNumbers.h"

namespace corvane::platform {

ClassicNumbers::ClassicNumbers() {
    // Built once and never freed: threads may be inside a scope at any time until the process ends.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", locale_t(0));
    previous_ = classic ? uselocale(classic) : locale_t(0);
}

ClassicNumbers::~ClassicNumbers() {
    if (previous_)
        uselocale(previous_);
}

} // namespace corvane::platform
