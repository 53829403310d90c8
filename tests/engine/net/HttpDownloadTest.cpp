/*
 * Downloads bodies through an HttpClient into a target folder and checks what is left there and in
 * the staging folder once the transfer succeeds, fails, is released or loses its client. A body is
 * gathered in staging and moved under the target's name only when it is whole, so the tests look
 * at both folders as well as at the request's error and failure kind. Requests advance only while
 * the client is polled or waited on, which is why a test waits before it reads results. The last
 * test drives StagingFile directly, with no client.
 */
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/net/HttpClient.h"
#include "engine/net/StagingFile.h"
#include "tests/engine/net/HttpTestFixture.h"
#include "tests/harness/ErrorText.h"

namespace engine::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using HttpDownloadTest = HttpTestFixture;

// Where the success test takes its body from. Both values must yield the same bytes, since one set
// of expectations covers them.
enum class Source { Http, File };

const char* SourceName(Source source) {
    return source == Source::Http ? "Http" : "File";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Source; otherwise a failure prints the raw bytes of the value.
void PrintTo(Source source, std::ostream* os) {
    *os << SourceName(source);
}

class HttpDownloadSuccessTest : public HttpTestFixture,
                                public ::testing::WithParamInterface<Source> {};

// Runs once per Source. The file case writes the bytes of Large() to a local file and swaps the
// URL, so that everything after the request is shared.
TEST_P(HttpDownloadSuccessTest, PlacesTheFileAndLeavesStagingEmpty) {
    const std::string content = LoopbackServer::Large();
    std::string url = server.Url("/large");
    if (GetParam() == Source::File) {
        const std::string source = folder.Sub("source.bin");
        WriteFile(source, content);
        url = FileUrl(source);
    }
    const std::string target = targets + "/unit.bin";
    // With a file already under the target's name, success also means that the download replaces
    // it instead of refusing or adding a second one.
    WriteFile(target, "an older copy");

    auto request = client->Download(url, target);
    EXPECT_EQ(request->targetPath(), target);
    ASSERT_TRUE(Finish(request));
    EXPECT_EQ(TextOf(request->error()), "");
    EXPECT_EQ(request->failure(), HttpFailure::None);
    EXPECT_FLOAT_EQ(request->progress(), 1.0f);
    EXPECT_EQ(request->bytesReceived(), content.size());
    EXPECT_TRUE(request->bytes().empty());  // the body went to the file
    EXPECT_EQ(ReadFile(target), content);
    // An exact match of the folder: a temporary file left beside the target would fail here even
    // though the content is right.
    EXPECT_THAT(FileNames(targets), ElementsAre("unit.bin"));
    EXPECT_THAT(FileNames(staging), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Sources, HttpDownloadSuccessTest,
                         ::testing::Values(Source::Http, Source::File),
                         [](const ::testing::TestParamInfo<Source>& info) {
                             return std::string(SourceName(info.param));
                         });

TEST_F(HttpDownloadTest, TheFileAppearsInTheFrameThatReportsDone) {
    const std::string target = targets + "/text.txt";
    auto request = client->Download(server.Url("/text"), target);
    // The condition is checked between polls, and both sides of the comparison are read with no
    // poll between them. A file placed one poll too early or too late therefore shows up as a
    // mismatch.
    ASSERT_TRUE(PollUntil(*request, [&] {
        // Before the poll that reports it done, the target is not there.
        EXPECT_EQ(std::filesystem::exists(target), request->isDone());
        return request->isDone();
    }));
    EXPECT_EQ(ReadFile(target), LoopbackServer::kText);
}

// The order matters: FailureName uses the value as an index into its table of names.
enum class Failure { NotFound, Truncated, Stalled, Released };

struct FailureCase {
    Failure failure;
    bool olderTargetExists;
};

// Declared ahead because PrintTo needs it, while the definition stands next to the suite that also
// uses it.
std::string FailureName(const ::testing::TestParamInfo<FailureCase>& info);

// Test labels show the case by name, not its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << FailureName(::testing::TestParamInfo<FailureCase>(c, 0));
}

class HttpDownloadFailureTest : public HttpTestFixture,
                                public ::testing::WithParamInterface<FailureCase> {};

// The switch turns a case into a path, options, a piece of the error text and a failure kind; the
// checks after it are common. Released is the one case that the test ends itself, the others end
// on their own.
TEST_P(HttpDownloadFailureTest, LeavesTheTargetFolderAsItWas) {
    const FailureCase c = GetParam();
    const std::string target = targets + "/unit.bin";
    if (c.olderTargetExists)
        WriteFile(target, "an older copy");

    HttpOptions options;
    std::string path;
    const char* expected = "";
    HttpFailure kind = HttpFailure::None;
    switch (c.failure) {
        case Failure::NotFound:
            path = "/missing";
            expected = "HTTP 404 Not Found";
            kind = HttpFailure::Status;
            break;
        case Failure::Truncated:
            path = "/truncated";
            expected = "closed with 500 bytes remaining";
            kind = HttpFailure::Transfer;
            break;
        case Failure::Stalled:
            path = "/stall";
            // The case has to sit this limit out, so it is set short; the other cases keep the
            // default options.
            options.stallTimeoutMs = 300;
            expected = "stalled";
            kind = HttpFailure::Transfer;
            break;
        case Failure::Released:
            path = "/endless";
            expected = "released before it finished";
            kind = HttpFailure::Released;
            break;
    }
    auto request = client->Download(server.Url(path), target, options);
    if (c.failure == Failure::Released) {
        // Releasing before a byte arrived could cancel a request that had not started. Waiting for
        // data makes sure that a running transfer is cut.
        ASSERT_TRUE(PollUntil(*request, [&] { return request->bytesReceived() > 0; }));
        request->Release();
        // The server's view is needed here: it proves that the connection was really closed and
        // that the endless body is not still being read in the background.
        ASSERT_TRUE(server.WaitEndlessClosed(kLimit));
    } else {
        ASSERT_TRUE(Finish(request));
    }
    EXPECT_THAT(TextOf(request->error()), HasSubstr(expected));
    EXPECT_THAT(TextOf(request->error()), HasSubstr(server.Url(path)));
    EXPECT_EQ(request->failure(), kind);

    // The worker drops a cancelled transfer's staging file right after it
    // closes the connection.
    EXPECT_TRUE(PollUntil(*request, [&] { return FileNames(staging).empty(); }));
    // A failed download must neither replace an older file nor create a new one, so the folder is
    // compared with its state before the request.
    if (c.olderTargetExists) {
        EXPECT_THAT(FileNames(targets), ElementsAre("unit.bin"));
        EXPECT_EQ(ReadFile(target), "an older copy");
    } else {
        EXPECT_THAT(FileNames(targets), IsEmpty());
    }
}

// Builds names such as Stalled_NoOlderFile. They must be unique within the suite and hold only
// letters, digits and underscores, or GoogleTest rejects them.
std::string FailureName(const ::testing::TestParamInfo<FailureCase>& info) {
    static const char* names[] = {"NotFound", "Truncated", "Stalled", "Released"};
    return std::string(names[static_cast<int>(info.param.failure)]) +
           (info.param.olderTargetExists ? "_OverOlderFile" : "_NoOlderFile");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpDownloadFailureTest,
    ::testing::Values(FailureCase{Failure::NotFound, true}, FailureCase{Failure::NotFound, false},
                      FailureCase{Failure::Truncated, true}, FailureCase{Failure::Truncated, false},
                      FailureCase{Failure::Stalled, true}, FailureCase{Failure::Stalled, false},
                      FailureCase{Failure::Released, true}, FailureCase{Failure::Released, false}),
    FailureName);

// The transfer itself works and only the final move fails, because the parent folder does not
// exist. The body must then be removed from staging, and the error has to name the target.
TEST_F(HttpDownloadTest, MissingTargetFolderIsAnError) {
    const std::string target = folder.Sub("no-such-folder/unit.bin");
    auto request = client->Download(server.Url("/text"), target);
    ASSERT_TRUE(Finish(request));
    EXPECT_THAT(TextOf(request->error()), HasSubstr("cannot move the staging file"));
    EXPECT_THAT(TextOf(request->error()), HasSubstr(target));
    EXPECT_EQ(request->failure(), HttpFailure::LocalFile);
    EXPECT_THAT(FileNames(staging), IsEmpty());
}

TEST_F(HttpDownloadTest, WithoutStagingFolderDownloadsFail) {
    // Default settings name no staging folder. Finish takes only a request and knows nothing of
    // this second client, so the waits below go through bare itself.
    std::unique_ptr<HttpClient> owned = ValueOrThrow(HttpClient::Create(HttpSettings{}));
    HttpClient& bare = *owned;
    auto request = bare.Download(server.Url("/text"), targets + "/unit.bin");
    ASSERT_TRUE(bare.WaitUntilDone(*request, kLimit));
    EXPECT_THAT(TextOf(request->error()), HasSubstr("no staging folder"));
    EXPECT_EQ(request->failure(), HttpFailure::LocalFile);
    EXPECT_THAT(FileNames(targets), IsEmpty());

    // GETs into memory need none.
    auto get = bare.Get(server.Url("/text"));
    ASSERT_TRUE(bare.WaitUntilDone(*get, kLimit));
    EXPECT_EQ(get->text(), LoopbackServer::kText);
}

TEST_F(HttpDownloadTest, ShuttingDownCancelsRunningDownloads) {
    auto request = client->Download(server.Url("/endless"), targets + "/unit.bin");
    // Data has to be flowing before the client goes, so that there is a staging file to clean up;
    // the next check confirms exactly one.
    ASSERT_TRUE(PollUntil(*request, [&] { return request->bytesReceived() > 0; }));
    ASSERT_THAT(FileNames(staging), ::testing::SizeIs(1));

    // The request is shared and outlives the client. The checks that follow do not poll, so the
    // destructor must have finished the request and removed its staging file by the time it
    // returns.
    client.reset();
    EXPECT_TRUE(request->isDone());
    EXPECT_THAT(TextOf(request->error()), HasSubstr("shut down"));
    EXPECT_TRUE(server.WaitEndlessClosed(kLimit));
    EXPECT_THAT(FileNames(staging), IsEmpty());
    EXPECT_THAT(FileNames(targets), IsEmpty());
    request->Release();  // with the client gone
}

TEST_F(HttpDownloadTest, LeftoverStagingFilesAreRemovedAtStart) {
    // The old client goes first, so that the files are planted while nobody uses the folder and
    // only the start of the new client can remove them.
    client.reset();
    WriteFile(staging + "/http-abc123.part", "from a run that crashed");
    WriteFile(staging + "/keep.txt", "not ours");
    client = ValueOrThrow(HttpClient::Create(Settings()));
    // The worker clears the folder before its first transfer.
    auto request = client->Download(server.Url("/text"), targets + "/text.txt");
    ASSERT_TRUE(Finish(request));
    EXPECT_THAT(FileNames(staging), ElementsAre("keep.txt"));
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

// A write that fails leaves the staging file short: nothing after it,
// neither a flush nor the commit, may pass it off as whole.
TEST(StagingFileTest, AFailedWriteIsNeverCommitted) {
    // On Linux this device accepts an open but fails writes with "no space left", which gives a
    // write error without filling a disk.
    auto opened = StagingFile::OpenToAppend("/dev/full");
    ASSERT_TRUE(opened) << opened.error().Text();
    std::unique_ptr<StagingFile> file = std::move(opened).value();
    file->SetEnd(StagingEnd::Keep);
    // Succeeds because the 24 bytes only reach a buffer. The device first sees them in Sync, which
    // is where the error appears.
    ASSERT_TRUE(file->Write("bytes held in the buffer", 24));
    EXPECT_FALSE(file->Sync());
    ASSERT_TRUE(file->error());
    EXPECT_EQ(file->error()->kind, ErrorKind::Io);
    EXPECT_THAT(file->error()->Text(), ::testing::HasSubstr("/dev/full"));
    // The error sticks: later writes and the commit fail too, even though this small write would
    // fit into the buffer.
    EXPECT_FALSE(file->Write("more", 4));
    EXPECT_FALSE(file->Commit());
}

}  // namespace
}  // namespace engine::test
