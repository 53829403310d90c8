#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/Result.h"

namespace app {

// The app's own command-line settings, beside the engine's.
struct AppOptions {
    // --service-host URL: where the version and unit-list services are.
    std::optional<std::string> serviceHost;
};

// Reads the app's flags from what the engine left; an unknown flag or a
// malformed address is a usage error.
engine::Result<void> ParseAppFlags(const std::vector<std::string>& args, AppOptions& options);

const char* AppFlagsHelp();

}  // namespace app
