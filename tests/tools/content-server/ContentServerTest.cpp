// The content server on loopback: its three kinds of answers, its fault
// rules, its rules file and its program's first line and request log.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/Launcher.h"
#include "tools/content-server/ByteRanges.h"
#include "tools/content-server/ContentServer.h"

namespace {

namespace fs = std::filesystem;
using tools::ContentServer;
using tools::FaultRule;

// The offsets, lengths and totals in the range, drop and pause tests rest on this text being 36
// bytes long, one byte per character. Byte 10 is 'a' and byte 35, the last, is 'z'.
const std::string kBody = "0123456789abcdefghijklmnopqrstuvwxyz";

// The unnamed stream is destroyed at the end of its statement, so the file is flushed and closed
// before this returns and the server can read it at once. An existing file is overwritten.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test its own running server over its own folder in the temporary directory, so rules,
// request lists and files never carry over from one test to the next.
class ContentServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart, and the test name does
        // so for tests within one process. A folder left by an earlier run with the same id is
        // removed first.
        root_ = fs::temp_directory_path() /
                ("pomlaro-cs-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        // The server replaces ${HOST} with its own base URL when it answers, which the first test
        // checks. The file cannot hold the real address because the port is known only once the
        // server runs.
        WriteFile(root_ / "service/41/version.json",
                  R"({"Version": 24, "upDataURL": "${HOST}/store"})");
        WriteFile(root_ / "service/41/list.json",
                  R"([{"Url": "${HOST}/content", "Path": "/u1/", "use": true}])");
        WriteFile(root_ / "content/u1/AssetBundleInfo_1.txt", kBody);
        // Bait for the escape test: it lies beside the content folder, and its text must not turn
        // up in any answer there.
        WriteFile(root_ / "secret.txt", "outside the content tree");
        tools::ContentServerOptions o;
        o.root = root_.string();
        // The server calls this while the test thread may be reading lines_, so both sides take
        // linesMutex_. The lambda holds a pointer to the fixture, so the server must not outlive
        // it.
        o.logLine = [this](const std::string& line) {
            std::lock_guard lock(linesMutex_);
            lines_.push_back(line);
        };
        server_ = std::make_unique<ContentServer>(o);
        server_->Start();
    }
    void TearDown() override {
        // The server goes before its files. It must also go before the fixture's members are
        // destroyed: linesMutex_ and lines_ are declared after server_, so they would be destroyed
        // ahead of it while logLine could still use them.
        server_.reset();
        fs::remove_all(root_);
    }

    // Makes a new client, and so a new connection, for each call. The result is false only when no
    // complete answer came; a 404 or 500 is still a true result, which is why tests check the
    // result before the status.
    httplib::Result Get(const std::string& path, int readTimeoutMs = 5000) {
        httplib::Client client("127.0.0.1", server_->port());
        // The second argument is in microseconds: 100 ms becomes 100000.
        client.set_read_timeout(0, readTimeoutMs * 1000);
        // Bodies and byte counts are compared as they were sent, so the client must not unpack
        // them.
        client.set_decompress(false);
        return client.Get(path.c_str());
    }
    // Puts the rule on the one content file that most tests fetch, whatever path the caller set.
    // SetRule replaces the path's earlier rules, so successive calls do not add up. The rule is
    // taken by value and the caller's copy keeps its own path.
    void Rule(FaultRule rule) {
        rule.path = "/content/u1/AssetBundleInfo_1.txt";
        server_->SetRule(std::move(rule));
    }
    httplib::Result GetFile(int readTimeoutMs = 5000) {
        return Get("/content/u1/AssetBundleInfo_1.txt", readTimeoutMs);
    }

    fs::path root_;
    std::unique_ptr<ContentServer> server_;
    // Guards lines_, which the server's log callback fills.
    std::mutex linesMutex_;
    std::vector<std::string> lines_;
};

TEST_F(ContentServerTest, ServesBothServicesWithTheHostFilledInAndTheContentTree) {
    const std::string host = "http://127.0.0.1:" + std::to_string(server_->port());
    EXPECT_EQ(server_->BaseUrl(), host);
    auto v = Get("/service/version.aspx?appid=41");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->status, 200);
    // The whole body is compared, so this also shows that nothing but the placeholder was changed.
    EXPECT_EQ(v->body, R"({"Version": 24, "upDataURL": ")" + host + R"(/store"})");
    auto l = Get("/service/list.aspx?appid=41");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->body, R"([{"Url": ")" + host + R"(/content", "Path": "/u1/", "use": true}])");
    auto f = GetFile();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->status, 200);
    EXPECT_EQ(f->body, kBody);
    EXPECT_EQ(f->get_header_value("Content-Type"), "text/plain; charset=utf-8");
}

// The paths cover an unknown, a missing and an escaping appid, a service file asked for by its
// real place, a missing file, plain and encoded climbs out of the tree, a doubled slash, a folder,
// and a file outside both services.
TEST_F(ContentServerTest, UnknownAppIdsPathsAndEscapesAre404) {
    for (const char* path :
         {"/service/version.aspx?appid=40", "/service/list.aspx",
          "/service/list.aspx?appid=..%2F41", "/service/41/list.json", "/content/u1/missing.txt",
          "/content/../secret.txt", "/content/u1/..%2F..%2Fsecret.txt",
          "/content//u1/AssetBundleInfo_1.txt", "/content/u1/", "/secret.txt"}) {
        auto r = Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
        // A 404 status alone would not show that the file's text stayed out of the body.
        EXPECT_EQ(r->body.find("outside"), std::string::npos) << path;
    }
}

TEST_F(ContentServerTest, LogsEveryRequest) {
    Get("/service/version.aspx?appid=41");
    Get("/content/u1/missing.txt");
    httplib::Client("127.0.0.1", server_->port()).Post("/service/list.aspx", "x", "text/plain");
    const auto requests = server_->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/service/version.aspx");
    EXPECT_EQ(requests[0].query, "appid=41");
    EXPECT_EQ(requests[0].status, 200);
    EXPECT_EQ(requests[1].status, 404);
    // The services answer GET; the POST is refused with 405 but still listed and logged.
    EXPECT_EQ(requests[2].status, 405);
    // Requests are counted by path alone, without the query.
    EXPECT_EQ(server_->RequestCount("/service/version.aspx"), 1u);
    std::lock_guard lock(linesMutex_);
    ASSERT_EQ(lines_.size(), 3u);
    EXPECT_EQ(lines_[0], "GET /service/version.aspx appid=41 200");
    // An empty query is logged as "-", so a line keeps its four fields.
    EXPECT_EQ(lines_[1], "GET /content/u1/missing.txt - 404");
}

TEST_F(ContentServerTest, ARequestLogLineIsOneLineWhateverThePathHolds) {
    // Decoded, the path and query hold a break, a line like the log's own,
    // and a terminal escape.
    auto r = Get("/content/u1/a%0AGET%20/content/u1/b%20-%20200%1B%5B2J?x=%0D%01");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    std::lock_guard lock(linesMutex_);
    ASSERT_EQ(lines_.size(), 1u);
    // Control bytes come out as visible escapes: %0A as \n, %0D as \r, %1B as \x1B and %01 as
    // \x01. Printable characters such as the blanks and the bracket stay decoded, so the forged
    // entry remains inside the one real line.
    EXPECT_EQ(lines_[0], "GET /content/u1/a\\nGET /content/u1/b - 200\\x1B[2J x=\\r\\x01 404");
}

TEST_F(ContentServerTest, RulesShapeTheAnswer) {
    struct Case {
        const char* name;
        FaultRule rule;
        // False when the client must report a failed transfer; status and body are then not
        // compared.
        bool completes;
        int status;
        std::string body;
        // The answer takes at least this long.
        std::chrono::milliseconds atLeast{0};
    };
    using std::chrono::milliseconds;
    FaultRule status;
    status.status = 503;
    FaultRule empty;
    empty.emptyBody = true;
    FaultRule given;
    given.body = "given";
    // Copied after the body is set, so this rule carries both the given body and the 404.
    FaultRule given404 = given;
    given404.status = 404;
    FaultRule slow;
    slow.bytesPerSecond = 400;  // the 36 bytes in pieces of 20 every 50 ms
    FaultRule drop;
    drop.dropAfterBytes = 10;
    FaultRule longer;
    // The answer promises more bytes than the body has, so the client reports a failure instead of
    // accepting the 36 bytes as complete.
    longer.extraContentLength = 100;
    FaultRule delayed;
    delayed.delay = std::chrono::milliseconds(20);
    const std::vector<Case> cases = {
        {"status", status, true, 503, kBody},
        {"empty", empty, true, 200, ""},
        {"given", given, true, 200, "given"},
        {"given404", given404, true, 404, "given"},
        {"slow", slow, true, 200, kBody, milliseconds(50)},
        {"delayed", delayed, true, 200, kBody, milliseconds(20)},
        {"drop", drop, false, 0, ""},
        {"longer", longer, false, 0, ""},
    };
    for (const auto& c : cases) {
        // Replaces the rule of the case before, so each case is tested alone.
        Rule(c.rule);
        const auto begin = std::chrono::steady_clock::now();
        auto r = GetFile();
        // Only a lower bound is checked, since a loaded machine may make any answer slower.
        EXPECT_GE(std::chrono::steady_clock::now() - begin, c.atLeast) << c.name;
        EXPECT_EQ(static_cast<bool>(r), c.completes) << c.name;
        if (r && c.completes) {
            EXPECT_EQ(r->status, c.status) << c.name;
            EXPECT_EQ(r->body, c.body) << c.name;
        }
    }
    // Without rules the path answers with its file again, which shows that the last case left
    // nothing behind.
    server_->ClearRules();
    auto r = GetFile();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, kBody);
}

TEST_F(ContentServerTest, DropSendsExactlyTheFirstBytes) {
    FaultRule drop;
    drop.dropAfterBytes = 10;
    Rule(drop);
    std::string received;
    httplib::Client client("127.0.0.1", server_->port());
    // The failed result carries no usable body, so a receiver collects the bytes as they arrive.
    auto r = client.Get("/content/u1/AssetBundleInfo_1.txt", [&](const char* data, size_t n) {
        received.append(data, n);
        return true;
    });
    EXPECT_FALSE(r);
    EXPECT_EQ(received, kBody.substr(0, 10));
}

TEST_F(ContentServerTest, PauseHoldsTheBodyAtItsOffsetUntilReleasedOrStopped) {
    // Released first: the path is then no longer held. Then a new rule holds
    // again, and a stop ends the hold.
    for (bool release : {true, false}) {
        SCOPED_TRACE(release ? "released" : "stopped");
        FaultRule hold;
        hold.pauseAfterBytes = 10;
        Rule(hold);
        // Guards received, which the client thread appends to while this thread waits on it. The
        // flag ok needs no lock: it is read only after the join.
        std::mutex m;
        std::condition_variable arrived;
        std::string received;
        bool ok = false;
        std::thread client([&] {
            httplib::Client c("127.0.0.1", server_->port());
            auto r = c.Get("/content/u1/AssetBundleInfo_1.txt", [&](const char* data, size_t n) {
                std::lock_guard lock(m);
                received.append(data, n);
                arrived.notify_all();
                return true;
            });
            ok = static_cast<bool>(r);
        });
        {
            std::unique_lock lock(m);
            // The ten bytes may come in several pieces, or before this wait starts; the predicate
            // covers both. The time limit turns a server that never sends them into a failure
            // instead of a hang.
            EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10),
                                         [&] { return received.size() >= 10; }));
            EXPECT_EQ(received, kBody.substr(0, 10));
        }
        if (release) {
            server_->Release("/content/u1/AssetBundleInfo_1.txt");
        } else {
            server_->Stop();
        }
        // The join must follow the release or stop, as the client's Get returns only once the hold
        // has ended. After it, received and ok can be read freely.
        client.join();
        // A released transfer completes with all 36 bytes; a stopped one fails and leaves the
        // client with the first ten.
        EXPECT_EQ(ok, release);
        EXPECT_EQ(received, release ? kBody : kBody.substr(0, 10));
        if (release) {
            EXPECT_EQ(GetFile()->body, kBody);
        }
    }
}

TEST_F(ContentServerTest, DelayedAnswerTimesOutAndStopEndsTheWait) {
    FaultRule hang;
    // Far longer than the test may run, so only the stop can end this wait.
    hang.delay = std::chrono::hours(1);
    Rule(hang);
    EXPECT_FALSE(GetFile(100));
    // Listed on arrival, unanswered so far. A loaded machine (a sanitizer
    // build) may reach the handler only after the client gave up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The client has given up by now, but the server may not have listed its request yet, so this
    // polls for at most ten seconds.
    while (server_->Requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(server_->Requests().size(), 1u);
    // Status 0 marks a request that has no answer yet.
    EXPECT_EQ(server_->Requests()[0].status, 0);
    server_->Stop();  // returns although a handler still waits
    // Stopping twice must be harmless; TearDown then destroys the stopped server as well.
    server_->Stop();
}

TEST_F(ContentServerTest, RuleForSomeTimesGoesAway) {
    FaultRule once;
    once.status = 500;
    // The rule is used up by one answer, and the next request gets the plain file.
    once.times = 1;
    Rule(once);
    EXPECT_EQ(GetFile()->status, 500);
    EXPECT_EQ(GetFile()->status, 200);
}

TEST_F(ContentServerTest, RulesOfOnePathApplyInTheirOrder) {
    // This 404 must not appear below: loading the file drops it although it has no limit on its
    // uses.
    FaultRule stale;
    stale.status = 404;
    Rule(stale);
    WriteFile(
        root_ / "rules.json",
        R"({"rules": [{"path": "/content/u1/AssetBundleInfo_1.txt", "status": 500, "times": 2},
                            {"path": "/content/u1/AssetBundleInfo_1.txt", "body": "x", "times": 1},
                            {"path": "/content/u1/AssetBundleInfo_1.txt", "status": 503}]})");
    // The file's rules replace the path's rule set before.
    server_->LoadRules((root_ / "rules.json").string());
    std::vector<int> statuses;
    for (int i = 0; i < 5; ++i)
        statuses.push_back(GetFile()->status);
    // The first rule serves two requests with 500, the second one request with its own body and
    // the default 200. The third has no limit, so it answers the fourth request and all later ones
    // with 503.
    EXPECT_EQ(statuses, (std::vector<int>{500, 500, 200, 503, 503}));

    // Set through Rule, this replaces the unlimited 503 rule still in force; otherwise the rules
    // after it would never get a turn.
    FaultRule once;
    once.status = 410;
    once.times = 1;
    Rule(once);
    FaultRule then;
    then.path = "/content/u1/AssetBundleInfo_1.txt";
    then.status = 418;
    then.times = 1;
    // AddRule appends to the path's rules where SetRule would replace them, so 410 comes first,
    // then 418, then the plain file once both are used up.
    server_->AddRule(then);
    EXPECT_EQ(GetFile()->status, 410);
    EXPECT_EQ(GetFile()->status, 418);
    EXPECT_EQ(GetFile()->status, 200);
}

TEST_F(ContentServerTest, RulesFile) {
    WriteFile(root_ / "rules.json",
              R"({"rules": [{"path": "/service/version.aspx", "status": 500},
                            {"path": "/content/u1/AssetBundleInfo_1.txt", "body": "x", "delayMs": 1,
                             "pauseAfterBytes": 1, "headers": {"ETag": "\"other\""}}]})");
    server_->LoadRules((root_ / "rules.json").string());
    EXPECT_EQ(Get("/service/version.aspx?appid=41")->status, 500);
    // The body is one byte: a pause at its end holds nothing.
    const auto file = GetFile();
    EXPECT_EQ(file->body, "x");
    EXPECT_EQ(file->get_header_value("ETag"), "\"other\"");
    EXPECT_EQ(file->get_header_value_count("ETag"), 1u) << "the rule's tag replaces the file's";

    // Each text has one thing wrong: no object at the top, no path, a path without its leading
    // slash, a status of 99, a negative delay, a number given as a string, an unknown key, a
    // header value that is no string, and JSON that is cut off.
    for (const char* bad :
         {"[]", R"({"rules": [{"status": 500}]})", R"({"rules": [{"path": "x"}]})",
          R"({"rules": [{"path": "/x", "status": 99}]})",
          R"({"rules": [{"path": "/x", "delayMs": -1}]})",
          R"({"rules": [{"path": "/x", "pauseAfterBytes": "10"}]})",
          R"({"rules": [{"path": "/x", "colour": 1}]})",
          R"({"rules": [{"path": "/x", "headers": {"ETag": 1}}]})", "{"}) {
        EXPECT_THROW(FaultRule::ParseList(bad, "rules"), std::runtime_error) << bad;
    }
    // A rules file that does not exist is an error too, not an empty set of rules.
    EXPECT_THROW(server_->LoadRules((root_ / "none.json").string()), std::runtime_error);
}

// Like the fixture's Get but with request headers and the client's default timeouts. It is a free
// function, so callers pass the port.
httplib::Result GetWith(int port, const std::string& path, httplib::Headers headers) {
    httplib::Client client("127.0.0.1", port);
    client.set_decompress(false);
    return client.Get(path.c_str(), headers);
}

TEST_F(ContentServerTest, AnswersOneByteRangeOfTheCurrentVersion) {
    auto whole = GetFile();
    ASSERT_TRUE(whole);
    const std::string tag = whole->get_header_value("ETag");
    const std::string date = whole->get_header_value("Last-Modified");
    // A strong tag begins with a quote, a weak one with W/. If-Range accepts only strong tags, so
    // the cases below depend on this.
    ASSERT_EQ(tag.front(), '"');
    EXPECT_THAT(date, ::testing::EndsWith(" GMT"));
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_FALSE(whole->has_header("Content-Range"));

    struct Case {
        std::string range, ifRange;
        int status;
        std::string body, contentRange;
    };
    // Both ends of a range are inclusive and the last byte is 35. So 10-19 is ten bytes, 30-99 is
    // cut to 30-35, -4 means the last four bytes, 32 to 35, and 36- begins just past the end and
    // gets 416.
    const std::vector<Case> cases = {
        {"bytes=10-", "", 206, kBody.substr(10), "bytes 10-35/36"},
        {"bytes=10-19", "", 206, kBody.substr(10, 10), "bytes 10-19/36"},
        {"bytes=30-99", "", 206, kBody.substr(30), "bytes 30-35/36"},
        {"bytes=-4", "", 206, kBody.substr(32), "bytes 32-35/36"},
        {"bytes=36-", "", 416, "range not satisfiable\n", "bytes */36"},
        {"bytes=10-", tag, 206, kBody.substr(10), "bytes 10-35/36"},
        {"bytes=10-", date, 206, kBody.substr(10), "bytes 10-35/36"},
        {"bytes=36-", tag, 416, "range not satisfiable\n", "bytes */36"},
        // Another version, a weak tag or another date: the whole file.
        {"bytes=10-", "\"other\"", 200, kBody, ""},
        {"bytes=10-", "W/" + tag, 200, kBody, ""},
        {"bytes=10-", "Mon, 01 Jan 2001 00:00:00 GMT", 200, kBody, ""},
        {"bytes=36-", "\"other\"", 200, kBody, ""},
        // Several ranges: the whole file.
        {"bytes=0-1,5-6", "", 200, kBody, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range + " / " + c.ifRange);
        httplib::Headers headers = {{"Range", c.range}};
        if (!c.ifRange.empty())
            headers.emplace("If-Range", c.ifRange);
        auto r = GetWith(server_->port(), "/content/u1/AssetBundleInfo_1.txt", headers);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.body);
        // An absent header reads as an empty string, so the empty entries in the table check that
        // a whole answer has no Content-Range.
        EXPECT_EQ(r->get_header_value("Content-Range"), c.contentRange);
    }
    const auto requests = server_->Requests();
    // The extra one is the whole-file request at the top, so case i is request i + 1. Request 7 is
    // therefore case 6, the one that sends the date.
    ASSERT_EQ(requests.size(), cases.size() + 1);
    EXPECT_EQ(requests[1].range, "bytes=10-");
    EXPECT_EQ(requests[1].ifRange, "");
    EXPECT_EQ(requests[7].ifRange, date);
}

TEST_F(ContentServerTest, ARuleWithAStarSegmentAppliesToEveryFolderItMatches) {
    FaultRule rule;
    rule.path = "/content/*/AssetBundleInfo_1.txt";
    rule.status = 500;
    // Calls the server directly, because the fixture's Rule would overwrite the path with the star
    // in it.
    server_->SetRule(rule);
    auto r = GetWith(server_->port(), "/content/u1/AssetBundleInfo_1.txt", {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
}

TEST_F(ContentServerTest, AnswersIfNoneMatchOfTheCurrentVersionWith304) {
    const std::string tag = GetFile()->get_header_value("ETag");
    // If-None-Match compares tags weakly, so the W/ form matches here although If-Range refuses
    // it. One matching tag in a list is enough, and the star matches whatever version exists.
    for (const auto& [header, status] :
         std::vector<std::pair<std::string, int>>{{tag, 304},
                                                  {"W/" + tag, 304},
                                                  {"\"other\", " + tag, 304},
                                                  {"*", 304},
                                                  {"\"other\"", 200}}) {
        SCOPED_TRACE(header);
        auto r = GetWith(server_->port(), "/content/u1/AssetBundleInfo_1.txt",
                         {{"If-None-Match", header}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, status);
        EXPECT_EQ(r->body, status == 304 ? "" : kBody);
        // The tag is sent with the 304 as well as with the 200.
        EXPECT_EQ(r->get_header_value("ETag"), tag);
    }
}

TEST_F(ContentServerTest, ARangeThatCannotBeReadIsIgnoredAndOneOutsideTheFileIs416) {
    // A Range header that does not parse is ignored: the whole file, 200.
    // One that parses but lies past the end cannot be served: 416.
    struct Case {
        std::string range;
        int status;
    };
    // A backward range such as 5-2, an empty list element and a number too large to hold all count
    // as unreadable. A suffix of zero bytes, -0, can be read but selects nothing, so it gets 416.
    // The last case shows that a one-byte range still works.
    const std::vector<Case> cases = {
        {"bytes=abc", 200}, {"bytes=5-2", 200},     {"bytes=-", 200},
        {"bytes=1-x", 200}, {"chars=0-5", 200},     {"bytes", 200},
        {"bytes=--3", 200}, {"bytes=0-1,,", 200},   {"bytes=99999999999999999999999-", 200},
        {"bytes=36-", 416}, {"bytes=100-200", 416}, {"bytes=-0", 416},
        {"bytes=0-0", 206},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto r =
            GetWith(server_->port(), "/content/u1/AssetBundleInfo_1.txt", {{"Range", c.range}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(r->body, kBody);
            EXPECT_FALSE(r->has_header("Content-Range"));
        } else if (c.status == 416) {
            EXPECT_EQ(r->get_header_value("Content-Range"), "bytes */36");
        }
    }
    // Every one of them reached the server's own answer and its request list.
    EXPECT_EQ(server_->Requests().size(), cases.size());
}

// A loopback connection that sends its request a byte at a time.
class TricklingClient {
  public:
    // Uses a bare socket to control when each byte leaves. A failed socket or connect call is only
    // recorded, and the test asks connected() before it goes on.
    explicit TricklingClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~TricklingClient() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The object owns its descriptor; a copy would close it a second time.
    TricklingClient(const TricklingClient&) = delete;
    TricklingClient& operator=(const TricklingClient&) = delete;
    bool connected() const { return connected_; }
    // The next byte of a request whose headers never end.
    void SendOne() {
        // No blank line occurs in the text, even where it starts over, so the headers never end.
        static const std::string request =
            "GET /content/u1/AssetBundleInfo_1.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
        const char c = request[sent_ % request.size()];
        // If the server has closed the connection, MSG_NOSIGNAL makes this an error instead of a
        // SIGPIPE that would end the test process. The position moves on only when the byte was
        // sent.
        if (::send(fd_, &c, 1, MSG_NOSIGNAL) == 1)
            ++sent_;
    }

  private:
    int fd_;
    bool connected_ = false;
    size_t sent_ = 0;
};

TEST_F(ContentServerTest, FiftyTricklingClientsDoNotHoldUpAPlainRequest) {
    // Fifty clients send a byte every 100 ms (never slow enough for a read
    // to time out) for at most 4 s; meanwhile a plain request is timed.
    constexpr int kTricklers = 50;
    std::vector<std::unique_ptr<TricklingClient>> slow;
    for (int i = 0; i < kTricklers; ++i) {
        slow.push_back(std::make_unique<TricklingClient>(server_->port()));
        // The checks that can leave the test early come before the thread starts, since leaving
        // with a running thread would terminate the process.
        ASSERT_TRUE(slow.back()->connected());
        slow.back()->SendOne();
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread trickle([&] {
        std::unique_lock lock(m);
        // With the byte sent at the start, each client sends at most 41 bytes. That is still
        // inside the 48-byte request line, so no connection ever has a full request.
        for (int round = 0; round < 40 && !done; ++round) {
            for (auto& c : slow)
                c->SendOne();
            // Gives up the mutex while it waits, which lets the test thread set done, and wakes
            // early once it is set. The sends themselves run with the mutex held.
            cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
        }
    });
    // The slow connections were taken first: the server serves them in
    // the order they came.
    const auto start = std::chrono::steady_clock::now();
    auto r = GetFile();
    // Taken before the lock below, so waiting for a round of sends to finish does not count
    // towards the request's time.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    // Must come before the first ASSERT: a failed one returns from the test, and destroying a
    // thread that was not joined terminates the process.
    trickle.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, kBody);
    std::printf("a plain request took %lld ms beside %d trickling clients\n",
                static_cast<long long>(ms), kTricklers);
    RecordProperty("plain_request_ms", static_cast<int>(ms));
    // The aim is 100 ms; the bound leaves room for a loaded machine, and a
    // server whose workers the slow clients hold takes seconds.
    EXPECT_LT(ms, 1500);
}

TEST_F(ContentServerTest, ChangedFileHasANewEntityTagAndIsSentWhole) {
    // Plays the client that holds part of the old version and wants to resume it later.
    const std::string before = GetFile()->get_header_value("ETag");
    // Replaced the way a publisher does: a new file renamed over the old one.
    WriteFile(root_ / "content/u1/new.txt", kBody + "+");
    fs::rename(root_ / "content/u1/new.txt", root_ / "content/u1/AssetBundleInfo_1.txt");
    auto r = GetWith(server_->port(), "/content/u1/AssetBundleInfo_1.txt",
                     {{"Range", "bytes=10-"}, {"If-Range", before}});
    ASSERT_TRUE(r);
    // The old tag no longer matches, so the range is dropped and all 37 bytes are sent. A 206
    // would have joined the tail of the new file to the head of the old one.
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, kBody + "+");
    EXPECT_NE(r->get_header_value("ETag"), before);
}

TEST_F(ContentServerTest, RulesApplyToTheRangeAndCanIgnoreRanges) {
    FaultRule ignore;
    ignore.ignoreRanges = true;
    Rule(ignore);
    auto r =
        GetWith(server_->port(), "/content/u1/AssetBundleInfo_1.txt", {{"Range", "bytes=10-"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, kBody);
    // While ranges are ignored the answer does not offer them either; the entity tag stays.
    EXPECT_FALSE(r->has_header("Accept-Ranges"));
    EXPECT_TRUE(r->has_header("ETag"));

    // A drop counts the bytes of the part that is sent.
    FaultRule drop;
    drop.dropAfterBytes = 5;
    Rule(drop);
    std::string received;
    httplib::Client client("127.0.0.1", server_->port());
    EXPECT_FALSE(client.Get("/content/u1/AssetBundleInfo_1.txt", {{"Range", "bytes=10-"}},
                            [&](const char* data, size_t n) {
                                received.append(data, n);
                                return true;
                            }));
    // The range starts at byte 10 and the drop comes five bytes into it, so bytes 10 to 14,
    // "abcde", arrive.
    EXPECT_EQ(received, kBody.substr(10, 5));
}

TEST_F(ContentServerTest, CountsTheBodyBytesSentPerPath) {
    const std::string path = "/content/u1/AssetBundleInfo_1.txt";
    GetFile();
    GetWith(server_->port(), path, {{"Range", "bytes=30-"}});
    FaultRule drop;
    drop.dropAfterBytes = 7;
    Rule(drop);
    GetFile();
    // The whole file gives 36, the range from 30 to 35 gives 6, and the dropped answer counts only
    // the 7 bytes that left: 49 in all.
    EXPECT_EQ(server_->BytesSent(path), 36u + 6u + 7u);
    EXPECT_EQ(server_->Requests()[1].bytesSent, 6u);
    Get("/service/version.aspx?appid=41");
    // This length varies with the digits of the port filled in for ${HOST}, so only its being
    // above zero is checked.
    EXPECT_GT(server_->BytesSent("/service/version.aspx"), 0u);
    EXPECT_EQ(server_->BytesSent("/content/u1/missing.txt"), 0u);
}

// The star stands for exactly one segment that is not empty. No segment, two segments or a doubled
// slash in its place do not match, and the other segments must be equal, down to a trailing slash.
TEST(FaultRulePathTest, AStarSegmentMatchesAnyOneSegment) {
    const std::string pattern = "/content/units/03/*/PL_03_03_Chapter_02.mp4";
    EXPECT_TRUE(FaultRule::PathMatches(pattern, "/content/units/03/ab12/PL_03_03_Chapter_02.mp4"));
    EXPECT_FALSE(FaultRule::PathMatches(pattern, "/content/units/03/PL_03_03_Chapter_02.mp4"));
    EXPECT_FALSE(FaultRule::PathMatches(pattern, "/content/units/03/a/b/PL_03_03_Chapter_02.mp4"));
    EXPECT_FALSE(FaultRule::PathMatches(pattern, "/content/units/03//PL_03_03_Chapter_02.mp4"));
    EXPECT_FALSE(FaultRule::PathMatches(pattern, "/content/units/05/ab12/PL_03_03_Chapter_02.mp4"));
    EXPECT_TRUE(FaultRule::PathMatches("/x", "/x"));
    EXPECT_FALSE(FaultRule::PathMatches("/x", "/x/"));
}

TEST(ByteRangeTest, ChoosesThePartAFileOfTheGivenSizeAnswers) {
    using Kind = tools::ByteRangeChoice::Kind;
    // The tag and date of the version being served; an If-Range value must equal one of them for
    // the range to count.
    const tools::FileValidators v{"\"v1\"", "Sun, 06 Nov 1994 08:49:37 GMT"};
    struct Case {
        const char* range;
        const char* ifRange;
        uint64_t size;
        Kind kind;
        // For a whole answer these are 0 and the file's size, and for an unsatisfiable one both
        // are 0.
        uint64_t first, length;
    };
    // An empty file has no first byte, so even 0- cannot be satisfied. A suffix longer than the
    // file, -200 of 100, is cut to all of it but remains a part. A blank before the last number is
    // accepted, while blanks around the equals sign make the header unreadable.
    const Case cases[] = {
        {"", "", 100, Kind::Whole, 0, 100},
        {"bytes=0-", "", 100, Kind::Part, 0, 100},
        {"bytes=99-", "", 100, Kind::Part, 99, 1},
        {"bytes=100-", "", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", "", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", "", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=-200", "", 100, Kind::Part, 0, 100},
        {"bytes = 5 - 9", "", 100, Kind::Whole, 0, 100},
        {"bytes=5- 9", "", 100, Kind::Part, 5, 5},
        {"items=5-9", "", 100, Kind::Whole, 0, 100},
        {"bytes=x-9", "", 100, Kind::Whole, 0, 100},
        {"bytes=9-5", "", 100, Kind::Whole, 0, 100},
        {"bytes=-", "", 100, Kind::Whole, 0, 100},
        {"bytes=5-9", "\"v1\"", 100, Kind::Part, 5, 5},
        {"bytes=5-9", "\"v2\"", 100, Kind::Whole, 0, 100},
        {"bytes=5-9", "W/\"v1\"", 100, Kind::Whole, 0, 100},
        {"bytes=5-9", "Sun, 06 Nov 1994 08:49:37 GMT", 100, Kind::Part, 5, 5},
        {"bytes=5-9", "Sun, 06 Nov 1994 08:49:38 GMT", 100, Kind::Whole, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.range) + " / " + c.ifRange);
        const auto got = tools::ChooseByteRange(c.range, c.ifRange, v, c.size);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.first, c.first);
        EXPECT_EQ(got.length, c.length);
    }
    // The argument is in seconds since 1970, and the result is in GMT whatever the machine's time
    // zone.
    EXPECT_EQ(tools::HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(ContentServerProgramTest, PrintsThePortFirstAndLogsRequests) {
    // This test runs the built program without the fixture, so it makes and removes its own
    // folder, under a prefix that differs from the fixture's.
    const fs::path root = fs::temp_directory_path() / ("pomlaro-csp-" + std::to_string(::getpid()));
    fs::remove_all(root);
    WriteFile(root / "service/41/version.json", R"({"Version": 24, "upDataURL": "u"})");
    // Port 0 lets the system choose a free port, which the program then reports on its first line.
    std::vector<std::string> args = engine::test::LaunchArgv(
        std::string(POMLARO_BINARY_DIR) + "/tools/content-server/content-server",
        {"--root", root.string(), "--port", "0"});
    // execvp wants an array of pointers ended by a null. They point into the strings of args, so
    // args must stay unchanged until the child has used them. Building it before the fork leaves
    // the child with only system calls to make.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent's copy of the write end has to be closed by now; otherwise a child that fails to
    // start would leave the read below waiting forever instead of giving it end of file.
    FILE* lines = ::fdopen(out[0], "r");
    char line[256] = {};
    // Blocks until the program has printed its port, so no sleep or retry is needed before the
    // request.
    ASSERT_NE(std::fgets(line, sizeof line, lines), nullptr);
    int port = 0;
    ASSERT_EQ(std::sscanf(line, "port %d", &port), 1) << line;
    auto r = httplib::Client("127.0.0.1", port).Get("/service/version.aspx?appid=41");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"Version": 24, "upDataURL": "u"})");
    // The log line may be written after the client has its answer; the read waits for it.
    ASSERT_NE(std::fgets(line, sizeof line, lines), nullptr);
    EXPECT_STREQ(line, "GET /service/version.aspx appid=41 200\n");
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A normal exit with status 0 shows that the program handles SIGTERM and shuts down by itself;
    // death by the signal would fail here.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Closed only after the child has ended, so the child never writes to a pipe without a reader.
    // This also closes the descriptor under the stream.
    std::fclose(lines);
    fs::remove_all(root);
}

}  // namespace
