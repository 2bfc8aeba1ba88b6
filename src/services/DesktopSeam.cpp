/*
 * Answers every desktop position lookup with no position, whatever the name.
 */
#include "services/AppServices.h"

namespace corvane {

std::optional<DesktopPosition> AppServices::readDesktopPosition(const std::string& name) {
    (void)name;
    return std::nullopt;
}

} // namespace corvane
