// The coordinator put together, and what its properties read of the features. Apart from
// AppServices.cpp because every feature includes AppServices.h: the code beside that header stays
// beneath the features and knows none of them.
#include "engine/LiveMountSystem.h"
#include "services/AppServices.h"
#include "services/Cleanups.h"
#include "services/DeadConnections.h"
#include "services/DesktopPositions.h"
#include "services/LoginMounts.h"
#include "services/NetworkReadiness.h"
#include "services/PowerAndWatchdog.h"
#include "services/Prompts.h"

namespace corvane {

std::shared_ptr<AppServices> AppServices::create(platform::Platform& platform,
                                                 std::shared_ptr<AnnouncementFetching> fetcher) {
    return std::make_shared<AppServices>(PrivateTag{}, platform, std::move(fetcher));
}

AppServices::AppServices(PrivateTag, platform::Platform& platform,
                         std::shared_ptr<AnnouncementFetching> fetcher)
    : platform_(platform) {
    monitor_ = std::make_shared<VolumeMonitor>(platform.scheduler, platform.workspace, platform.volumes);
    // Starts the update framework's updater: the one thing construction sets going.
    updaterController_ = std::make_unique<UpdaterController>(platform.updater);
    // No notice is shown and no poll runs until start-up asks for them.
    announcements_ = std::make_unique<AnnouncementService>(platform.scheduler, std::move(fetcher),
                                                           platform.defaults, platform.bundle);
    // Every observable field and every constant has its initial value from its declaration.
    platform.application.setActivationPolicyAccessory();
    keepAlive_ = std::make_shared<KeepAliveService>(platform.scheduler, monitor_, platform.fileSystem);
    mountManager_ = std::make_shared<MountManager>(
        platform.scheduler, monitor_, std::make_shared<LiveMountSystem>(platform), MountManager::Timing{});
    // Each feature after the services and the features it calls.
    network_ = std::make_unique<NetworkReadiness>(*this, platform.networkPath, platform.tcpProbe);
    positions_ = std::make_unique<DesktopPositions>(*this);
    prompts_ = std::make_unique<Prompts>(*this, mountManager_);
    cleanups_ = std::make_unique<Cleanups>(*this, mountManager_, monitor_);
    loginMounts_ = std::make_unique<LoginMounts>(*this, mountManager_, *network_, *prompts_, *positions_);
    power_ = std::make_unique<PowerAndWatchdog>(*this, mountManager_, keepAlive_, *loginMounts_, *positions_);
    deadConnections_ = std::make_unique<DeadConnections>(*this, *power_);
}

AppServices::~AppServices() = default;

// ---- what the properties read of the features

bool AppServices::isPoweringOff() const {
    return power_->isPoweringOff();
}

bool AppServices::holdsVolumePrompts() const {
    return prompts_->holdsVolumePrompts();
}

void AppServices::setHoldsVolumePrompts(bool value) {
    prompts_->setHoldsVolumePrompts(value);
}

} // namespace corvane
