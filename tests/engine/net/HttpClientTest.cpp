/*
 * Runs the HTTP client against a loopback server, local files and ports that never answer
 * properly, and checks what a request reports while it runs, when it ends and after it is let go.
 * Requests start with Get and are then polled until they finish or reach a wanted state. Failures
 * are a table of cases run through one test body, which compares the error text, status, kind of
 * failure and body. The last tests drive a single transfer directly to check that steps out of
 * order abort.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/net/HttpClient.h"
#include "engine/net/HttpTransfer.h"
#include "tests/engine/net/HttpTestFixture.h"
#include "tests/harness/ErrorText.h"

namespace engine::test {
namespace {

using ::testing::HasSubstr;

// Three ports on 127.0.0.1 where no server answers: one bound but not
// listening (connecting is refused), one listening with a full accept
// queue (the handshake gets no answer, so connecting times out), and one
// that reads the request and resets the connection.
class DeadEndPorts {
  public:
    DeadEndPorts() {
        // Bind throws on failure, and so do the listen checks, so a test never runs with a port
        // that is only half set up.
        refused_ = Bind();
        unanswered_ = Bind();
        if (::listen(unanswered_.fd, 0) != 0)
            throw std::runtime_error("cannot listen");
        // A backlog of 0 holds one pending connection; fill it for sure.
        for (int i = 0; i < 3; ++i) {
            // Non-blocking, because a connect to a full queue would otherwise wait for a handshake
            // that does not come. The result of connect is ignored for the same reason: it may
            // still be in progress.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in addr = Address(unanswered_.port);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            // The fillers stay open until the destructor, so the queue stays full for the whole
            // test.
            fillers_.push_back(fd);
        }
        resetting_ = Bind();
        if (::listen(resetting_.fd, 4) != 0)
            throw std::runtime_error("cannot listen");
        // The thread gets its own copy of the descriptor and touches no member, so it does not
        // depend on the object's state.
        resetter_ = std::thread([fd = resetting_.fd] {
            for (;;) {
                const int peer = ::accept(fd, nullptr, nullptr);
                if (peer < 0)
                    return;  // the listening socket was shut down
                // Waiting for the request first means the client is already connected when the
                // reset arrives, so it sees a reset and not a failed connect. What was sent does
                // not matter.
                char request[512];
                (void)::recv(peer, request, sizeof request, 0);
                // Closing with a zero linger time sends a reset, not a FIN.
                linger hard{1, 0};
                ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                ::close(peer);
            }
        });
    }
    // Shutting the listening socket down makes the blocked accept return an error, which is the
    // thread's only way out of its loop.
    ~DeadEndPorts() {
        ::shutdown(resetting_.fd, SHUT_RDWR);
        // The join comes before the close: a closed descriptor's number can be handed out again,
        // and the thread might then accept on a stranger's socket.
        resetter_.join();
        ::close(resetting_.fd);
        for (int fd : fillers_)
            ::close(fd);
        ::close(refused_.fd);
        ::close(unanswered_.fd);
    }
    int refused() const { return refused_.port; }
    int unanswered() const { return unanswered_.port; }
    int resetting() const { return resetting_.port; }

  private:
    struct Bound {
        int fd = -1;
        int port = 0;
    };
    static sockaddr_in Address(int port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        return addr;
    }
    static Bound Bind() {
        Bound b;
        b.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Port 0 lets the system pick a free port, so test runs side by side do not collide.
        // getsockname then writes the chosen port back into addr.
        sockaddr_in addr = Address(0);
        socklen_t len = sizeof addr;
        if (b.fd < 0 || ::bind(b.fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::getsockname(b.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("cannot bind a loopback socket");
        }
        b.port = ntohs(addr.sin_port);
        return b;
    }

    // Held open although it never listens: while it is bound, no other program can take the port
    // and start to answer.
    Bound refused_;
    Bound unanswered_;
    Bound resetting_;
    std::thread resetter_;
    std::vector<int> fillers_;
};

using HttpGetTest = HttpTestFixture;

TEST_F(HttpGetTest, TextAndBytesArriveWhole) {
    // Both requests are started before either is finished, so this also covers two transfers
    // running on one client.
    auto text = client->Get(server.Url("/text"));
    auto bytes = client->Get(server.Url("/bytes"));
    EXPECT_FALSE(text->isDone());
    EXPECT_EQ(text->url(), server.Url("/text"));
    EXPECT_TRUE(text->targetPath().empty());
    ASSERT_TRUE(Finish(text));
    ASSERT_TRUE(Finish(bytes));

    EXPECT_EQ(TextOf(text->error()), "");
    EXPECT_EQ(text->status(), 200);
    EXPECT_EQ(text->text(), LoopbackServer::kText);
    EXPECT_EQ(text->bytesReceived(), LoopbackServer::kText.size());
    EXPECT_FLOAT_EQ(text->progress(), 1.0f);

    const std::string expected = LoopbackServer::Bytes();
    EXPECT_EQ(TextOf(bytes->error()), "");
    // The sizes must match before the comparison below, which walks as many received bytes as are
    // expected. The cast there is needed where char is signed: the byte 0x80 is -128 as a char but
    // 128 as a uint8_t.
    ASSERT_EQ(bytes->bytes().size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes->bytes().begin(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
}

TEST_F(HttpGetTest, ProgressRisesThroughIntermediateValuesToOne) {
    // Set before the request starts, or the server could send past the half before it is told to
    // hold.
    server.HoldLargeAtHalf();
    auto request = client->Get(server.Url("/large"));
    EXPECT_FLOAT_EQ(request->progress(), 0.0f);

    // The server holds at half: progress reaches 0.5 and stays there.
    ASSERT_TRUE(PollUntil(
        *request, [&] { return request->bytesReceived() == LoopbackServer::kLargeSize / 2; }));
    EXPECT_FLOAT_EQ(request->progress(), 0.5f);
    EXPECT_FALSE(request->isDone());

    server.ReleaseLarge();
    // Starts with the 0.5 seen at the hold. The condition below samples progress each time it is
    // checked, and the list must never go down; equal neighbours are fine.
    std::vector<float> seen{request->progress()};
    ASSERT_TRUE(PollUntil(*request, [&] {
        seen.push_back(request->progress());
        return request->isDone();
    }));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_FLOAT_EQ(request->progress(), 1.0f);
    EXPECT_EQ(TextOf(request->error()), "");
    EXPECT_EQ(request->text(), LoopbackServer::Large());
}

TEST_F(HttpGetTest, FileUrlReadsTheFile) {
    const std::string path = folder.Sub("local.bin");
    const std::string content = LoopbackServer::Large();
    WriteFile(path, content);
    // This is the fixture's own FileUrl, which does not encode; the name local.bin needs none.
    auto request = client->Get(FileUrl(path));
    ASSERT_TRUE(Finish(request));
    EXPECT_EQ(TextOf(request->error()), "");
    // A file has no HTTP response, so the status stays 0 even on success.
    EXPECT_EQ(request->status(), 0);
    EXPECT_EQ(request->text(), content);
    EXPECT_FLOAT_EQ(request->progress(), 1.0f);
}

// Where a failing request goes.
enum class Place { Server, RefusedPort, UnansweredPort, ResettingPort, MissingFile };

// One row of the failure table. The status is what the request still reports after failing: 0 if
// no response came, or the server's code if the failure struck later, as with 200 for a body that
// was cut off.
struct ErrorCase {
    const char* name;
    Place place;
    const char* path;  // on the loopback server
    HttpOptions options;
    const char* expected;
    long status;
    HttpFailure failure;
};

// Test labels show the case by name, not its bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture is built anew for each case, so each one gets its own set of dead-end ports.
class HttpGetErrorTest : public HttpTestFixture, public ::testing::WithParamInterface<ErrorCase> {
  protected:
    std::string UrlOf(const ErrorCase& c) const {
        switch (c.place) {
            case Place::Server:
                return server.Url(c.path);
            case Place::RefusedPort:
                return "http://127.0.0.1:" + std::to_string(ports.refused()) + "/text";
            case Place::UnansweredPort:
                return "http://127.0.0.1:" + std::to_string(ports.unanswered()) + "/text";
            case Place::ResettingPort:
                return "http://127.0.0.1:" + std::to_string(ports.resetting()) + "/text";
            case Place::MissingFile:
                return FileUrl(folder.Sub("no-such-file.bin"));
        }
        // Reached only by a value outside the enum, since every Place returns from the switch.
        return {};
    }

    DeadEndPorts ports;
};

TEST_P(HttpGetErrorTest, FailsWithReadableError) {
    const ErrorCase& c = GetParam();
    const std::string url = UrlOf(c);
    auto request = client->Get(url, c.options);
    ASSERT_TRUE(Finish(request));
    EXPECT_THAT(TextOf(request->error()), HasSubstr(c.expected));
    // The error must name the full URL, so a log line alone tells which request failed.
    EXPECT_THAT(TextOf(request->error()), HasSubstr(url));
    EXPECT_EQ(request->status(), c.status);
    EXPECT_EQ(request->failure(), c.failure);
    // Holds also for the cases that fail after a 200, such as Truncated: a partial body is not
    // handed out as a result.
    EXPECT_TRUE(request->bytes().empty());
    EXPECT_LT(request->progress(), 1.0f);
}

// Each timeout case sets one limit to 300 ms and passes 0 for the other two, so the expected
// message belongs to the limit under test.
HttpOptions Limits(long connectMs, long stallMs, long totalMs) {
    HttpOptions o;
    o.connectTimeoutMs = connectMs;
    o.stallTimeoutMs = stallMs;
    o.totalTimeoutMs = totalMs;
    return o;
}

// The case's name becomes the end of the test's name, as in
// Cases/HttpGetErrorTest.FailsWithReadableError/NotFound. GoogleTest therefore needs it to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpGetErrorTest,
    ::testing::Values(ErrorCase{"NotFound",
                                Place::Server,
                                "/missing",
                                {},
                                "HTTP 404 Not Found",
                                404,
                                HttpFailure::Status},
                      ErrorCase{"Refused",
                                Place::RefusedPort,
                                "",
                                {},
                                "Couldn't connect to server",
                                0,
                                HttpFailure::Transfer},
                      ErrorCase{"Reset",
                                Place::ResettingPort,
                                "",
                                {},
                                "Connection reset by peer",
                                0,
                                HttpFailure::Transfer},
                      ErrorCase{"ConnectTimeout", Place::UnansweredPort, "", Limits(300, 0, 0),
                                "could not connect within 300 ms", 0, HttpFailure::Transfer},
                      ErrorCase{"Truncated",
                                Place::Server,
                                "/truncated",
                                {},
                                "closed with 500 bytes remaining",
                                200,
                                HttpFailure::Transfer},
                      ErrorCase{"Stalled", Place::Server, "/stall", Limits(0, 300, 0),
                                "stalled: nothing received for 300 ms", 200, HttpFailure::Transfer},
                      ErrorCase{"TotalTimeout", Place::Server, "/endless", Limits(0, 0, 300),
                                "longer than its time limit of 300 ms", 200, HttpFailure::Transfer},
                      ErrorCase{"MissingFile",
                                Place::MissingFile,
                                "",
                                {},
                                "Couldn't open file",
                                0,
                                HttpFailure::Transfer}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// Both ways of letting go of a request stop its transfer.
enum class LetGo { Release, DropLastPointer };

const char* LetGoName(LetGo way) {
    return way == LetGo::Release ? "Release" : "DropLastPointer";
}

// GoogleTest finds this through the namespace of LetGo, so it must stay beside the enum.
void PrintTo(LetGo way, std::ostream* os) {
    *os << LetGoName(way);
}

class HttpLetGoTest : public HttpTestFixture, public ::testing::WithParamInterface<LetGo> {};

TEST_P(HttpLetGoTest, StopsTheTransfer) {
    auto request = client->Get(server.Url("/endless"));
    // Waits for the first bytes, so that what is stopped is a transfer in full run and not one
    // still connecting.
    ASSERT_TRUE(PollUntil(*request, [&] { return request->bytesReceived() > 0; }));
    // A chunked body announces no length: no progress until it is done.
    EXPECT_FLOAT_EQ(request->progress(), 0.0f);
    // Watches the request without owning it; a second shared pointer would keep it alive and spoil
    // the drop case.
    std::weak_ptr<HttpRequest> watch = request;

    if (GetParam() == LetGo::Release) {
        request->Release();
        request->Release();  // twice is fine
        EXPECT_TRUE(request->isDone());
        EXPECT_THAT(TextOf(request->error()), HasSubstr("released before it finished"));
        EXPECT_TRUE(request->bytes().empty());
    } else {
        request.reset();
        // Expired at once means that the client holds no lasting share of a request: the caller's
        // pointer decides how long it lives.
        EXPECT_TRUE(watch.expired());
    }
    // Asks the server's side, because a request could call itself done while its connection stayed
    // open.
    EXPECT_TRUE(server.WaitEndlessClosed(kLimit));

    // Null after DropLastPointer, so only the released request is checked here: another poll must
    // bring it no more bytes.
    if (request) {
        const uint64_t received = request->bytesReceived();
        client->PollNow();
        EXPECT_EQ(request->bytesReceived(), received);
        EXPECT_TRUE(request->isDone());
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, HttpLetGoTest,
                         ::testing::Values(LetGo::Release, LetGo::DropLastPointer),
                         [](const ::testing::TestParamInfo<LetGo>& info) {
                             return std::string(LetGoName(info.param));
                         });

TEST_F(HttpGetTest, ReleaseAfterDoneFreesTheBody) {
    auto request = client->Get(server.Url("/bytes"));
    ASSERT_TRUE(Finish(request));
    ASSERT_FALSE(request->bytes().empty());
    // Unlike a release in mid-transfer, this one leaves the error empty: the request had already
    // succeeded, and only its body goes.
    request->Release();
    EXPECT_TRUE(request->bytes().empty());
    EXPECT_EQ(TextOf(request->error()), "");
    EXPECT_TRUE(request->isDone());
}

#ifndef NDEBUG
// A transfer is started, completed, then reported done, once each: one
// reported while it runs would hand on a partial body as a whole one.
TEST(HttpTransferDeathTest, StepsOutOfTheirOrderAbort) {
    // Every check gets a fresh transfer that has not been started, so reporting or completing it
    // is already out of order.
    auto made = [] {
        return std::make_unique<HttpTransfer>("file:///nothing", HttpTarget::Memory, HttpSettings{},
                                              HttpOptions{}, std::make_shared<HttpTransferState>());
    };
    // EXPECT_DEATH runs its statement in a child process, so the abort does not end the test run.
    // The pattern accepts any line number, so edits to the source file do not break it.
    EXPECT_DEATH(made()->PublishDone(),
                 "HttpTransfer.cpp:[0-9]+: assertion failed: a transfer was reported done before "
                 "it ended");
    EXPECT_DEATH(made()->Complete(CURLE_OK), "a transfer was completed that was not running");
    // If the first start failed, the second would be skipped, nothing would abort and the check
    // would fail, so it cannot pass by accident.
    EXPECT_DEATH(
        {
            auto t = made();
            if (t->Start(t->Now()))
                t->Start(t->Now());
        },
        "a transfer was started twice");
}
#endif

}  // namespace
}  // namespace engine::test
