// Downloads that keep their bytes when they break off and go on from them,
// against the content server, which answers ranges with If-Range.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/net/Digest.h"
#include "engine/net/HttpClient.h"
#include "engine/net/HttpTransfer.h"
#include "engine/net/PartialStore.h"
#include "tests/engine/net/TempFolder.h"
#include "tests/harness/ErrorText.h"
#include "tools/content-server/ContentServer.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// 307200 bytes in the file, and the first attempt ends after 204800 of them, so a resumed transfer
// has 102400 left to fetch.
constexpr size_t kSize = 300 * 1024;
constexpr size_t kBreak = 200 * 1024;
constexpr std::chrono::seconds kLimit{10};
// Starts with a slash because it is appended both to the server's base URL and to the root folder
// on disk.
const std::string kPath = "/content/units/01/chapter.mp4";

// Makes repeatable content in which another seed changes every byte. The i / 1021 term keeps it
// from repeating every 256 bytes: with seed 1, byte 0 is 1, byte 1 is 8, and byte 1021 is 237
// where it would otherwise be 236.
std::string Pattern(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 7 + i / 1021 + static_cast<size_t>(seed)) & 0xff);
    return s;
}

// A content server and a client on temporary folders. Most tests shape one answer with Rule, run
// Fetch, and then compare the target with served, the partial folder with what should be kept, and
// the server's log with what should have been asked.
class HttpResumeTest : public ::testing::Test {
  protected:
    // The file is published before the server starts, and the client comes last because Restart is
    // also what builds the first one.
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
        // The client ends before the server it may still be connected to, and both end before the
        // temporary folder is destroyed.
        client.reset();
        server.reset();
    }

    // A new version of the file, renamed into place as a publisher does.
    void Publish(const std::string& content) {
        // Tests compare against served, so new content has to go through here. The rename swaps
        // the file in one step, and the server cannot pick up a half-written one.
        served = content;
        WriteFile(root + "/new.tmp", content);
        fs::rename(root + "/new.tmp", root + kPath);
    }
    // A new client on the same folders, as after the app was started again.
    void Restart() {
        // The old client must be gone before the new one is made, since both would work in the
        // same staging and partial folders and a starting client cleans them up.
        client.reset();
        HttpSettings s;
        s.stagingDir = staging;
        s.partialDir = partials;
        s.connectTimeoutMs = 2000;
        client = ValueOrThrow(HttpClient::Create(s));
    }
    std::string Url() const { return server->BaseUrl() + kPath; }
    std::shared_ptr<HttpRequest> Fetch(PartialDownload partial = PartialDownload::KeepToResume) {
        HttpOptions o;
        o.partial = partial;
        return client->Download(Url(), target, o);
    }
    bool Finish(const std::shared_ptr<HttpRequest>& r) { return client->WaitUntilDone(*r, kLimit); }
    // Waits in steps of 5 ms, which also lets the client deliver progress. The condition is tested
    // first, so one that already holds costs no wait. A finished request does not end the loop:
    // only the condition or kLimit does.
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
        // One use only: the next request for the path takes the special answer and the one after
        // it is served normally. That is what lets a test break off one attempt and resume with
        // the next.
        rule.times = 1;
        shape(rule);
        server->SetRule(rule);
    }
    // A first attempt that the server cuts off after kBreak bytes.
    void BreakOff() {
        // The assertions here return from BreakOff alone, not from the calling test. Afterwards
        // the data file holds exactly the first 204800 bytes, a number that the callers build on.
        Rule([](tools::FaultRule& r) { r.dropAfterBytes = kBreak; });
        auto first = Fetch();
        ASSERT_TRUE(Finish(first));
        ASSERT_THAT(TextOf(first->error()), HasSubstr(Url()));
        ASSERT_EQ(fs::file_size(DataFile()), kBreak);
    }
    // The partial folder's files but the notes of placed files.
    std::vector<std::string> Partials() const {
        // The folder need not exist yet, which counts as empty. Notes of placed files remain after
        // a success on purpose, so they are left out and an empty result means that no partial is
        // left.
        std::vector<std::string> names;
        if (fs::exists(partials)) {
            for (auto& name : FileNames(partials)) {
                if (!name.ends_with(PartialStore::kPlacedSuffix))
                    names.push_back(name);
            }
        }
        return names;
    }
    // The key comes from the target and the URL together, so one URL fetched into two targets has
    // two separate entries.
    std::string Key() const { return PartialStore::KeyFor(target, Url()); }
    std::string DataFile() const { return PartialStore(partials).DataPath(Key()); }
    std::string ValidatorFile() const { return PartialStore(partials).ValidatorPath(Key()); }
    // Keeps a copy of the log in a member, so the reference stays valid until the next call. Call
    // it only after a request has reached the server, because back() on an empty list is
    // undefined.
    const tools::ContentServer::Request& LastRequest() {
        requests = server->Requests();
        return requests.back();
    }

    // The order of these members matters: the paths below are initialised from folder, and target
    // from targets.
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
    // The server holds the answer at this point, so the count stays put and the state on disk can
    // be examined while the transfer is still open.
    ASSERT_TRUE(PollUntil(*first, [&] { return first->bytesReceived() >= kBreak; }));
    // The version the bytes belong to is on the disk before the bytes.
    const auto validator = PartialStore(partials).ReadValidator(target, Url());
    ASSERT_TRUE(validator);
    EXPECT_EQ(validator->length, kSize);
    // A leading quote marks a strong entity tag. A weak one starts with W/ and may not be used in
    // If-Range, so it could not vouch for the kept bytes.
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
    // Nothing of the remainder has been let through yet, so the count is exactly the kept 204800
    // bytes and the progress is 204800 / 307200, about 0.67.
    EXPECT_EQ(second->bytesReceived(), kBreak);
    EXPECT_FLOAT_EQ(second->progress(), static_cast<float>(kBreak) / kSize);
    server->Release(kPath);
    ASSERT_TRUE(Finish(second));
    EXPECT_EQ(TextOf(second->error()), "");
    EXPECT_EQ(second->bytesReceived(), kSize);
    EXPECT_EQ(ReadFile(target), served);

    const auto& asked = LastRequest();
    // The range is open-ended, "bytes=204800-". Together with If-Range it asks for the rest only
    // if the version is unchanged; otherwise the server would answer 200 with the whole file. The
    // 206 and the 102400 bytes sent show that nothing was fetched twice.
    EXPECT_EQ(asked.range, "bytes=" + std::to_string(kBreak) + "-");
    EXPECT_EQ(asked.ifRange, validator->value);
    EXPECT_EQ(asked.status, 206);
    EXPECT_EQ(asked.bytesSent, kSize - kBreak);
    EXPECT_THAT(Partials(), IsEmpty());
    EXPECT_THAT(FileNames(staging), IsEmpty());
}

// What changes between the broken-off attempt and the next one: the server's behaviour, the served
// file, or the record kept beside the bytes.
enum class Turn {
    ServerIgnoresRanges,
    FileChanged,
    ValidatorMissing,
    ValidatorOfAnotherVersion,
    ValidatorOfAnotherDownload,
    EveryByteKept,
    EveryByteKeptLengthUnknown,
};

struct TurnCase {
    Turn turn;
    const char* name;
    // Whether the next attempt asks for the rest, the statuses it gets, and
    // the bytes of the last answer (0: the whole file).
    bool asksForTheRest;
    // A list, because one download may take two requests, as in 416 followed by 200.
    std::vector<int> statuses;
    size_t lastSent;
};

void PrintTo(const TurnCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpResumeTurnTest : public HttpResumeTest, public ::testing::WithParamInterface<TurnCase> {};

// Breaks off a download, changes one thing, and fetches again. Whatever the case, the result must
// be the file served now; the cases differ only in what was asked and how much was sent.
TEST_P(HttpResumeTurnTest, GoesOnOnlyFromBytesOfTheSameVersion) {
    const TurnCase c = GetParam();
    BreakOff();
    const PartialStore store(partials);
    const auto kept = store.ReadValidator(target, Url());
    ASSERT_TRUE(kept);
    switch (c.turn) {
        case Turn::ServerIgnoresRanges:
            Rule([](tools::FaultRule& r) { r.ignoreRanges = true; });
            break;
        case Turn::FileChanged:
            // Ten bytes longer and with another seed, so old bytes followed by new ones could
            // match neither in length nor in content. Publish updates served, and the checks below
            // expect the new version.
            Publish(Pattern(kSize + 10, 2));
            break;
        case Turn::ValidatorMissing:
            // As after a kill between the bytes and their validator.
            fs::remove(ValidatorFile());
            break;
        case Turn::ValidatorOfAnotherVersion:
            // The fields are the tag, the length of the file and the number of committed bytes.
            // The record is well formed, so the client asks for the rest, but the tag no longer
            // matches and If-Range makes the server send the whole file.
            ASSERT_TRUE(store.WriteValidator(target, Url(), {"\"another\"", kSize, kBreak}));
            break;
        case Turn::ValidatorOfAnotherDownload: {
            // The record is written for another URL and then renamed over this download's own. It
            // is readable and carries the right tag, but names a different download, so its bytes
            // must not be used and no range is asked.
            ASSERT_TRUE(store.WriteValidator(target, Url() + "?other", *kept));
            const std::string other =
                store.ValidatorPath(PartialStore::KeyFor(target, Url() + "?other"));
            fs::rename(other, ValidatorFile());
            break;
        }
        case Turn::EveryByteKept:
            // Every byte arrived, but the app ended before it was put in place.
            WriteFile(DataFile(), served);
            // Length and committed bytes are both 307200, so the client can tell that nothing is
            // missing. It asks for one byte again, and the 206 confirms that the version is still
            // current.
            ASSERT_TRUE(store.WriteValidator(target, Url(), {kept->value, kSize, kSize}));
            break;
        case Turn::EveryByteKeptLengthUnknown:
            WriteFile(DataFile(), served);
            // A length of 0 stands for unknown. The client cannot see that the file is complete
            // and asks from byte 307200, one past the last, which the server answers with 416.
            ASSERT_TRUE(store.WriteValidator(target, Url(), {kept->value, 0, kSize}));
            break;
    }
    // Drops the log of the broken-off attempt, so that front() below is the first request of the
    // second one.
    server->ClearRequests();
    auto second = Fetch();
    ASSERT_TRUE(Finish(second));
    EXPECT_EQ(TextOf(second->error()), "");
    EXPECT_EQ(ReadFile(target), served);
    const auto got = server->Requests();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(!got.front().range.empty(), c.asksForTheRest);
    std::vector<int> statuses;
    for (const auto& r : got)
        statuses.push_back(r.status);
    EXPECT_EQ(statuses, c.statuses);
    // For the changed file the size is 307210, not kSize, hence served.size() for a whole answer.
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
            Turn::EveryByteKeptLengthUnknown, "EveryByteKeptLengthUnknown", true, {416, 200}, 0}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return info.param.name; });

// A 206 that is not the answer to the range asked, in every shape a broken
// server or cache sends: the download fails as inconsistent, keeps nothing,
// leaves the target as it was, and the next attempt asks for the whole file.
struct WrongPartCase {
    const char* name;
    // Whether the attempt resumes kept bytes (the first kBreak) or asks for
    // the whole file.
    bool resumes;
    // The part sent: its first byte, the body (from the served file, or
    // `body` when set), and the Content-Range and entity tag it names.
    size_t first;
    // Independent of contentRange, so that a case can send a body that contradicts its own header.
    size_t bodyLength;
    const char* contentRange;
    // When null, no tag is put into the rule's headers; a case sets it only to name another
    // version.
    const char* tag = nullptr;
    // Bytes sent after those of the file.
    size_t extra = 0;
};

void PrintTo(const WrongPartCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpWrongPartTest : public HttpResumeTest,
                          public ::testing::WithParamInterface<WrongPartCase> {};

TEST_P(HttpWrongPartTest, FailsAsInconsistentKeepsNothingAndTheNextAttemptStartsOver) {
    const WrongPartCase c = GetParam();
    // Must come before the rule of this case is set: BreakOff sets a rule and fetches by itself,
    // and its fetch would otherwise use up the wrong answer.
    if (c.resumes)
        BreakOff();
    WriteFile(target, "an older copy");
    Rule([&](tools::FaultRule& r) {
        r.status = 206;
        // For BodyLongerThanItsRange this gives the right 102400 bytes and then 100 times 'x', so
        // only the surplus gives the answer away.
        r.body = served.substr(c.first, c.bodyLength) + std::string(c.extra, 'x');
        r.headers["Content-Range"] = c.contentRange;
        if (c.tag)
            r.headers["ETag"] = c.tag;
    });
    auto wrong = Fetch();
    ASSERT_TRUE(Finish(wrong));
    EXPECT_EQ(wrong->failure(), HttpFailure::Inconsistent) << TextOf(wrong->error());
    EXPECT_THAT(TextOf(wrong->error()), HasSubstr("not what it claims"));
    EXPECT_EQ(ReadFile(target), "an older copy");
    // The bytes kept earlier go too. After a contradictory answer it is unclear which side is
    // wrong, and resuming from them could repeat the failure.
    EXPECT_THAT(Partials(), IsEmpty());
    EXPECT_THAT(FileNames(staging), IsEmpty());

    server->ClearRequests();
    auto next = Fetch();
    ASSERT_TRUE(Finish(next));
    EXPECT_EQ(TextOf(next->error()), "");
    EXPECT_EQ(LastRequest().range, "");
    EXPECT_EQ(LastRequest().status, 200);
    EXPECT_EQ(ReadFile(target), served);
}

// Both ends are inclusive, as in HTTP: Range(0, 9, "307200") gives "bytes 0-9/307200", which is
// ten bytes. The length is text so that "*" can be passed for an unknown one.
std::string Range(size_t first, size_t last, const std::string& length) {
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + length;
}
// Defined first because the constants below are built from it, and those within one file are
// initialised in order. They live at namespace scope since the cases keep only pointers into them.
const std::string kSizeText = std::to_string(kSize);
// The correct answer to a resume, "bytes 204800-307199/307200". The next constants each bend one
// part of it: the start, the end, the total length, or whether the length is given.
const std::string kToEnd = Range(kBreak, kSize - 1, kSizeText);
const std::string kElsewhere = Range(kBreak - 100, kSize - 1, kSizeText);
const std::string kShortOfTheEnd = Range(kBreak, kSize - 2, kSizeText);
const std::string kOtherLength = Range(kBreak, kSize, std::to_string(kSize + 1));
const std::string kLengthUnknown = Range(kBreak, kSize - 1, "*");
const std::string kFirstTen = Range(0, 9, kSizeText);
const std::string kWholeAsPart = Range(0, kSize - 1, kSizeText);

// The first two cases ask for the whole file, so a 206 is wrong in itself, even when it carries
// all 307200 bytes. The rest resume from 204800, and each breaks one thing that the client has to
// compare: start, end, length, tag, size of the body or form of the header.
INSTANTIATE_TEST_SUITE_P(
    Shapes, HttpWrongPartTest,
    ::testing::Values(
        WrongPartCase{"PartForAWholeRequest", false, 0, 10, kFirstTen.c_str()},
        WrongPartCase{"WholeFileAsAPartForAWholeRequest", false, 0, kSize, kWholeAsPart.c_str()},
        WrongPartCase{"PartStartsElsewhere", true, kBreak - 100, kSize - kBreak + 100,
                      kElsewhere.c_str()},
        WrongPartCase{"PartEndsShortOfTheEnd", true, kBreak, kSize - kBreak - 1,
                      kShortOfTheEnd.c_str()},
        WrongPartCase{"PartOfAnotherLength", true, kBreak, kSize - kBreak, kOtherLength.c_str()},
        WrongPartCase{"PartOfAnotherVersion", true, kBreak, kSize - kBreak, kToEnd.c_str(),
                      "\"another\""},
        WrongPartCase{"PartWithoutTheFilesLength", true, kBreak, kSize - kBreak,
                      kLengthUnknown.c_str()},
        WrongPartCase{"BodyShorterThanItsRange", true, kBreak, 1000, kToEnd.c_str()},
        WrongPartCase{"BodyLongerThanItsRange", true, kBreak, kSize - kBreak, kToEnd.c_str(),
                      nullptr, 100},
        WrongPartCase{"RangeThatCannotBeRead", true, kBreak, kSize - kBreak, "bytes 1-x/y"}),
    [](const ::testing::TestParamInfo<WrongPartCase>& info) { return info.param.name; });

// The part is consistent, ten bytes for 0-9, but a plain GET asked for no range. Accepting it
// would hand over ten bytes as though they were the file.
TEST_F(HttpResumeTest, AReplyReadIntoMemoryIsCheckedToo) {
    Rule([&](tools::FaultRule& r) {
        r.status = 206;
        r.body = "0123456789";
        r.headers["Content-Range"] = kFirstTen;
    });
    auto wrong = client->Get(Url());
    ASSERT_TRUE(Finish(wrong));
    EXPECT_EQ(wrong->failure(), HttpFailure::Inconsistent) << TextOf(wrong->error());
    EXPECT_THAT(wrong->bytes(), IsEmpty());
}

// The record must count the 204800 bytes as committed, because a later attempt trusts the data
// file only up to that number.
TEST_F(HttpResumeTest, ABrokenOffTransferCommitsWhatItKept) {
    BreakOff();
    const auto kept = PartialStore(partials).ReadValidator(target, Url());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->length, kSize);
    EXPECT_EQ(kept->committed, kBreak);
}

// What a power cut or a damaged disk can leave of a partial: the next
// attempt goes on only from bytes its record vouches for, or starts over.
enum class Damage { TailAppended, ZeroFilledTail, ShorterThanItsRecord };

// One state of the data file and the range that the client should ask for after finding it.
struct DamageCase {
    Damage damage;
    const char* name;
    // The range the next attempt asks for; empty: the whole file.
    std::string range;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpDamagedPartialTest : public HttpResumeTest,
                               public ::testing::WithParamInterface<DamageCase> {};

// Damages the data file but leaves its record alone, then starts a new client as after a crash.
// The committed count decides: a longer file is used up to that count, a shorter one not at all.
TEST_P(HttpDamagedPartialTest, TheFinishedFileIsTheServedOne) {
    const DamageCase c = GetParam();
    BreakOff();
    const std::string kept = ReadFile(DataFile());
    switch (c.damage) {
        case Damage::TailAppended:
            WriteFile(DataFile(), kept + "bytes of something else");
            break;
        case Damage::ZeroFilledTail:
            // The file now has 256000 bytes, but the record vouches for 204800. Going on from the
            // size on disk would leave 50 KiB of zeros in the middle of the result.
            WriteFile(DataFile(), kept + std::string(50 * 1024, '\0'));
            break;
        case Damage::ShorterThanItsRecord:
            // 204790 bytes are fewer than the 204800 recorded, so the record cannot be right about
            // this file and the download starts over.
            WriteFile(DataFile(), kept.substr(0, kBreak - 10));
            break;
    }
    Restart();
    server->ClearRequests();
    auto next = Fetch();
    ASSERT_TRUE(Finish(next));
    EXPECT_EQ(TextOf(next->error()), "");
    EXPECT_EQ(LastRequest().range, c.range);
    EXPECT_EQ(ReadFile(target), served);
    EXPECT_THAT(Partials(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Damages, HttpDamagedPartialTest,
    ::testing::Values(DamageCase{Damage::TailAppended, "TailAppended",
                                 "bytes=" + std::to_string(kBreak) + "-"},
                      DamageCase{Damage::ZeroFilledTail, "ZeroFilledTail",
                                 "bytes=" + std::to_string(kBreak) + "-"},
                      DamageCase{Damage::ShorterThanItsRecord, "ShorterThanItsRecord", ""}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// Bytes of the same length but not the served ones (a damaged disk, another
// file under the partial's name): only the host's digest tells. The file
// made of them fails it, and the file is fetched once more, whole.
TEST_F(HttpResumeTest, KeptBytesReplacedBySameSizeGarbageEndInTheServedFile) {
    BreakOff();
    WriteFile(DataFile(), ReadFile(DataFile()) + "and a tail");
    // Seed 9 instead of 1 makes every byte wrong, while the 204810 bytes still cover the committed
    // 204800. By size and record the partial looks usable, so the client resumes from it.
    WriteFile(DataFile(), Pattern(kBreak + 10, 9));
    server->ClearRequests();
    auto next = Fetch();
    ASSERT_TRUE(Finish(next));
    EXPECT_EQ(TextOf(next->error()), "");
    EXPECT_EQ(ReadFile(target), served);
    const auto got = server->Requests();
    // Both requests belong to one download: the resumed file fails the digest, and the client
    // fetches the whole file itself without reporting an error to the caller.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].range, "bytes=" + std::to_string(kBreak) + "-");
    EXPECT_EQ(got[0].status, 206);
    EXPECT_EQ(got[1].range, "");
    EXPECT_EQ(got[1].status, 200);
    EXPECT_THAT(Partials(), IsEmpty());
}

// The digest in the hexadecimal form that HttpOptions::sha256 takes.
std::string Sha256Hex(const std::string& bytes) {
    RunningDigest d = ValueOrThrow(RunningDigest::Start(DigestKind::Sha256));
    d.Update(bytes.data(), bytes.size());
    return ToHex(d.Finish());
}
// Packs three bytes into 24 bits and writes them as four groups of six. For 'a', 'b' the bits are
// 0x616200, the groups 24, 22 and 8, and the result "YWI=". It is a separate encoder, so the
// client's decoder is not tested against itself.
std::string Base64(const DigestBytes& bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            n |= bytes[i + 2];
        out += abc[(n >> 18) & 63];
        out += abc[(n >> 12) & 63];
        // A missing second or third byte is written as '=', which keeps the output a multiple of
        // four characters.
        out += i + 1 < bytes.size() ? abc[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? abc[n & 63] : '=';
    }
    return out;
}

// A file is handed on only when it matches every digest known for it: the
// one the request expects, the host's Repr-Digest, the body's Content-MD5.
TEST_F(HttpResumeTest, AFileIsPlacedOnlyWhenItMatchesItsDigests) {
    const std::string right = Sha256Hex(served);
    const std::string wrong = Sha256Hex("another file");
    // Content-MD5 carries the digest in Base64, so this one is not turned into hexadecimal.
    RunningDigest md5 = ValueOrThrow(RunningDigest::Start(DigestKind::Md5));
    md5.Update(served.data(), served.size());
    const std::string rightMd5 = Base64(md5.Finish());
    // Headers given here go on top of the server's normal answer. A mismatch with any one digest
    // fails the download even when another matches. A Repr-Digest that cannot be decoded is passed
    // over, while an expected digest that is not 64 hex digits is the caller's mistake and is
    // refused.
    const struct {
        const char* name;
        std::string expected;  // the request's sha256
        std::map<std::string, std::string> headers;
        HttpFailure failure;
    } cases[] = {
        {"the host's digest", "", {}, HttpFailure::None},
        {"the expected digest", right, {}, HttpFailure::None},
        {"an expected digest of another file", wrong, {}, HttpFailure::Inconsistent},
        {"a host's digest of another file",
         "",
         {{"Repr-Digest", "sha-256=:" + Base64(*Sha256FromHex(wrong)) + ":"}},
         HttpFailure::Inconsistent},
        {"a host's digest other than the expected one",
         right,
         {{"Repr-Digest", "sha-256=:" + Base64(*Sha256FromHex(wrong)) + ":"}},
         HttpFailure::Inconsistent},
        {"a host's digest that cannot be read, and the expected one",
         right,
         {{"Repr-Digest", "sha-256=:not base64:"}},
         HttpFailure::None},
        {"the body's MD5", "", {{"Content-MD5", rightMd5}}, HttpFailure::None},
        {"an MD5 of another body",
         "",
         {{"Content-MD5", Base64(DigestBytes(16, 7))}},
         HttpFailure::Inconsistent},
        {"an expected digest that is no digest", "12ab", {}, HttpFailure::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Besides giving the failing cases something to preserve, the rewrite makes the note of an
        // earlier placed file stale. Otherwise the client could ask about that version and get a
        // 304 in place of a body to check.
        WriteFile(target, "an older copy");
        Rule([&](tools::FaultRule& r) { r.headers = c.headers; });
        HttpOptions o;
        o.partial = PartialDownload::KeepToResume;
        o.sha256 = c.expected;
        auto r = client->Download(Url(), target, o);
        ASSERT_TRUE(Finish(r));
        EXPECT_EQ(r->failure(), c.failure) << TextOf(r->error());
        EXPECT_EQ(ReadFile(target), c.failure == HttpFailure::None ? served : "an older copy");
        // Bytes that fail a digest are not kept even though the request allows it, since going on
        // from them could not end in a matching file.
        EXPECT_THAT(Partials(), IsEmpty());
    }
}

// A download into a target that still holds the file it placed asks the
// server whether that version is current, and keeps it when it is.
TEST_F(HttpResumeTest, APlacedFileIsKeptWhenTheServerConfirmsItsVersion) {
    auto first = Fetch();
    ASSERT_TRUE(Finish(first));
    ASSERT_EQ(TextOf(first->error()), "");
    EXPECT_FALSE(first->keptExisting());
    // The content alone would not show whether the file was fetched and written again; an
    // unchanged write time does.
    const auto placedAt = fs::last_write_time(target);

    server->ClearRequests();
    auto again = Fetch();
    ASSERT_TRUE(Finish(again));
    EXPECT_EQ(TextOf(again->error()), "");
    EXPECT_TRUE(again->keptExisting());
    // Counts as the whole file although the server sent no body, so a caller that shows progress
    // sees a finished download.
    EXPECT_EQ(again->bytesReceived(), kSize);
    EXPECT_FLOAT_EQ(again->progress(), 1.0f);
    EXPECT_EQ(LastRequest().ifNoneMatch.front(), '"');
    EXPECT_EQ(LastRequest().status, 304);
    EXPECT_EQ(LastRequest().bytesSent, 0u);
    EXPECT_EQ(fs::last_write_time(target), placedAt);
    EXPECT_EQ(ReadFile(target), served);

    // Only a download that may keep its bytes asks.
    auto plain = Fetch(PartialDownload::Discard);
    ASSERT_TRUE(Finish(plain));
    EXPECT_EQ(LastRequest().ifNoneMatch, "");
    EXPECT_EQ(LastRequest().status, 200);
}

// The client asks about the placed version only while the target still has the size and write time
// it noted. Each case upsets one of these, or the served file, and must end with a fresh copy in
// place.
TEST_F(HttpResumeTest, APlacedFileIsFetchedAgainWhenItOrTheServedFileChanged) {
    const struct {
        const char* name;
        std::function<void()> change;
        // Whether the next download asks about the placed version.
        bool asks;
        int status;
    } cases[] = {
        {"a new version on the server", [&] { Publish(Pattern(kSize, 5)); }, true, 200},
        {"the target written again", [&] { WriteFile(target, ReadFile(target)); }, false, 200},
        {"the target of another length", [&] { WriteFile(target, "short"); }, false, 200},
        {"the target gone", [&] { fs::remove(target); }, false, 200},
        {"the same-size target of other bytes, its time put back, with a digest expected",
         [&] {
             // Size and time match the note again, so the client does ask and the server would
             // confirm the version. Only the expected digest reveals the other bytes, and the file
             // is fetched after all.
             const auto at = fs::last_write_time(target);
             WriteFile(target, Pattern(kSize, 6));
             fs::last_write_time(target, at);
         },
         true, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the served file in place with a valid note, whatever the previous round did, so
        // each change starts from the same state.
        auto first = Fetch();
        ASSERT_TRUE(Finish(first));
        ASSERT_EQ(ReadFile(target), served);
        c.change();
        server->ClearRequests();
        HttpOptions o;
        o.partial = PartialDownload::KeepToResume;
        // Computed after the change, so when a new version was published this is the digest of
        // that version.
        o.sha256 = Sha256Hex(served);
        auto next = client->Download(Url(), target, o);
        ASSERT_TRUE(Finish(next));
        EXPECT_EQ(TextOf(next->error()), "");
        EXPECT_FALSE(next->keptExisting());
        EXPECT_EQ(ReadFile(target), served);
        const auto got = server->Requests();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(!got.front().ifNoneMatch.empty(), c.asks);
        // The last status counts, since a download may need a second request to get the body.
        EXPECT_EQ(got.back().status, c.status);
    }
}

TEST_F(HttpResumeTest, AServerThatSendsOnlyADateIsAskedByTheDate) {
    // Blanks the tag for the first answer only. What the client noted then holds just the
    // modification date, and the second request has to rely on it.
    Rule([](tools::FaultRule& r) { r.headers["ETag"] = ""; });
    auto first = Fetch();
    ASSERT_TRUE(Finish(first));
    ASSERT_EQ(TextOf(first->error()), "");
    server->ClearRequests();
    auto again = Fetch();
    ASSERT_TRUE(Finish(again));
    EXPECT_TRUE(again->keptExisting());
    EXPECT_EQ(LastRequest().ifNoneMatch, "");
    EXPECT_NE(LastRequest().ifModifiedSince, "");
    EXPECT_EQ(LastRequest().status, 304);
}

TEST_F(HttpResumeTest, ANotModifiedToAQuestionNotAskedIsInconsistent) {
    // The file exists but was not placed by a download, so there is no note and the request
    // carries no condition. A 304 to it must not be taken as a sign that the target is current.
    WriteFile(target, "an older copy");
    Rule([](tools::FaultRule& r) {
        r.status = 304;
        r.emptyBody = true;
    });
    auto r = Fetch();
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r->failure(), HttpFailure::Inconsistent) << TextOf(r->error());
    EXPECT_EQ(ReadFile(target), "an older copy");
}

// The first restart must keep the note, as the target is untouched. The second has to drop it,
// because it describes a file that is no longer there.
TEST_F(HttpResumeTest, StartDropsTheNotesOfPlacedFilesThatChanged) {
    auto first = Fetch();
    ASSERT_TRUE(Finish(first));
    const std::string note = PartialStore(partials).PlacedPath(Key());
    ASSERT_TRUE(fs::exists(note));
    Restart();
    EXPECT_TRUE(fs::exists(note));
    WriteFile(target, "changed");
    Restart();
    EXPECT_FALSE(fs::exists(note));
}

TEST(DigestTest, ReadsTheDigestsOfTheHeadersAndTheInfoFile) {
    const std::string hex = "a4d55a8d778e5022fab701977c5d840bbc486d0fa4d55a8d778e5022fab70197";
    const auto bytes = Sha256FromHex(hex);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(ToHex(*bytes), hex);
    // Upper-case digits give the same bytes.
    EXPECT_EQ(Sha256FromHex("A4D55A8D778E5022FAB701977C5D840BBC486D0FA4D55A8D778E5022FAB70197"),
              bytes);
    for (const char* bad :
         {"", "a4", "g4d55a8d778e5022fab701977c5d840bbc486d0fa4d55a8d778e5022fab70197"})
        EXPECT_FALSE(Sha256FromHex(bad)) << bad;

    const std::string b64 = Base64(*bytes);
    EXPECT_EQ(ReprDigestSha256("sha-256=:" + b64 + ":"), bytes);
    // Entries for other algorithms are skipped, and the algorithm's name is matched whatever its
    // case.
    EXPECT_EQ(ReprDigestSha256("sha-512=:AAAA:, SHA-256=:" + b64 + ":"), bytes);
    // The bad values lack the enclosing colons, decode to 3 bytes instead of 32, name another
    // algorithm, or lose their first character, which leaves 43 characters where a multiple of
    // four is needed.
    for (const std::string& bad : std::vector<std::string>{std::string(), "sha-256=" + b64,
                                                           "sha-256=:AAAA:", "md5=:" + b64 + ":",
                                                           "sha-256=:" + b64.substr(1) + ":"})
        EXPECT_FALSE(ReprDigestSha256(bad)) << bad;
    // Spaces around the value are tolerated, but it must decode to exactly 16 bytes: the next line
    // is valid Base64 for 15 and is refused.
    EXPECT_EQ(ContentMd5(" " + Base64(DigestBytes(16, 1)) + " "), DigestBytes(16, 1));
    EXPECT_FALSE(ContentMd5(Base64(DigestBytes(15, 1))));
    // One character carries six bits, too few for a byte, with or without padding; the last text
    // has a character outside the alphabet.
    for (const auto& text : {std::string("a"), std::string("a==="), std::string("ab!d")})
        EXPECT_FALSE(FromBase64(text)) << text;
    EXPECT_EQ(FromBase64("YWI="), (DigestBytes{'a', 'b'}));
    EXPECT_EQ(FromBase64("YQ=="), (DigestBytes{'a'}));
}

#ifndef NDEBUG
// A finished digest's context is spent: what it gave again would be the
// digest of nothing that was fed.
TEST(DigestDeathTest, AFinishedDigestFedOrFinishedAgainAborts) {
    RunningDigest d = ValueOrThrow(RunningDigest::Start(DigestKind::Sha256));
    d.Update("abc", 3);
    // The published SHA-256 test value for "abc".
    EXPECT_EQ(ToHex(d.Finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A death test runs its statement in a child process, so the abort does not reach this one and
    // the same finished digest can be used for the second check.
    EXPECT_DEATH(d.Finish(), "Digest.cpp:[0-9]+: assertion failed: a digest was finished twice");
    EXPECT_DEATH(d.Update("x", 1), "a digest was fed after it was finished");
}
#endif

// A partial entry that a retry could never mend is replaced at once: the
// download starts afresh, and a later break-off is kept again.
TEST_F(HttpResumeTest, AnEntryThatCannotBeUsedIsReplaced) {
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"a validator of megabytes",
         [&] {
             // Target, URL, length and committed count are all correct, so only the tag of 4 MiB
             // makes this record unusable.
             std::ofstream(ValidatorFile())
                 << "pomlaro partial download 2\ntarget " << target << "\nurl " << Url()
                 << "\nvalidator \"" << std::string(4 << 20, 'v') << "\"\nlength " << kSize
                 << "\ncommitted " << kBreak << "\nend\n";
         }},
        {"a folder in place of the bytes",
         [&] {
             // The inner folder matters: a folder that is not empty cannot be deleted with a plain
             // remove, so the client has to clear the whole tree.
             fs::remove(DataFile());
             fs::create_directories(DataFile() + "/inside");
         }},
        {"a folder in place of the validator",
         [&] {
             fs::remove(ValidatorFile());
             fs::create_directories(ValidatorFile() + "/inside");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a target there is no placed version to ask about. Otherwise the server could
        // answer 304 and BreakOff would have no transfer to cut.
        fs::remove(target);
        BreakOff();
        c.damage();
        auto next = Fetch();
        ASSERT_TRUE(Finish(next));
        EXPECT_EQ(TextOf(next->error()), "");
        EXPECT_EQ(LastRequest().range, "");
        EXPECT_EQ(ReadFile(target), served);
        EXPECT_THAT(Partials(), IsEmpty());
        // The second half proves that the entry was really replaced: a new break-off can store its
        // record and bytes in the same place, and the attempt after it resumes from 204800.
        fs::remove(target);
        BreakOff();
        EXPECT_TRUE(PartialStore(partials).ReadValidator(target, Url()));
        auto resumed = Fetch();
        ASSERT_TRUE(Finish(resumed));
        EXPECT_EQ(LastRequest().range, "bytes=" + std::to_string(kBreak) + "-");
        EXPECT_EQ(ReadFile(target), served);
    }
}

// A GET that names the version it has: a 304, no error and no body, while
// the server has that version; the new one, with its tag, once it changed.
TEST_F(HttpResumeTest, AGetWithIfNoneMatchIsAnswered304UntilTheFileChanges) {
    auto first = client->Get(Url());
    ASSERT_TRUE(Finish(first));
    ASSERT_EQ(TextOf(first->error()), "");
    const std::string tag = first->entityTag();
    ASSERT_FALSE(tag.empty());

    HttpOptions o;
    o.ifNoneMatch = tag;
    auto same = client->Get(Url(), o);
    ASSERT_TRUE(Finish(same));
    EXPECT_EQ(TextOf(same->error()), "");
    EXPECT_EQ(same->status(), 304);
    EXPECT_THAT(same->bytes(), IsEmpty());
    EXPECT_EQ(same->entityTag(), tag);

    // The new version has the same length, so the tag is what tells the two apart. The request
    // below still sends the old tag and therefore gets the full body.
    Publish(Pattern(kSize, 2));
    auto changed = client->Get(Url(), o);
    ASSERT_TRUE(Finish(changed));
    EXPECT_EQ(changed->status(), 200);
    EXPECT_EQ(changed->text(), served);
    EXPECT_NE(changed->entityTag(), tag);
    EXPECT_FALSE(changed->entityTag().empty());
}

// Without permission to keep bytes, the 204800 that arrived are dropped, and the second attempt
// sends no range.
TEST_F(HttpResumeTest, DownloadsThatDoNotAskKeepNothing) {
    Rule([](tools::FaultRule& r) { r.dropAfterBytes = kBreak; });
    auto first = Fetch(PartialDownload::Discard);
    ASSERT_TRUE(Finish(first));
    EXPECT_NE(TextOf(first->error()), "");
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
    // The pause was used up by the first request, so this one runs through. Since the first still
    // owns the entry for this target and URL, it asks for the whole file.
    ASSERT_TRUE(Finish(parallel));
    EXPECT_EQ(LastRequest().range, "");
    // Released and asked again at once: the kept bytes are all there.
    first->Release();
    // Nothing waits between the release and this call, so the client itself must finish writing
    // the first transfer's bytes and record before it reads them for the second.
    auto next = Fetch();
    ASSERT_TRUE(Finish(next));
    // The first answer is still held at the server until here, so the resumed download cannot have
    // relied on it going on.
    server->Release(kPath);
    EXPECT_EQ(TextOf(next->error()), "");
    EXPECT_EQ(LastRequest().range, "bytes=" + std::to_string(kBreak) + "-");
    EXPECT_EQ(ReadFile(target), served);
    EXPECT_THAT(Partials(), IsEmpty());
}

TEST_F(HttpResumeTest, StartRemovesStalePartialsAndFilesWithoutTheirPair) {
    BreakOff();
    const PartialStore store(partials);
    // Plants a pair as an earlier download would have left it: a record for a file of 10 bytes and
    // 5 of them on disk. The write time is set last, since writing the data would reset it.
    auto keep = [&](const std::string& name, int ageDays) {
        const std::string t = targets + "/" + name;
        const std::string key = PartialStore::KeyFor(t, Url());
        const Result<void> written = store.WriteValidator(t, Url(), {"\"v\"", 10});
        EXPECT_TRUE(written) << TextOf(written);
        WriteFile(store.DataPath(key), "12345");
        fs::last_write_time(store.DataPath(key),
                            fs::file_time_type::clock::now() - std::chrono::hours(24 * ageDays));
        return key;
    };
    // Six and eight days lie on either side of the age at which a partial counts as stale.
    const std::string sixDays = keep("six-days.bin", 6);
    const std::string eightDays = keep("eight-days.bin", 8);
    WriteFile(partials + "/0123456789abcdef.part", "bytes without a validator");
    // A readable record, but under a name that is not the key of the download it describes, so it
    // belongs to no pair.
    fs::copy_file(ValidatorFile(), partials + "/fedcba9876543210.validator");
    WriteFile(partials + "/0123456789abcdef.validator.tmp", "half written");
    WriteFile(partials + "/notes.txt", "not ours");

    Restart();
    // The fresh pairs and the foreign file stay. The eight-day pair, the data without a record,
    // the misnamed record and the half-written one are gone.
    EXPECT_THAT(Partials(), ::testing::UnorderedElementsAre(sixDays + ".part",
                                                            sixDays + ".validator", Key() + ".part",
                                                            Key() + ".validator", "notes.txt"));
}

TEST_F(HttpResumeTest, DiscardRemovesThePartialsOfAFolderButNotOfRunningDownloads) {
    BreakOff();
    const PartialStore store(partials);
    const std::string elsewhere = folder.Sub("other/chapter.mp4");
    // The same URL with a target in another folder: its pair has to survive when the partials of
    // targets are discarded.
    ASSERT_TRUE(store.WriteValidator(elsewhere, Url(), {"\"v\"", 10}));
    WriteFile(store.DataPath(PartialStore::KeyFor(elsewhere, Url())), "12345");
    // Given with a trailing slash here and without one further down; both forms must name the same
    // folder.
    client->DiscardPartialDownloads(targets + "/");
    EXPECT_THAT(Partials(), ::testing::SizeIs(2));
    EXPECT_FALSE(fs::exists(DataFile()));

    // A download that runs keeps its own.
    Rule([](tools::FaultRule& r) { r.pauseAfterBytes = 1000; });
    auto running = Fetch();
    ASSERT_TRUE(PollUntil(*running, [&] { return running->bytesReceived() >= 1000; }));
    client->DiscardPartialDownloads(targets);
    // The entry belongs to a running transfer and lies in the discarded folder, yet it must stay,
    // or the transfer would lose the file it is writing to.
    EXPECT_TRUE(fs::exists(ValidatorFile()));
    server->Release(kPath);
    ASSERT_TRUE(Finish(running));
    EXPECT_EQ(ReadFile(target), served);
    client->DiscardPartialDownloads(folder.Sub("other"));
    EXPECT_THAT(Partials(), IsEmpty());
}

TEST(ContentRangeTest, ReadsTheRangeOfAPartialAnswer) {
    // The numbers are compared only for valid texts, so the invalid cases leave them at their
    // defaults. A length of 0 is how the parser reports "*", an unknown length.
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
        // An assertion rather than an expectation, so a wrong verdict ends the test before the
        // fields are compared.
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
