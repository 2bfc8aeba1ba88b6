#pragma once

#include "platform/Platform.h"

namespace corvane::platform {

// The forced unmount on Linux, for the composition root: a forced, lazy unmount, which detaches the
// volume even when its server no longer answers. "--" ends umount's options, so a path that starts
// with "-" is taken as a path ("-a" would otherwise unmount everything).
inline ForceUnmountCommand linuxForceUnmountCommand() {
    return {"/usr/bin/umount", {"-f", "-l", "--"}};
}

} // namespace corvane::platform
