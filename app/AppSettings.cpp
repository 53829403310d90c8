#include "app/AppSettings.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/AppOptions.h"
#include "engine/assets/AssetSource.h"
#include "engine/bundle/BundleService.h"
#include "engine/core/Engine.h"
#include "engine/runtime/Runtime.h"

namespace app {

namespace {

std::string RequireText(const nlohmann::json& j, const char* key, const std::string& source) {
    // The key is looked up first because a const JSON object may not be indexed with a missing
    // key. An empty text passes.
    if (!j.contains(key) || !j[key].is_string()) {
        throw std::runtime_error(source + ": \"" + key + "\" must be a text");
    }
    return j[key].get<std::string>();
}

long RequireLimit(const nlohmann::json& j, const char* key, const std::string& source) {
    // The integer test comes before get, so 1.5 or "5000" is refused rather than converted.
    // 3600000 is one hour and still accepted.
    if (!j.contains(key) || !j[key].is_number_integer() || j[key].get<long long>() <= 0 ||
        j[key].get<long long>() > 3600000) {
        throw std::runtime_error(source + ": \"" + key +
                                 "\" must be a whole number of milliseconds, 1 to 3600000");
    }
    return j[key].get<long>();
}

// An optional whole number within [1, max]; `fallback` when absent.
long long OptionalCount(const nlohmann::json& j, const char* key, long long fallback, long long max,
                        const char* unit, const std::string& source) {
    // Only absence gives the fallback: a key that is present with null, 0 or a fraction throws.
    if (!j.contains(key))
        return fallback;
    if (!j[key].is_number_integer() || j[key].get<long long>() <= 0 ||
        j[key].get<long long>() > max) {
        throw std::runtime_error(source + ": \"" + key + "\" must be a whole number of " + unit +
                                 ", 1 to " + std::to_string(max));
    }
    return j[key].get<long long>();
}

}  // namespace

std::string AppSettings::CheckServiceHost(std::string_view url, std::string_view source) {
    std::string u(url);
    while (!u.empty() && u.back() == '/')
        u.pop_back();
    std::string_view rest;
    if (u.rfind("http://", 0) == 0) {
        rest = std::string_view(u).substr(7);
    } else if (u.rfind("https://", 0) == 0) {
        rest = std::string_view(u).substr(8);
    } else {
        throw std::invalid_argument(std::string(source) +
                                    ": the service host must be an http:// or " +
                                    "https:// address, not \"" + std::string(url) + "\"");
    }
    // A host, perhaps a port and a base path; no query, fragment or blanks,
    // since the service paths are appended to it.
    if (rest.empty() || rest.front() == '/' ||
        rest.find_first_of("?#@ \t\r\n\\") != std::string_view::npos) {
        throw std::invalid_argument(std::string(source) + ": \"" + std::string(url) +
                                    "\" is not a usable service host");
    }
    return u;
}

AppSettings AppSettings::Parse(std::string_view text, const std::string& source) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        throw std::runtime_error(source + ": the settings must be a JSON object");
    }
    AppSettings s;
    s.serviceHost = CheckServiceHost(RequireText(j, "serviceHost", source), source);
    s.iosContentHost = RequireText(j, "iosContentHost", source);
    if (!j.contains("storePages") || !j["storePages"].is_object()) {
        throw std::runtime_error(source +
                                 ": \"storePages\" must be an object of texts per platform");
    }
    for (const char* platform : {"Android", "iOS"}) {
        s.storePages[platform] = RequireText(j["storePages"], platform, source + " storePages");
    }
    if (!j.contains("serviceRequest") || !j["serviceRequest"].is_object()) {
        throw std::runtime_error(source + ": \"serviceRequest\" must be an object");
    }
    const auto& limits = j["serviceRequest"];
    s.serviceConnectTimeoutMs = RequireLimit(limits, "connectTimeoutMs", source);
    s.serviceTotalTimeoutMs = RequireLimit(limits, "totalTimeoutMs", source);
    s.serviceMaxReplyBytes = static_cast<uint64_t>(
        OptionalCount(limits, "maxReplyBytes", static_cast<long long>(s.serviceMaxReplyBytes),
                      1ll << 30, "bytes", source));
    if (j.contains("contentTransfer")) {
        const auto& content = j["contentTransfer"];
        if (!content.is_object())
            throw std::runtime_error(source + ": \"contentTransfer\" must be an object");
        s.contentLowSpeedBytesPerSecond = static_cast<uint64_t>(OptionalCount(
            content, "lowSpeedBytesPerSecond",
            static_cast<long long>(s.contentLowSpeedBytesPerSecond), 1ll << 30, "bytes", source));
        s.contentLowSpeedTimeMs = static_cast<long>(OptionalCount(
            content, "lowSpeedTimeMs", s.contentLowSpeedTimeMs, 3600000, "milliseconds", source));
        s.contentMaxInfoFileBytes = static_cast<uint64_t>(OptionalCount(
            content, "maxInfoFileBytes", static_cast<long long>(s.contentMaxInfoFileBytes),
            1ll << 30, "bytes", source));
        s.contentFreeSpaceMarginBytes = static_cast<uint64_t>(OptionalCount(
            content, "freeSpaceMarginBytes", static_cast<long long>(s.contentFreeSpaceMarginBytes),
            1ll << 40, "bytes", source));
    }
    if (j.contains("bundleUnpackLimitMiB")) {
        const auto& v = j["bundleUnpackLimitMiB"];
        if (!v.is_number_integer() || v.get<long long>() < 1 || v.get<long long>() > 4096) {
            throw std::runtime_error(
                source + ": \"bundleUnpackLimitMiB\" must be a whole number, 1 to 4096");
        }
        s.bundleUnpackLimitMiB = v.get<long>();
    }
    return s;
}

AppSettings AppSettings::Load(const engine::AssetSource& assets) {
    constexpr const char* kSettings = "settings/app.json";
    const engine::Result<std::string> text = assets.ReadText(kSettings);
    if (!text)
        throw std::runtime_error("cannot read the app settings: " + text.error().Text());
    return Parse(*text, assets.Locate(kSettings));
}

AppSettings AppSettings::Resolve(const engine::Runtime& runtime, const AppOptions& options) {
    AppSettings s = Load(runtime.assets());
    if (const char* env = std::getenv("POMLARO_SERVICE_HOST"); env && *env) {
        s.serviceHost = CheckServiceHost(env, "POMLARO_SERVICE_HOST");
    }
    if (options.serviceHost)
        s.serviceHost = *options.serviceHost;
    return s;
}

AppSettings& AppSettings::Install(engine::Runtime& runtime, const AppOptions& options) {
    return Install(runtime, Resolve(runtime, options));
}

AppSettings& AppSettings::Install(engine::Runtime& runtime, AppSettings settings) {
    auto s = std::make_unique<AppSettings>(std::move(settings));
    // The cast comes before the shift: 4096 MiB becomes 4294967296 bytes, more than a 32-bit long
    // can hold. The default of 256 gives 268435456.
    runtime.engine().Require<engine::BundleService>().settings().maxUnpackedBytes =
        static_cast<uint64_t>(s->bundleUnpackLimitMiB) << 20;
    // Ownership moves to the engine here, so s has to be read above, and the returned reference is
    // to the engine's object.
    return *runtime.engine().AddService(std::move(s));
}

std::string AppSettings::StorePage(std::string_view platform) const {
    // find accepts the string_view without building a string, thanks to the map's std::less<>, and
    // adds no entry for an unknown platform.
    auto it = storePages.find(platform);
    return it == storePages.end() ? std::string() : it->second;
}

engine::HttpOptions AppSettings::ServiceRequestOptions() const {
    engine::HttpOptions options;
    options.connectTimeoutMs = serviceConnectTimeoutMs;
    options.totalTimeoutMs = serviceTotalTimeoutMs;
    options.maxBodyBytes = serviceMaxReplyBytes;
    options.schemes = engine::HttpSchemes::WebOnly;
    return options;
}

engine::HttpOptions AppSettings::ContentTransferOptions() const {
    engine::HttpOptions options;
    options.lowSpeedBytesPerSecond = contentLowSpeedBytesPerSecond;
    options.lowSpeedTimeMs = contentLowSpeedTimeMs;
    options.schemes = engine::HttpSchemes::WebOnly;
    options.freeSpace = engine::FreeSpaceCheck::BeforeTheBody;
    options.freeSpaceMarginBytes = contentFreeSpaceMarginBytes;
    return options;
}

engine::HttpOptions AppSettings::InfoFileOptions() const {
    engine::HttpOptions options = ContentTransferOptions();
    options.maxBodyBytes = contentMaxInfoFileBytes;
    return options;
}

std::string VersionText() {
    return "pomlaro " POMLARO_VERSION " (app version " + std::to_string(kAppVersion) + ")";
}

std::string RunStartLine(const engine::Runtime& runtime, const AppSettings& settings) {
    return VersionText() + " starts: data folder " + runtime.dataDir() + ", service host " +
           settings.serviceHost;
}

AppSettings& settings() {
    if (auto* s = engine::Engine::Current().Get<AppSettings>())
        return *s;
    throw std::logic_error(
        "the app settings are not installed: call app::AppSettings::Install after building the "
        "runtime");
}

}  // namespace app
