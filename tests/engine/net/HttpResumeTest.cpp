// Downloads that keep their bytes when they break off and go on from them,
// against the content server, which answers ranges with If-Range.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/net/HttpClient.h"
#include "engine/net/HttpTransfer.h"
#include "engine/net/PartialStore.h"
#include "tests/engine/net/TempFolder.h"
#include "tools/content-server/ContentServer.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr size_t kSize = 300 * 1024;
constexpr size_t kBreak = 200 * 1024;
constexpr std::chrono::seconds kLimit{10};
const std::string kPath = "/content/units/01/chapter.mp4";

std::string Pattern(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 7 + i / 1021 + static_cast<size_t>(seed)) & 0xff);
    return s;
}

class HttpResumeTest : public ::testing::Test {
  protected:
    HttpResumeTest() {
        fs::create_directories(root + "/content/units/01");
        Publish(Pattern(kSize, 1));
        tools::ContentServerOptions o;
        o.root = root;
        server = std::make_unique<tools::ContentServer>(o);
        server->Start();
        Restart();
    }
    ~HttpResumeTest() override {
        client.reset();
        server.reset();
    }

    // A new version of the file, renamed into place as a publisher does.
    void Publish(const std::string& content) {
        served = content;
        WriteFile(root + "/new.tmp", content);
        fs::rename(root + "/new.tmp", root + kPath);
    }
    // A new client on the same folders, as after the app was started again.
    void Restart() {
        client.reset();
        HttpSettings s;
        s.stagingDir = staging;
        s.partialDir = partials;
        s.connectTimeoutMs = 2000;
        client = std::make_unique<HttpClient>(s);
    }
    std::string Url() const { return server->BaseUrl() + kPath; }
    std::shared_ptr<HttpRequest> Fetch(PartialDownload partial = PartialDownload::KeepToResume) {
        HttpOptions o;
        o.partial = partial;
        return client->Download(Url(), target, o);
    }
    bool Finish(const std::shared_ptr<HttpRequest>& r) { return client->WaitUntilDone(*r, kLimit); }
    bool PollUntil(const HttpRequest& r, const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            client->WaitUntilDone(r, std::chrono::milliseconds(5));
        }
        return true;
    }
    void Rule(std::function<void(tools::FaultRule&)> shape) {
        tools::FaultRule rule;
        rule.path = kPath;
        rule.times = 1;
        shape(rule);
        server->SetRule(rule);
    }
    // The next answer: a 206 with the served bytes from `first` on, saying
    // the file is `length` long, with the entity tag `tag` (empty: the file's).
    void AnswerPart(size_t first, size_t length, std::string tag) {
        Rule([&](tools::FaultRule& r) {
            r.status = 206;
            r.body = served.substr(first);
            r.headers["Content-Range"] = "bytes " + std::to_string(first) + "-" +
                                         std::to_string(served.size() - 1) + "/" +
                                         std::to_string(length);
            if (!tag.empty())
                r.headers["ETag"] = tag;
        });
    }
    // A first attempt that the server cuts off after kBreak bytes.
    void BreakOff() {
        Rule([](tools::FaultRule& r) { r.dropAfterBytes = kBreak; });
        auto first = Fetch();
        ASSERT_TRUE(Finish(first));
        ASSERT_THAT(first->error(), HasSubstr(Url()));
        ASSERT_EQ(fs::file_size(DataFile()), kBreak);
    }
    std::vector<std::string> Partials() const {
        return fs::exists(partials) ? FileNames(partials) : std::vector<std::string>{};
    }
    std::string Key() const { return PartialStore::KeyFor(target, Url()); }
    std::string DataFile() const { return PartialStore(partials).DataPath(Key()); }
    std::string ValidatorFile() const { return PartialStore(partials).ValidatorPath(Key()); }
    const tools::ContentServer::Request& LastRequest() {
        requests = server->Requests();
        return requests.back();
    }

    TempFolder folder;
    std::string root = folder.MakeFolder("root");
    std::string staging = folder.MakeFolder("staging");
    std::string partials = folder.Sub("partial");
    std::string targets = folder.MakeFolder("targets");
    std::string target = targets + "/chapter.mp4";
    std::string served;
    std::unique_ptr<tools::ContentServer> server;
    std::unique_ptr<HttpClient> client;
    std::vector<tools::ContentServer::Request> requests;
};

TEST_F(HttpResumeTest, BrokenOffTransferGoesOnAfterARestartAndYieldsTheServedFile) {
    WriteFile(target, "an older copy");
    // Held after kBreak bytes, then given up, as when the app is closed.
    Rule([](tools::FaultRule& r) { r.pauseAfterBytes = kBreak; });
    auto first = Fetch();
    ASSERT_TRUE(PollUntil(*first, [&] { return first->bytesReceived() >= kBreak; }));
    // The version the bytes belong to is on the disk before the bytes.
    const auto validator = PartialStore(partials).ReadValidator(target, Url());
    ASSERT_TRUE(validator);
    EXPECT_EQ(validator->length, kSize);
    EXPECT_EQ(validator->value.front(), '"');
    first->Release();
    Restart();
    server->Release(kPath);
    // Kept beside the target, never under its name.
    EXPECT_EQ(ReadFile(target), "an older copy");
    EXPECT_THAT(Partials(), ElementsAre(Key() + ".part", Key() + ".validator"));
    EXPECT_EQ(ReadFile(DataFile()), served.substr(0, kBreak));

    // The rest, held at its start: the progress starts from the kept bytes.
    Rule([](tools::FaultRule& r) { r.pauseAfterBytes = 0; });
    auto second = Fetch();
    ASSERT_TRUE(PollUntil(*second, [&] { return second->bytesReceived() > 0; }));
    EXPECT_EQ(second->bytesReceived(), kBreak);
    EXPECT_FLOAT_EQ(second->progress(), static_cast<float>(kBreak) / kSize);
    server->Release(kPath);
    ASSERT_TRUE(Finish(second));
    EXPECT_EQ(second->error(), "");
    EXPECT_EQ(second->bytesReceived(), kSize);
    EXPECT_EQ(ReadFile(target), served);

    const auto& asked = LastRequest();
    EXPECT_EQ(asked.range, "bytes=" + std::to_string(kBreak) + "-");
    EXPECT_EQ(asked.ifRange, validator->value);
    EXPECT_EQ(asked.status, 206);
    EXPECT_EQ(asked.bytesSent, kSize - kBreak);
    EXPECT_THAT(Partials(), IsEmpty());
    EXPECT_THAT(FileNames(staging), IsEmpty());
}

enum class Turn {
    ServerIgnoresRanges,
    FileChanged,
    ValidatorMissing,
    ValidatorOfAnotherVersion,
    ValidatorOfAnotherDownload,
    EveryByteKept,
    EveryByteKeptLengthUnknown,
    PartStartsElsewhere,
    PartOfAnotherVersion,
    PartOfAnotherLength,
};

struct TurnCase {
    Turn turn;
    const char* name;
    // Whether the next attempt asks for the rest, the statuses it gets, and
    // the bytes of the last answer (0: the whole file).
    bool asksForTheRest;
    std::vector<int> statuses;
    size_t lastSent;
};

void PrintTo(const TurnCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpResumeTurnTest : public HttpResumeTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(HttpResumeTurnTest, GoesOnOnlyFromBytesOfTheSameVersion) {
    const TurnCase c = GetParam();
    BreakOff();
    const PartialStore store(partials);
    const auto kept = store.ReadValidator(target, Url());
    ASSERT_TRUE(kept);
    std::string error;
    switch (c.turn) {
        case Turn::ServerIgnoresRanges:
            Rule([](tools::FaultRule& r) { r.ignoreRanges = true; });
            break;
        case Turn::FileChanged:
            Publish(Pattern(kSize + 10, 2));
            break;
        case Turn::ValidatorMissing:
            // As after a kill between the bytes and their validator.
            fs::remove(ValidatorFile());
            break;
        case Turn::ValidatorOfAnotherVersion:
            ASSERT_TRUE(store.WriteValidator(target, Url(), {"\"another\"", kSize}, error));
            break;
        case Turn::ValidatorOfAnotherDownload: {
            ASSERT_TRUE(store.WriteValidator(target, Url() + "?other", *kept, error));
            const std::string other =
                store.ValidatorPath(PartialStore::KeyFor(target, Url() + "?other"));
            fs::rename(other, ValidatorFile());
            break;
        }
        case Turn::EveryByteKept:
            // Every byte arrived, but the app ended before it was put in place.
            WriteFile(DataFile(), served);
            break;
        case Turn::EveryByteKeptLengthUnknown:
            WriteFile(DataFile(), served);
            ASSERT_TRUE(store.WriteValidator(target, Url(), {kept->value, 0}, error));
            break;
        // A server or cache whose 206 does not go on from the kept bytes.
        case Turn::PartStartsElsewhere:
            AnswerPart(kBreak - 100, kSize, {});
            break;
        case Turn::PartOfAnotherVersion:
            AnswerPart(kBreak, kSize, "\"another\"");
            break;
        case Turn::PartOfAnotherLength:
            AnswerPart(kBreak, kSize + 1, {});
            break;
    }
    server->ClearRequests();
    auto second = Fetch();
    ASSERT_TRUE(Finish(second));
    EXPECT_EQ(second->error(), "");
    EXPECT_EQ(ReadFile(target), served);
    const auto got = server->Requests();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(!got.front().range.empty(), c.asksForTheRest);
    std::vector<int> statuses;
    for (const auto& r : got)
        statuses.push_back(r.status);
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(got.back().bytesSent, c.lastSent == 0 ? served.size() : c.lastSent);
    EXPECT_THAT(Partials(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpResumeTurnTest,
    ::testing::Values(
        TurnCase{Turn::ServerIgnoresRanges, "ServerIgnoresRanges", true, {200}, 0},
        TurnCase{Turn::FileChanged, "FileChanged", true, {200}, 0},
        TurnCase{Turn::ValidatorMissing, "ValidatorMissing", false, {200}, 0},
        TurnCase{Turn::ValidatorOfAnotherVersion, "ValidatorOfAnotherVersion", true, {200}, 0},
        TurnCase{Turn::ValidatorOfAnotherDownload, "ValidatorOfAnotherDownload", false, {200}, 0},
        // The last byte again, to confirm the version.
        TurnCase{Turn::EveryByteKept, "EveryByteKept", true, {206}, 1},
        // Asked past the end: 416, then once more from the start.
        TurnCase{
            Turn::EveryByteKeptLengthUnknown, "EveryByteKeptLengthUnknown", true, {416, 200}, 0},
        // Each a 206 that does not fit the kept bytes, then once more from the start.
        TurnCase{Turn::PartStartsElsewhere, "PartStartsElsewhere", true, {206, 200}, 0},
        TurnCase{Turn::PartOfAnotherVersion, "PartOfAnotherVersion", true, {206, 200}, 0},
        TurnCase{Turn::PartOfAnotherLength, "PartOfAnotherLength", true, {206, 200}, 0}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return info.param.name; });

// A GET that names the version it has: a 304, no error and no body, while
// the server has that version; the new one, with its tag, once it changed.
TEST_F(HttpResumeTest, AGetWithIfNoneMatchIsAnswered304UntilTheFileChanges) {
    auto first = client->Get(Url());
    ASSERT_TRUE(Finish(first));
    ASSERT_EQ(first->error(), "");
    const std::string tag = first->entityTag();
    ASSERT_FALSE(tag.empty());

    HttpOptions o;
    o.ifNoneMatch = tag;
    auto same = client->Get(Url(), o);
    ASSERT_TRUE(Finish(same));
    EXPECT_EQ(same->error(), "");
    EXPECT_EQ(same->status(), 304);
    EXPECT_THAT(same->bytes(), IsEmpty());
    EXPECT_EQ(same->entityTag(), tag);

    Publish(Pattern(kSize, 2));
    auto changed = client->Get(Url(), o);
    ASSERT_TRUE(Finish(changed));
    EXPECT_EQ(changed->status(), 200);
    EXPECT_EQ(changed->text(), served);
    EXPECT_NE(changed->entityTag(), tag);
    EXPECT_FALSE(changed->entityTag().empty());
}

TEST_F(HttpResumeTest, DownloadsThatDoNotAskKeepNothing) {
    Rule([](tools::FaultRule& r) { r.dropAfterBytes = kBreak; });
    auto first = Fetch(PartialDownload::Discard);
    ASSERT_TRUE(Finish(first));
    EXPECT_NE(first->error(), "");
    EXPECT_THAT(Partials(), IsEmpty());
    auto second = Fetch(PartialDownload::Discard);
    ASSERT_TRUE(Finish(second));
    EXPECT_EQ(LastRequest().range, "");
    EXPECT_EQ(ReadFile(target), served);
}

TEST_F(HttpResumeTest, ReleasedDownloadIsWrittenOutBeforeTheNextOneGoesOn) {
    Rule([](tools::FaultRule& r) { r.pauseAfterBytes = kBreak; });
    auto first = Fetch();
    ASSERT_TRUE(PollUntil(*first, [&] { return first->bytesReceived() >= kBreak; }));
    // A second download of the same pair while one runs keeps nothing.
    auto parallel = Fetch();
    ASSERT_TRUE(Finish(parallel));
    EXPECT_EQ(LastRequest().range, "");
    // Released and asked again at once: the kept bytes are all there.
    first->Release();
    auto next = Fetch();
    ASSERT_TRUE(Finish(next));
    server->Release(kPath);
    EXPECT_EQ(next->error(), "");
    EXPECT_EQ(LastRequest().range, "bytes=" + std::to_string(kBreak) + "-");
    EXPECT_EQ(ReadFile(target), served);
    EXPECT_THAT(Partials(), IsEmpty());
}

TEST_F(HttpResumeTest, StartRemovesStalePartialsAndFilesWithoutTheirPair) {
    BreakOff();
    const PartialStore store(partials);
    auto keep = [&](const std::string& name, int ageDays) {
        const std::string t = targets + "/" + name;
        const std::string key = PartialStore::KeyFor(t, Url());
        std::string error;
        EXPECT_TRUE(store.WriteValidator(t, Url(), {"\"v\"", 10}, error)) << error;
        WriteFile(store.DataPath(key), "12345");
        fs::last_write_time(store.DataPath(key),
                            fs::file_time_type::clock::now() - std::chrono::hours(24 * ageDays));
        return key;
    };
    const std::string sixDays = keep("six-days.bin", 6);
    const std::string eightDays = keep("eight-days.bin", 8);
    WriteFile(partials + "/0123456789abcdef.part", "bytes without a validator");
    fs::copy_file(ValidatorFile(), partials + "/fedcba9876543210.validator");
    WriteFile(partials + "/0123456789abcdef.validator.tmp", "half written");
    WriteFile(partials + "/notes.txt", "not ours");

    Restart();
    EXPECT_THAT(Partials(), ::testing::UnorderedElementsAre(sixDays + ".part",
                                                            sixDays + ".validator", Key() + ".part",
                                                            Key() + ".validator", "notes.txt"));
}

TEST_F(HttpResumeTest, DiscardRemovesThePartialsOfAFolderButNotOfRunningDownloads) {
    BreakOff();
    const PartialStore store(partials);
    std::string error;
    const std::string elsewhere = folder.Sub("other/chapter.mp4");
    ASSERT_TRUE(store.WriteValidator(elsewhere, Url(), {"\"v\"", 10}, error));
    WriteFile(store.DataPath(PartialStore::KeyFor(elsewhere, Url())), "12345");
    client->DiscardPartialDownloads(targets + "/");
    EXPECT_THAT(Partials(), ::testing::SizeIs(2));
    EXPECT_FALSE(fs::exists(DataFile()));

    // A download that runs keeps its own.
    Rule([](tools::FaultRule& r) { r.pauseAfterBytes = 1000; });
    auto running = Fetch();
    ASSERT_TRUE(PollUntil(*running, [&] { return running->bytesReceived() >= 1000; }));
    client->DiscardPartialDownloads(targets);
    EXPECT_TRUE(fs::exists(ValidatorFile()));
    server->Release(kPath);
    ASSERT_TRUE(Finish(running));
    EXPECT_EQ(ReadFile(target), served);
    client->DiscardPartialDownloads(folder.Sub("other"));
    EXPECT_THAT(Partials(), IsEmpty());
}

TEST(ContentRangeTest, ReadsTheRangeOfAPartialAnswer) {
    struct Case {
        const char* text;
        bool valid;
        uint64_t first = 0, last = 0, length = 0;
    };
    const Case cases[] = {
        {"bytes 10-19/100", true, 10, 19, 100},
        {"bytes 0-0/1", true, 0, 0, 1},
        {"bytes 10-19/*", true, 10, 19, 0},
        {"bytes 10-19/19", false},
        {"bytes 19-10/100", false},
        {"bytes */100", false},
        {"items 10-19/100", false},
        {"bytes 10-/100", false},
        {"bytes 1x-19/100", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = ParseContentRange(c.text);
        ASSERT_EQ(got.has_value(), c.valid);
        if (got) {
            EXPECT_EQ(got->first, c.first);
            EXPECT_EQ(got->last, c.last);
            EXPECT_EQ(got->length, c.length);
        }
    }
}

}  // namespace
}  // namespace engine::test
