#include "app/AppOptions.h"

namespace app {

std::string ParseAppFlags(const std::vector<std::string>& args, AppOptions& options) {
    for (const auto& a : args) return "unknown option " + a + " (see --help)";
    return {};
}

const char* AppFlagsHelp() { return ""; }

}  // namespace app
