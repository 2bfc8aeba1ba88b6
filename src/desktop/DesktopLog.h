#pragma once

#include "base/Log.h"

namespace corvane::DSStoreService::detail {

// The one logger of the desktop's Finder contact, shared by its read and write sides.
const log::Logger& logger();

} // namespace corvane::DSStoreService::detail
