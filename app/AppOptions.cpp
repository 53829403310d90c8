#include "app/AppOptions.h"

#include <stdexcept>

#include "app/AppSettings.h"

namespace app {

engine::Result<void> ParseAppFlags(const std::vector<std::string>& args, AppOptions& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--service-host") {
            if (i + 1 >= args.size())
                return engine::Error{engine::ErrorKind::Usage,
                                     "--service-host needs an http:// or https:// address"};
            try {
                options.serviceHost = AppSettings::CheckServiceHost(args[++i], "--service-host");
            } catch (const std::invalid_argument& e) {
                return engine::Error{engine::ErrorKind::Usage, e.what()};
            }
        } else {
            return engine::Error{engine::ErrorKind::Usage, "unknown option " + a + " (see --help)"};
        }
    }
    return engine::Ok();
}

const char* AppFlagsHelp() {
    return "  --service-host URL   the version and unit-list services (http or https;\n"
           "                       default: the packaged settings, or POMLARO_SERVICE_HOST)\n";
}

}  // namespace app
