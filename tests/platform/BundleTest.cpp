/*
 * Checks that buildBundle() gives the name, identifier and version keys fixed at build time, that
 * the identifier equals the log subsystem, and that no executable key is set.
 */
#include "base/Log.h"
#include "platform/BuildBundle.h"

#include <gtest/gtest.h>

#include <regex>

using namespace corvane::platform;

namespace {

TEST(BuildBundle, HoldsTheValuesTheBuildFixed) {
    StaticBundle bundle = buildBundle();
    EXPECT_EQ(bundle.infoString("CFBundleName"), "Corvane");
    EXPECT_EQ(bundle.infoString("CFBundleIdentifier"), "com.corvane.Corvane");
    // The log's subsystem is the bundle identifier.
    EXPECT_EQ(bundle.infoString("CFBundleIdentifier"), std::string(corvane::log::kSubsystem));
    auto version = bundle.infoString("CFBundleShortVersionString");
    ASSERT_TRUE(version);
    // Only dotted digit groups match, such as 1, 1.2 or 10.0.3; 1.2-beta fails.
    EXPECT_TRUE(std::regex_match(*version, std::regex(R"(\d+(\.\d+)*)"))) << *version;
    EXPECT_TRUE(bundle.infoString("CFBundleVersion"));
    EXPECT_FALSE(bundle.infoString("CFBundleExecutable"));
}

} // namespace
