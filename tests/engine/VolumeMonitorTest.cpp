#include "engine/VolumeMonitor.h"
#include "platform/sim/SimPlatform.h"
#include "support/RuntimeTesting.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::runNow;

namespace {

class VolumeMonitorTest : public ::testing::Test {
  protected:
    sim::SimPlatform world;
    sim::SimMachine& machine = world.machine;
    std::shared_ptr<VolumeMonitor> monitor =
        std::make_shared<VolumeMonitor>(world.scheduler, machine, machine);
    std::vector<std::string> unmounted; // paths seen on the unmount stream

    void SetUp() override {
        machine.addServer("nas");
        machine.addShare("nas", "Media");
        machine.addShare("nas", "backup");
    }
    void start() {
        runNow(world.scheduler, monitor->start());
        auto consume = [](std::shared_ptr<VolumeMonitor> m,
                          std::vector<std::string>* out) -> runtime::Task<void> {
            while (auto url = co_await m->unmountEvents().next())
                out->push_back(url->path());
        };
        runtime::spawn(world.scheduler.mainExecutor(), consume(monitor, &unmounted));
        world.scheduler.runUntilIdle();
    }
    void TearDown() override {
        monitor->finishEvents();
        settle();
    }
    void settle() { world.scheduler.runUntilIdle(); }
    std::vector<MountedVolume> all() { return runNow(world.scheduler, monitor->allVolumes()); }
    std::optional<MountedVolume> at(std::string path) {
        return runNow(world.scheduler, monitor->trackedVolume(path));
    }
};

TEST_F(VolumeMonitorTest, StartTakesInTheSMBVolumesAlreadyMountedAndNothingElse) {
    machine.connectNow("smb://alice@nas/Media");
    machine.mountOther("/Volumes/Archive", "afpfs", "Archive");
    machine.mountOther("/Volumes/Disk", "apfs", "Disk");
    settle(); // notifications posted before start reach no observer
    start();
    auto volumes = all();
    ASSERT_EQ(volumes.size(), 1u);
    const auto& media = volumes[0];
    EXPECT_EQ(media.localPath, "/Volumes/Media");
    EXPECT_EQ(media.displayName, "Media");
    EXPECT_EQ(media.remountURL, Url::parse("smb://alice@nas/Media"));
    EXPECT_TRUE(media.isMounted);
    EXPECT_FALSE(media.lastPingedAt);
    EXPECT_EQ(media.remountCount, 0);
    EXPECT_FALSE(media.id.isNull());
}

TEST_F(VolumeMonitorTest, ASecondStartPassesEachUnmountOnOnce) {
    const std::string path = machine.connectNow("smb://alice@nas/Media");
    start();
    runNow(world.scheduler, monitor->start());
    settle();
    machine.dropShare(path);
    settle();
    EXPECT_EQ(unmounted, std::vector<std::string>{path});
}

TEST_F(VolumeMonitorTest, AShareThatComesBackAtItsPathKeepsItsRecord) {
    start();
    std::string path = machine.connectNow("smb://alice@nas/Media");
    settle();
    runNow(world.scheduler, monitor->markPinged(path));
    runNow(world.scheduler, monitor->incrementRemountCount(path));
    auto before = at(path);
    ASSERT_TRUE(before);

    machine.dropShare(path);
    settle();
    EXPECT_EQ(unmounted, std::vector<std::string>{path});
    EXPECT_FALSE(at(path)->isMounted);

    EXPECT_EQ(machine.connectNow("smb://alice@nas/Media"), path);
    settle();
    auto after = at(path);
    EXPECT_TRUE(after->isMounted);
    EXPECT_EQ(after->id, before->id);
    EXPECT_EQ(after->remountCount, 1);
    EXPECT_EQ(after->lastPingedAt, before->lastPingedAt);
    EXPECT_EQ(after->lastPingedAt, world.scheduler.wallNow());
}

TEST_F(VolumeMonitorTest, AShareBackAtASuffixedPathGetsASecondRecord) {
    start();
    std::string first = machine.connectNow("smb://alice@nas/Media");
    settle();
    machine.dropShare(first, /*leaveFolder*/ true);
    std::string second = machine.connectNow("smb://alice@nas/Media");
    settle();
    EXPECT_EQ(second, "/Volumes/Media-1");
    auto volumes = all();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_FALSE(at(first)->isMounted);
    EXPECT_TRUE(at(second)->isMounted);
    EXPECT_NE(at(first)->id, at(second)->id);
}

TEST_F(VolumeMonitorTest, OtherVolumesNeverEnterTheTableButTheirUnmountsAreStillPassedOn) {
    start();
    machine.mountOther("/Volumes/Archive", "nfs", "Archive");
    settle();
    EXPECT_TRUE(all().empty());
    machine.dropShare("/Volumes/Archive");
    settle();
    EXPECT_EQ(unmounted, std::vector<std::string>{"/Volumes/Archive"});
    EXPECT_TRUE(all().empty());
}

TEST_F(VolumeMonitorTest, AVolumeThatCannotReportItsNameIsListedUnderItsFolderName) {
    std::string path = machine.connectNow("smb://alice@nas/backup");
    machine.setUnreadable(path, /*type*/ false, /*name*/ true, /*remountURL*/ true);
    settle();
    start();
    auto volume = at(path);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->displayName, "backup");
    EXPECT_FALSE(volume->remountURL);

    machine.setUnreadable(path, /*type*/ true, false, false);
    EXPECT_TRUE(VolumeMonitor::mountedSMBVolumes(machine).empty());
}

TEST_F(VolumeMonitorTest, AllVolumesSortsByCodePointsCapitalsFirst) {
    machine.addShare("nas", "alpha");
    machine.addShare("nas", "Zulu");
    for (const char* share : {"alpha", "Zulu", "backup", "Media"})
        machine.connectNow(std::string("smb://alice@nas/") + share);
    settle();
    start();
    std::vector<std::string> names;
    for (const auto& v : all())
        names.push_back(v.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"Media", "Zulu", "alpha", "backup"}));
}

TEST_F(VolumeMonitorTest, UpdatesOfAPathWithoutARecordChangeNothing) {
    start();
    EXPECT_TRUE(all().empty());
    runNow(world.scheduler, monitor->markPinged("/Volumes/Nothing"));
    runNow(world.scheduler, monitor->incrementRemountCount("/Volumes/Nothing"));
    runNow(world.scheduler, monitor->markUnmounted(Url::fileURL("/Volumes/Nothing", true)));
    runNow(world.scheduler, monitor->removeVolume("/Volumes/Nothing"));
    EXPECT_TRUE(all().empty());

    std::string path = machine.connectNow("smb://alice@nas/Media");
    settle();
    runNow(world.scheduler, monitor->removeVolume(path));
    EXPECT_FALSE(at(path));
}

TEST_F(VolumeMonitorTest, ABurstOfEventsIsNeverLost) {
    start();
    for (const char* share : {"Media", "backup"})
        machine.connectNow(std::string("smb://alice@nas/") + share);
    settle();
    EXPECT_EQ(all().size(), 2u);
    machine.dropShare("/Volumes/Media");
    machine.dropShare("/Volumes/backup");
    settle();
    EXPECT_EQ(unmounted, (std::vector<std::string>{"/Volumes/Media", "/Volumes/backup"}));
    EXPECT_EQ(all().size(), 2u);
    for (const auto& v : all())
        EXPECT_FALSE(v.isMounted);
}

} // namespace
