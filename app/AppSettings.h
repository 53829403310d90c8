#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/core/Service.h"
#include "engine/net/HttpOptions.h"

namespace engine {
class AssetSource;
class Runtime;
}  // namespace engine

namespace app {

struct AppOptions;

// The app's own version number, which the version service's answer is
// compared with.
inline constexpr int32_t kAppVersion = 24;

// Settings of the build, packaged as assets/settings/app.json: where the
// services are, the content host of the iOS rewrite, the store pages per
// platform, the time limits of the two service requests and the size limit
// of a unit's bundle.
class AppSettings : public engine::Service {
  public:
    // "http://host[:port]" or "https://...", without a trailing "/".
    std::string serviceHost;
    std::string iosContentHost;
    // Keyed by platform name: "Android", "iOS".
    std::map<std::string, std::string, std::less<>> storePages;
    long serviceConnectTimeoutMs = 5000;
    long serviceTotalTimeoutMs = 15000;
    // A larger reply of the version or unit-list service is unusable.
    uint64_t serviceMaxReplyBytes = 1ull << 20;
    // A content transfer slower than this on average over this time fails,
    // so that a download always ends.
    uint64_t contentLowSpeedBytesPerSecond = 1024;
    long contentLowSpeedTimeMs = 60000;
    // A unit's info file is read whole once it is there: a larger one is
    // refused while it arrives.
    uint64_t contentMaxInfoFileBytes = 1ull << 20;
    // What must stay free on the data folder's disk beside a content file
    // for its download to go ahead.
    uint64_t contentFreeSpaceMarginBytes = 1ull << 20;
    // A unit bundle whose entries would unpack to more is refused.
    long bundleUnpackLimitMiB = 256;

    // Reads a settings text; `source` names it in errors. Throws
    // std::runtime_error naming the source and the faulty key.
    static AppSettings Parse(std::string_view text, const std::string& source);
    // The settings file among the packaged assets.
    static AppSettings Load(const engine::AssetSource& assets);

    // A service host as given on the command line or in the environment:
    // http or https with a host, trailing "/" removed. Throws
    // std::invalid_argument otherwise.
    static std::string CheckServiceHost(std::string_view url, std::string_view source);

    // The packaged settings of the runtime's assets with POMLARO_SERVICE_HOST
    // and then the app's flags applied.
    static AppSettings Resolve(const engine::Runtime& runtime, const AppOptions& options);
    // Resolves the settings, applies them to the engine's services and adds
    // them to the engine as a service.
    static AppSettings& Install(engine::Runtime& runtime, const AppOptions& options);
    // The same with settings resolved already.
    static AppSettings& Install(engine::Runtime& runtime, AppSettings settings);

    // The store page of a platform; empty when the settings have none.
    std::string StorePage(std::string_view platform) const;

    // The options of the version and unit-list requests: their time limits
    // and reply size, http and https only.
    engine::HttpOptions ServiceRequestOptions() const;
    // The options of a unit's info file and content files, whose locations
    // come from the unit list: the low-speed limit, http and https only, and
    // a body must fit on the disk with the free-space margin beside it.
    engine::HttpOptions ContentTransferOptions() const;
    // The content transfer options with the info file's size limit.
    engine::HttpOptions InfoFileOptions() const;
};

// The first line of a run's log: the build's version, the data folder and the
// service host.
// The app's version and the app version number that the version service's
// reply is compared with: "pomlaro 0.1 (app version 24)".
std::string VersionText();

std::string RunStartLine(const engine::Runtime& runtime, const AppSettings& settings);

// The running engine's settings.
AppSettings& settings();

}  // namespace app
