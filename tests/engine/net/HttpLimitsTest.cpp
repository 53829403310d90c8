// The limits a request can ask for: the schemes it may use, the size of a
// reply read into memory, and the time limits (stall, total, low speed),
// measured on a clock the test moves, so that no case races real time.
#include <filesystem>
#include <fstream>

#include "tests/engine/net/HttpTestFixture.h"
#include "tests/harness/ErrorText.h"
#include "tests/harness/MovableClock.h"

namespace engine::test {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

class HttpLimitsTest : public HttpTestFixture {
  protected:
    void UseMovableClock(uint64_t maxMemoryBodyBytes = 0) {
        HttpSettings s = Settings();
        s.limitClock = clock.Function();
        if (maxMemoryBodyBytes > 0)
            s.maxMemoryBodyBytes = maxMemoryBodyBytes;
        client = ValueOrThrow(HttpClient::Create(s));
    }
    // Polls a while in real time: a request that a limit should not end
    // yet stays running.
    bool StillRunningAfterAWhile(const std::shared_ptr<HttpRequest>& request) {
        client->WaitUntilDone(*request, 200ms);
        return !request->isDone();
    }
    bool ReceivedMore(const std::shared_ptr<HttpRequest>& request) {
        const uint64_t before = request->bytesReceived();
        return PollUntil(*request, [&] { return request->bytesReceived() > before; });
    }

    MovableClock clock;
};

TEST_F(HttpLimitsTest, WebOnlyRequestsRefuseFileUrls) {
    const std::string source = folder.Sub("local.txt");
    std::ofstream(source) << "a local file";
    HttpOptions web;
    web.schemes = HttpSchemes::WebOnly;
    for (const std::string& url : {FileUrl(source), "FILE://" + source,
                                   std::string("ftp://127.0.0.1/x"), std::string("no-scheme")}) {
        SCOPED_TRACE(url);
        auto get = client->Get(url, web);
        ASSERT_TRUE(Finish(get));
        EXPECT_THAT(TextOf(get->error()), HasSubstr("only http and https locations are allowed"));
        EXPECT_EQ(get->failure(), engine::HttpFailure::Refused);
        EXPECT_TRUE(get->bytes().empty());
        const std::string target = targets + "/copied.txt";
        auto download = client->Download(url, target, web);
        ASSERT_TRUE(Finish(download));
        EXPECT_THAT(TextOf(download->error()),
                    HasSubstr("only http and https locations are allowed"));
        EXPECT_EQ(download->failure(), engine::HttpFailure::Refused);
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    // The same request over http is fine, and file URLs stay for the app's
    // own files when the request allows them.
    auto http = client->Get(server.Url("/text"), web);
    ASSERT_TRUE(Finish(http));
    EXPECT_EQ(TextOf(http->error()), "");
    auto file = client->Get(FileUrl(source));
    ASSERT_TRUE(Finish(file));
    EXPECT_EQ(file->text(), "a local file");
}

TEST_F(HttpLimitsTest, RedirectsGoToWebLocationsOnly) {
    const std::string source = folder.Sub("local.txt");
    std::ofstream(source) << "a local file";
    const std::string toFile = server.Url("/redirect?to=" + FileUrl(source));
    HttpOptions web;
    web.schemes = HttpSchemes::WebOnly;
    // Also a request that may read files must not be sent to one by a server.
    for (const HttpOptions& options : {web, HttpOptions{}}) {
        auto get = client->Get(toFile, options);
        ASSERT_TRUE(Finish(get));
        EXPECT_NE(TextOf(get->error()), "");
        EXPECT_TRUE(get->bytes().empty());
        const std::string target = targets + "/copied.txt";
        auto download = client->Download(toFile, target, options);
        ASSERT_TRUE(Finish(download));
        EXPECT_NE(TextOf(download->error()), "");
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    auto toWeb = client->Get(server.Url("/redirect?to=" + server.Url("/text")), web);
    ASSERT_TRUE(Finish(toWeb));
    EXPECT_EQ(TextOf(toWeb->error()), "");
    EXPECT_EQ(toWeb->text(), LoopbackServer::kText);
}

TEST_F(HttpLimitsTest, AReplyOverItsMemoryLimitFailsWithoutBeingRead) {
    HttpOptions small;
    small.maxBodyBytes = 64 * 1024;
    // Announced with Content-Length: refused at its first bytes.
    auto announced = client->Get(server.Url("/large"), small);
    ASSERT_TRUE(Finish(announced));
    EXPECT_THAT(TextOf(announced->error()), HasSubstr("larger than the limit of 65536 bytes"));
    EXPECT_EQ(announced->failure(), engine::HttpFailure::Refused);
    EXPECT_TRUE(announced->bytes().empty());
    EXPECT_EQ(announced->bytesReceived(), 0u);
    // Chunked, of no announced length: stopped where it passes the limit.
    auto endless = client->Get(server.Url("/endless"), small);
    ASSERT_TRUE(Finish(endless));
    EXPECT_THAT(TextOf(endless->error()), HasSubstr("larger than the limit of 65536 bytes"));
    EXPECT_EQ(endless->failure(), engine::HttpFailure::Refused);
    EXPECT_LE(endless->bytesReceived(), 64u * 1024);
    // Within the limit, the whole body.
    small.maxBodyBytes = LoopbackServer::kLargeSize;
    auto fits = client->Get(server.Url("/large"), small);
    ASSERT_TRUE(Finish(fits));
    EXPECT_EQ(TextOf(fits->error()), "");
    EXPECT_EQ(fits->bytes().size(), LoopbackServer::kLargeSize);
}

TEST_F(HttpLimitsTest, TheClientsMemoryLimitHoldsForGetsAndNotForDownloads) {
    UseMovableClock(1 << 20);
    auto get = client->Get(server.Url("/large"));
    ASSERT_TRUE(Finish(get));
    EXPECT_THAT(TextOf(get->error()), HasSubstr("larger than the limit of 1048576 bytes"));
    const std::string target = targets + "/large.bin";
    auto download = client->Download(server.Url("/large"), target);
    ASSERT_TRUE(Finish(download));
    EXPECT_EQ(TextOf(download->error()), "");
    EXPECT_EQ(std::filesystem::file_size(target), LoopbackServer::kLargeSize);
}

TEST_F(HttpLimitsTest, ADownloadThatAsksForALimitFailsPastIt) {
    HttpOptions small;
    small.maxBodyBytes = 64 * 1024;
    for (const char* path : {"/large", "/endless"}) {
        SCOPED_TRACE(path);
        const std::string target = targets + "/limited.bin";
        auto download = client->Download(server.Url(path), target, small);
        ASSERT_TRUE(Finish(download));
        EXPECT_THAT(TextOf(download->error()), HasSubstr("larger than the limit of 65536 bytes"));
        EXPECT_EQ(download->failure(), engine::HttpFailure::Refused);
        EXPECT_LE(download->bytesReceived(), 64u * 1024);
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

TEST_F(HttpLimitsTest, ATrickleEndsAtTheLowSpeedLimit) {
    UseMovableClock();
    HttpOptions options;
    options.lowSpeedBytesPerSecond = 1024;
    options.lowSpeedTimeMs = 60000;
    const std::string target = targets + "/trickle.bin";
    auto request = client->Download(server.Url("/trickle"), target, options);
    // A byte now and then: the stall limit (30 s) never runs out, since a
    // byte arrives between the clock's moves.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ReceivedMore(request));
        clock.Advance(25s);
    }
    ASSERT_TRUE(ReceivedMore(request));
    EXPECT_TRUE(StillRunningAfterAWhile(request)) << TextOf(request->error());
    clock.Advance(15s);  // 65 s in all
    ASSERT_TRUE(Finish(request));
    EXPECT_THAT(TextOf(request->error()), HasSubstr("too slow"));
    EXPECT_THAT(TextOf(request->error()), HasSubstr("below 1024 bytes a second"));
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(HttpLimitsTest, AFastTransferPassesTheLowSpeedLimit) {
    UseMovableClock();
    HttpOptions options;
    options.lowSpeedBytesPerSecond = 1024;
    options.lowSpeedTimeMs = 1000;
    // /endless sends about 200 KiB a second in real time; the limit's windows
    // run on the moved clock, each with many bytes in it.
    auto request = client->Get(server.Url("/endless"), options);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ReceivedMore(request));
        ASSERT_TRUE(ReceivedMore(request));
        clock.Advance(1s);
    }
    EXPECT_TRUE(StillRunningAfterAWhile(request)) << TextOf(request->error());
    request->Release();
}

TEST_F(HttpLimitsTest, StallAndTotalLimitsRunOnTheLimitClock) {
    struct Case {
        const char* path;
        HttpOptions options;
        std::chrono::milliseconds before, after;
        const char* expected;
    };
    HttpOptions stall;
    stall.stallTimeoutMs = 30000;
    HttpOptions total;
    total.totalTimeoutMs = 15000;
    const Case cases[] = {
        {"/stall", stall, 29s, 2s, "stalled: nothing received for 30000 ms (100 of 1000 bytes"},
        {"/endless", total, 14s, 1s, "took longer than its time limit of 15000 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        UseMovableClock();
        auto request = client->Get(server.Url(c.path), c.options);
        ASSERT_TRUE(ReceivedMore(request));
        clock.Advance(c.before);
        EXPECT_TRUE(StillRunningAfterAWhile(request)) << TextOf(request->error());
        clock.Advance(c.after);
        ASSERT_TRUE(Finish(request));
        EXPECT_THAT(TextOf(request->error()), HasSubstr(c.expected));
    }
}

// A download that asks for the check fails before its first byte when its
// announced body and the margin do not fit, and leaves nothing behind.
TEST_F(HttpLimitsTest, ADownloadThatDoesNotFitOnTheDiskFailsBeforeItsFirstByte) {
    uint64_t free = 0;
    std::string askedAbout;
    HttpSettings s = Settings();
    s.freeSpace = [&](const std::string& path) {
        askedAbout = path;
        return free;
    };
    client = ValueOrThrow(HttpClient::Create(s));
    HttpOptions checked;
    checked.freeSpace = FreeSpaceCheck::BeforeTheBody;
    checked.freeSpaceMarginBytes = 1000;
    const std::string target = targets + "/large.bin";
    struct Case {
        uint64_t free;
        HttpOptions options;
        bool fits;
    };
    HttpOptions unchecked = checked;
    unchecked.freeSpace = FreeSpaceCheck::None;
    const Case cases[] = {
        {LoopbackServer::kLargeSize + 999, checked, false},
        {0, checked, false},
        {LoopbackServer::kLargeSize + 1000, checked, true},
        {0, unchecked, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.free));
        std::filesystem::remove(target);
        free = c.free;
        auto download = client->Download(server.Url("/large"), target, c.options);
        ASSERT_TRUE(Finish(download));
        if (c.fits) {
            EXPECT_EQ(TextOf(download->error()), "");
            EXPECT_EQ(std::filesystem::file_size(target), LoopbackServer::kLargeSize);
            continue;
        }
        EXPECT_EQ(download->failure(), HttpFailure::NoSpace);
        EXPECT_THAT(TextOf(download->error()), HasSubstr("not enough space"));
        EXPECT_THAT(TextOf(download->error()),
                    HasSubstr(std::to_string(c.free) + " bytes are free"));
        EXPECT_EQ(download->bytesReceived(), 0u);
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_TRUE(std::filesystem::is_empty(staging)) << "no byte was written";
        EXPECT_EQ(askedAbout, targets) << "the target's own disk is asked";
    }
}

}  // namespace
}  // namespace engine::test
