#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

// The app's own command-line settings, beside the engine's.
struct AppOptions {
    // --service-host URL: where the version and unit-list services are.
    std::optional<std::string> serviceHost;
};

// Reads the app's flags from what the engine left; an unknown flag is an
// error, returned as text.
std::string ParseAppFlags(const std::vector<std::string>& args, AppOptions& options);

const char* AppFlagsHelp();

}  // namespace app
