#pragma once

#include "model/MountedVolume.h"

#include <QUuid>

#include <optional>
#include <string>

namespace corvane::test {

// A volume record as the monitor makes one, for tables of cases.
inline MountedVolume sampleVolume(std::string path, std::string name,
                                  std::optional<std::string> url = std::nullopt, bool mounted = true) {
    MountedVolume v;
    v.id = QUuid::createUuid();
    v.localPath = std::move(path);
    v.displayName = std::move(name);
    if (url)
        v.remountURL = Url::parse(*url);
    v.isMounted = mounted;
    return v;
}

} // namespace corvane::test
