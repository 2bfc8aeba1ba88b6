/*
 * Maps the platform's numeric mount statuses onto the four MountResult kinds and renders any
 * result as short text.
 */
#include "engine/MountResult.h"

#include "platform/NetFs.h"

namespace corvane {

MountResult MountResult::fromStatus(std::int32_t status) {
    using platform::MountStatus;
    switch (status) {
    case MountStatus::mounted:
    case MountStatus::alreadyMounted:
        return mounted();
    // Permission denial and each listed authentication status become needsPassword, which carries
    // status 0, so the platform number is dropped.
    case MountStatus::permissionDenied:
    case MountStatus::authenticationError:
    case MountStatus::netFsAuthentication5045:
    case MountStatus::netFsAuthentication5997:
    case MountStatus::netFsAuthentication5999:
        return needsPassword();
    case MountStatus::operationCancelled:
    case MountStatus::userCancelled:
        return cancelled();
    // Any status not named above keeps its number inside a failed result.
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
    // Reached only when kind_ holds a value outside the four enumerators; it reads as a failure.
    return "failed(" + std::to_string(status_) + ")";
}

} // namespace corvane
