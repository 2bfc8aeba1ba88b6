#include "engine/MountResult.h"

namespace corvane {

MountResult MountResult::fromStatus(std::int32_t status) {
    switch (status) {
    case 0:
    case 17: // already mounted
        return mounted();
    case 13: // permission denied
    case 80: // authentication error
    case -5045:
    case -5997:
    case -5999:
        return needsPassword();
    case 89:   // operation cancelled
    case -128: // user cancelled
        return cancelled();
    default:
        return failed(status);
    }
}

std::string MountResult::text() const {
    switch (kind_) {
    case Kind::mounted:
        return "mounted";
    case Kind::needsPassword:
        return "needsPassword";
    case Kind::cancelled:
        return "cancelled";
    case Kind::failed:
        return "failed(" + std::to_string(status_) + ")";
    }
    return "failed(" + std::to_string(status_) + ")";
}

} // namespace corvane
