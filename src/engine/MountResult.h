#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// The outcome of one mount.
class MountResult {
  public:
    enum class Kind { mounted, needsPassword, cancelled, failed };

    static MountResult mounted() { return MountResult(Kind::mounted, 0); }
    static MountResult needsPassword() { return MountResult(Kind::needsPassword, 0); }
    static MountResult cancelled() { return MountResult(Kind::cancelled, 0); }
    static MountResult failed(std::int32_t status) { return MountResult(Kind::failed, status); }

    // Maps a network mount status (`platform::MountStatus`).
    static MountResult fromStatus(std::int32_t status);

    Kind kind() const noexcept { return kind_; }
    // The platform status of a failure (0 otherwise).
    std::int32_t status() const noexcept { return status_; }
    // "mounted", "needsPassword", "cancelled" or "failed(<status>)".
    std::string text() const;

    friend bool operator==(const MountResult&, const MountResult&) = default;

  private:
    MountResult(Kind kind, std::int32_t status) : kind_(kind), status_(status) {}
    Kind kind_;
    std::int32_t status_;
};

} // namespace corvane
