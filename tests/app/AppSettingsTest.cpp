// The build's settings: the packaged file, its checks, and the overrides by
// environment and --service-host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "app/AppSettings.h"
#include "engine/assets/AssetSource.h"
#include "engine/bundle/BundleService.h"
#include "tests/harness/AssetsOverlay.h"
#include "tests/harness/ErrorText.h"
#include "tests/harness/TestEngine.h"

namespace {

using app::AppSettings;

// Checks how settings text becomes typed limits, then request options, and finally values inside a
// running engine. Most tests pass a literal text to Parse and read back fields or option structs;
// others load the packaged folder through an AssetSource, and some start a TestEngine to see which
// source of a value wins. This text is the shared base. Its limits differ from the defaults, so a
// key that was ignored shows up, and the fault table edits it by exact substring, so its spelling
// and spacing matter.
const std::string kGood = R"({
  "serviceHost": "https://service.example:8443/",
  "iosContentHost": "https://content.example",
  "storePages": {"Android": "market://details?id=a.b", "iOS": "https://apps.example/id1"},
  "serviceRequest": {"connectTimeoutMs": 1000, "totalTimeoutMs": 2000, "maxReplyBytes": 4096},
  "contentTransfer": {"lowSpeedBytesPerSecond": 100, "lowSpeedTimeMs": 5000, "maxInfoFileBytes": 2048,
                      "freeSpaceMarginBytes": 5000},
  "bundleUnpackLimitMiB": 64
})";

TEST(AppSettingsTest, ReadsEveryKey) {
    AppSettings s = AppSettings::Parse(kGood, "good");
    // The text has a slash after the port and the stored host has none, so a path starting with a
    // slash can be appended without doubling it.
    EXPECT_EQ(s.serviceHost, "https://service.example:8443");
    EXPECT_EQ(s.iosContentHost, "https://content.example");
    EXPECT_EQ(s.StorePage("Android"), "market://details?id=a.b");
    EXPECT_EQ(s.StorePage("iOS"), "https://apps.example/id1");
    // A platform without an entry gives empty text and does not throw, unlike a missing iOS entry
    // in the file, which Parse refuses.
    EXPECT_EQ(s.StorePage("Other"), "");
    EXPECT_EQ(s.serviceConnectTimeoutMs, 1000);
    EXPECT_EQ(s.serviceTotalTimeoutMs, 2000);
    EXPECT_EQ(s.serviceMaxReplyBytes, 4096u);
    EXPECT_EQ(s.contentLowSpeedBytesPerSecond, 100u);
    EXPECT_EQ(s.contentLowSpeedTimeMs, 5000);
    EXPECT_EQ(s.contentMaxInfoFileBytes, 2048u);
    EXPECT_EQ(s.contentFreeSpaceMarginBytes, 5000u);
    EXPECT_EQ(s.bundleUnpackLimitMiB, 64);
}

// One settings object yields three option sets. Each must carry its own limits, and all three must
// refuse locations other than web ones.
TEST(AppSettingsTest, RequestsAskForTheirLimitsAndWebLocationsOnly) {
    const AppSettings s = AppSettings::Parse(kGood, "good");
    const engine::HttpOptions service = s.ServiceRequestOptions();
    EXPECT_EQ(service.connectTimeoutMs, 1000);
    EXPECT_EQ(service.totalTimeoutMs, 2000);
    EXPECT_EQ(service.maxBodyBytes, 4096u);
    EXPECT_EQ(service.schemes, engine::HttpSchemes::WebOnly);
    const engine::HttpOptions content = s.ContentTransferOptions();
    EXPECT_EQ(content.lowSpeedBytesPerSecond, 100u);
    EXPECT_EQ(content.lowSpeedTimeMs, 5000);
    EXPECT_EQ(content.schemes, engine::HttpSchemes::WebOnly);
    // Zero stands for no size limit here. The settings file itself may not say 0 for its size
    // limits; the fault table below has such rows.
    EXPECT_EQ(content.maxBodyBytes, 0u) << "the chapters are as large as they are";
    EXPECT_EQ(content.freeSpace, engine::FreeSpaceCheck::BeforeTheBody);
    EXPECT_EQ(content.freeSpaceMarginBytes, 5000u);
    // Info files share the slow-transfer limit with the chapters but, being small, also get a cap
    // on the body: 2048 bytes from the base text.
    const engine::HttpOptions info = s.InfoFileOptions();
    EXPECT_EQ(info.lowSpeedBytesPerSecond, 100u);
    EXPECT_EQ(info.maxBodyBytes, 2048u);
    EXPECT_EQ(info.schemes, engine::HttpSchemes::WebOnly);
}

TEST(AppSettingsTest, SizeAndSpeedLimitsHaveDefaults) {
    // Leaves out maxReplyBytes and the whole contentTransfer object, so a missing object must work
    // like one with its keys missing. The hosts, store pages and the two timeouts are still given.
    const std::string text = R"({
  "serviceHost": "https://service.example",
  "iosContentHost": "https://content.example",
  "storePages": {"Android": "market://details?id=a.b", "iOS": "https://apps.example/id1"},
  "serviceRequest": {"connectTimeoutMs": 1000, "totalTimeoutMs": 2000}
})";
    const AppSettings s = AppSettings::Parse(text, "defaults");
    // 1u << 20 is 1048576 bytes, one MiB.
    EXPECT_EQ(s.serviceMaxReplyBytes, 1u << 20);
    EXPECT_EQ(s.contentLowSpeedBytesPerSecond, 1024u);
    EXPECT_EQ(s.contentLowSpeedTimeMs, 60000);
    EXPECT_EQ(s.contentMaxInfoFileBytes, 1u << 20);
    EXPECT_EQ(s.contentFreeSpaceMarginBytes, 1u << 20);
    // The packaged file must end up at the same numbers, whether it writes them out or leaves them
    // to the defaults. Changing a default or the packaged file alone can break this half.
    const AppSettings packaged =
        AppSettings::Load(*engine::AssetSource::Open(POMLARO_ASSETS_DIR).value());
    EXPECT_EQ(packaged.serviceMaxReplyBytes, 1u << 20);
    EXPECT_EQ(packaged.contentLowSpeedBytesPerSecond, 1024u);
    EXPECT_EQ(packaged.contentLowSpeedTimeMs, 60000);
    EXPECT_EQ(packaged.contentMaxInfoFileBytes, 1u << 20);
    EXPECT_EQ(packaged.contentFreeSpaceMarginBytes, 1u << 20);
}

TEST(AppSettingsTest, PackagedSettingsLoad) {
    AppSettings s = AppSettings::Load(*engine::AssetSource::Open(POMLARO_ASSETS_DIR).value());
    // rfind with start position 0 can match at the very beginning only, so this is a prefix test;
    // the application id after it is left open.
    EXPECT_EQ(s.StorePage("Android").rfind("market://details?id=", 0), 0u);
    EXPECT_GT(s.serviceTotalTimeoutMs, 0);
    EXPECT_EQ(s.bundleUnpackLimitMiB, 256);
    // Assets without the settings file.
    EXPECT_THROW(
        AppSettings::Load(
            *engine::AssetSource::Open(std::string(POMLARO_ASSETS_DIR) + "/scenes").value()),
        std::runtime_error);
}

// Each row swaps one piece of the good text for a faulty one and expects an error whose message
// contains `key`, so that whoever edits the file learns which entry to mend.
TEST(AppSettingsTest, FaultySettingsNameTheKey) {
    struct Case {
        std::string from, to, key;
    };
    // The rows cover a wrong scheme, wrong types, a misspelt key, zero, a negative number and a
    // fraction. The contentTransfer row moves the old object under "x", so the text stays
    // well-formed JSON and the wrong type is its one fault.
    const std::vector<Case> cases = {
        {R"("https://service.example:8443/")", R"("ftp://x")", "service host"},
        {R"("iosContentHost": "https://content.example")", R"("iosContentHost": 3)",
         "iosContentHost"},
        {R"("iOS": "https://apps.example/id1")", R"("ios": "x")", "iOS"},
        {R"("connectTimeoutMs": 1000)", R"("connectTimeoutMs": 0)", "connectTimeoutMs"},
        {R"("totalTimeoutMs": 2000)", R"("totalTimeoutMs": "2000")", "totalTimeoutMs"},
        {R"("maxReplyBytes": 4096)", R"("maxReplyBytes": 0)", "maxReplyBytes"},
        {R"("lowSpeedBytesPerSecond": 100)", R"("lowSpeedBytesPerSecond": -1)",
         "lowSpeedBytesPerSecond"},
        {R"("lowSpeedTimeMs": 5000)", R"("lowSpeedTimeMs": 1.5)", "lowSpeedTimeMs"},
        {R"("contentTransfer": {)", R"("contentTransfer": 3, "x": {)", "contentTransfer"},
        {R"("maxInfoFileBytes": 2048)", R"("maxInfoFileBytes": 0)", "maxInfoFileBytes"},
        {R"("freeSpaceMarginBytes": 5000)", R"("freeSpaceMarginBytes": "1")",
         "freeSpaceMarginBytes"},
        {R"("bundleUnpackLimitMiB": 64)", R"("bundleUnpackLimitMiB": 0)", "bundleUnpackLimitMiB"},
    };
    for (const auto& c : cases) {
        std::string text = kGood;
        // Stands outside the try on purpose of the check: if `from` no longer occurs in the base
        // text, find gives npos and replace throws out_of_range, which fails the test instead of
        // passing as a refusal.
        text.replace(text.find(c.from), c.from.size(), c.to);
        try {
            AppSettings::Parse(text, "case");
            // Reached when Parse accepted the faulty text. It records the failure without
            // throwing, so the remaining rows still run.
            ADD_FAILURE() << c.key;
        } catch (const std::exception& e) {
            // The base class is caught, so the rows pin the message and leave the exception type
            // open.
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
    // Text that is not JSON at all has no key to name, so the type of the error is what counts.
    EXPECT_THROW(AppSettings::Parse("[", "x"), std::runtime_error);
}

TEST(AppSettingsTest, ServiceHostIsHttpOrHttpsWithAHost) {
    EXPECT_EQ(AppSettings::CheckServiceHost("http://127.0.0.1:4000", "t"), "http://127.0.0.1:4000");
    // All slashes at the end go, but the path before them stays: "/base//" becomes "/base".
    EXPECT_EQ(AppSettings::CheckServiceHost("https://h.example/base//", "t"),
              "https://h.example/base");
    // In order: empty, no scheme, a foreign scheme, no host, a path with an empty host, a query, a
    // fragment, a user name, and a space. Request paths are joined to this text, so a query or
    // fragment would swallow them.
    for (const char* bad : {"", "127.0.0.1:4000", "file:///tmp", "http://", "http:///x",
                            "http://h/?a=1", "http://h/#x", "http://user@h", "http://h x"}) {
        EXPECT_THROW(AppSettings::CheckServiceHost(bad, "t"), std::invalid_argument) << bad;
    }
}

TEST(AppSettingsTest, FlagBeatsEnvironmentBeatsFile) {
    app::AppOptions options;
    EXPECT_EQ(
        engine::TextOf(app::ParseAppFlags({"--service-host", "http://127.0.0.1:9/"}, options)), "");
    // The flag's value goes through the same trimming as the file's: the slash after the port is
    // gone.
    EXPECT_EQ(options.serviceHost, "http://127.0.0.1:9");
    // `named` is the part of the error text that tells the user what was wrong: the flag itself,
    // or the scheme that was expected.
    const struct {
        std::vector<std::string> args;
        const char* named;
    } bad[] = {{{"--service-host"}, "--service-host"},
               {{"--service-host", "ftp://x"}, "http"},
               {{"--other"}, "--other"}};
    for (const auto& c : bad) {
        const engine::Result<void> parsed = app::ParseAppFlags(c.args, options);
        // An assertion, because error() is read next and there is none on a successful result.
        ASSERT_FALSE(parsed) << c.named;
        EXPECT_EQ(parsed.error().kind, engine::ErrorKind::Usage);
        EXPECT_NE(parsed.error().Text().find(c.named), std::string::npos) << parsed.error().Text();
    }

    ::setenv("POMLARO_SERVICE_HOST", "https://env.example", 1);
    {
        // Each engine has its own block, so it is destroyed before the next one starts and
        // app::settings() is read with a single engine alive.
        engine::test::TestEngine e;
        EXPECT_EQ(app::settings().serviceHost, "https://env.example");
    }
    {
        engine::test::TestEngineOptions o;
        // The variable is still set here, so this shows the option winning over the environment
        // and not merely over the file.
        o.serviceHost = "http://127.0.0.1:9";
        engine::test::TestEngine e(o);
        EXPECT_EQ(app::settings().serviceHost, "http://127.0.0.1:9");
    }
    ::unsetenv("POMLARO_SERVICE_HOST");
    // Needs the variable removed first. With neither override left, the host must equal the one in
    // the packaged file, which is read again for the comparison.
    engine::test::TestEngine e;
    EXPECT_EQ(
        app::settings().serviceHost,
        AppSettings::Load(*engine::AssetSource::Open(POMLARO_ASSETS_DIR).value()).serviceHost);
}

}  // namespace

namespace {

TEST(AppSettingsTest, TheBundleLimitReachesTheEngine) {
    // The engine's own default is 256 MiB, or 268435456 bytes.
    EXPECT_EQ(engine::BundleSettings{}.maxUnpackedBytes, uint64_t(256) << 20);
    // The limit of 3 differs from the engine's default and from the packaged 256, so finding it in
    // the service proves that this file was read.
    const std::map<std::string, std::string> files = {
        {"settings/app.json",
         R"({"serviceHost": "http://127.0.0.1:9", "iosContentHost": "http://127.0.0.1:9",
              "storePages": {"Android": "market://details?id=a.b", "iOS": "https://a.example"},
              "serviceRequest": {"connectTimeoutMs": 1000, "totalTimeoutMs": 2000},
              "bundleUnpackLimitMiB": 3})"}};
    // Declared before the engine and therefore destroyed after it, so the folder behind assetsRoot
    // outlasts its reader.
    engine::test::AssetsOverlay assets(files);
    engine::test::TestEngineOptions o;
    o.assetsRoot = assets.root();
    engine::test::TestEngine e(o);
    // The setting counts MiB and the service counts bytes: 3 << 20 is 3145728. The shift is done
    // in 64 bits, so larger limits would not overflow.
    EXPECT_EQ(e.engine().Require<engine::BundleService>().settings().maxUnpackedBytes, uint64_t(3)
                                                                                           << 20);
}

}  // namespace
