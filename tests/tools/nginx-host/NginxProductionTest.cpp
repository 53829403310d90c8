// nginx in production mode serving a root that content-pack wrote for its
// address: each header, a conditional request, ranges, the 404s, and the
// first-run tour against it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/harness/FileText.h"
#include "tests/harness/Launcher.h"
#include "tests/harness/TestEngine.h"
#include "tests/tools/nginx-host/NginxProcess.h"
#include "tools/content-pack/Packer.h"
#include "tools/content-pack/RootCheck.h"
#include "tools/nginx-host/NginxHost.h"

namespace {

namespace fs = std::filesystem;

// Packs a sample into a root made for one nginx address, serves it in production mode and checks
// the HTTP behaviour that caches and the app depend on. The port has to be known before packing,
// because the replies contain the address, so the fixture packs from the callback that runs
// between choosing the port and starting nginx. The tests then compare replies with the packed
// files on disk, check that a root without a host is refused, and run the first-run tour as a
// separate command. Tests that read the access log stop nginx first.
const std::string kBuild = POMLARO_BINARY_DIR;

class NginxProductionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kBuild + "/pack-sample/units.json")) << "pack-sample did not run";
        if (tools::FindNginx().empty())
            GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
        dir_ = engine::test::MakeTempDir("pomlaro-nginx-production");
        root_ = dir_ + "/root";
        tools::NginxHostOptions options;
        options.root = root_;
        options.prefix = dir_ + "/nginx";
        options.mode = tools::NginxMode::Production;
        // The replies name the address the app reaches the root at.
        ASSERT_TRUE(nginx_.Start(options, [&](int port) {
            // Runs inside Start, once for each port tried, so a retry packs the root again with
            // the new address. It must finish before Start writes the configuration, since
            // production mode refuses replies that still lack a host.
            tools::pack::PackOptions o;
            o.from = kBuild + "/pack-sample";
            o.out = root_;
            o.ffmpeg = FFMPEG_EXECUTABLE;
            o.preset = "veryfast";
            o.host = "http://127.0.0.1:" + std::to_string(port);
            tools::pack::Pack(o);
        })) << engine::test::FileText(options.prefix + "/error.log");
        port_ = std::stoi(nginx_.BaseUrl().substr(nginx_.BaseUrl().rfind(':') + 1));
        // The packed unit folder, the one named after its content.
        unit3_ = "/content/units/03/";
        // The iterator is built from the path before the loop changes unit3_, so appending here
        // does not disturb it. The unit folder must hold a single directory; a second name would
        // be appended after the first.
        for (const auto& e : fs::directory_iterator(root_ + unit3_))
            if (e.is_directory())
                unit3_ += e.path().filename().string() + "/";
    }
    void TearDown() override {
        // Does nothing when a test has already stopped nginx, because Stop clears the process id.
        nginx_.Stop();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
        httplib::Client client("127.0.0.1", port_);
        // Keeps the body as it was sent, so the client does not unpack a gzipped reply.
        client.set_decompress(false);
        return client.Get(path, headers);
    }

    // dir_ holds both the packed root and nginx's prefix, so removing it clears up everything the
    // fixture made. unit3_ starts and ends with a slash and serves as a URL path as well as a path
    // below root_.
    std::string dir_, root_, unit3_;
    int port_ = 0;
    engine::test::NginxProcess nginx_;
};

TEST_F(NginxProductionTest, RepliesAreRevalidatedGzippedAndAnswered304WhenUnchanged) {
    for (const char* path : {"/service/version.aspx?appid=41", "/service/list.aspx?appid=41"}) {
        SCOPED_TRACE(path);
        auto plain = Get(path);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->status, 200);
        EXPECT_EQ(plain->get_header_value("Cache-Control"), "no-cache");
        EXPECT_THAT(plain->get_header_value("Content-Type"),
                    ::testing::HasSubstr("application/json"));
        const std::string etag = plain->get_header_value("ETag");
        EXPECT_FALSE(etag.empty());
        // The reply as packed: the address is in it, nothing is filled in.
        const std::string file =
            root_ + "/service/41/" +
            (std::string(path).find("version") != std::string::npos ? "version.json" : "list.json");
        EXPECT_EQ(plain->body, engine::test::FileText(file));
        EXPECT_EQ(plain->body.find("${HOST}"), std::string::npos);

        // Vary tells caches that the reply depends on Accept-Encoding, so a gzipped copy is not
        // handed to a client that did not ask for one.
        auto zipped = Get(path, {{"Accept-Encoding", "gzip"}});
        ASSERT_TRUE(zipped);
        EXPECT_EQ(zipped->get_header_value("Content-Encoding"), "gzip");
        EXPECT_EQ(zipped->get_header_value("Vary"), "Accept-Encoding");
        EXPECT_EQ(zipped->get_header_value("Cache-Control"), "no-cache");
        const std::string zippedTag = zipped->get_header_value("ETag");
        EXPECT_FALSE(zippedTag.empty());

        // Each tag goes back with the encoding it was received for, so the plain and the gzipped
        // form must both be recognised as unchanged. The encoding header is added only when the
        // pair names one.
        for (const auto& [tag, encoding] : {std::pair{etag, ""}, std::pair{zippedTag, "gzip"}}) {
            httplib::Headers h = {{"If-None-Match", tag}};
            if (*encoding)
                h.insert({"Accept-Encoding", encoding});
            auto again = Get(path, h);
            ASSERT_TRUE(again);
            EXPECT_EQ(again->status, 304) << tag;
            EXPECT_EQ(again->body, "");
        }
        // A tag that does not match must bring the full reply, or a client would keep an outdated
        // one.
        auto stale = Get(path, {{"If-None-Match", "\"someone-else\""}});
        EXPECT_EQ(stale->status, 200);
    }
}

TEST_F(NginxProductionTest, ChaptersAreImmutableAndServeRangesWithIfRange) {
    const std::string chapter = unit3_ + "PL_03_03_Chapter_02.mp4";
    const std::string bytes = engine::test::FileText(root_ + chapter);
    // Asks for gzip on purpose: the video must still arrive without an encoding and equal to the
    // file byte for byte.
    auto whole = Get(chapter, {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    // 31536000 seconds are 365 days. Such a long life works because the folder is named after its
    // content, so changed content gets a new address.
    EXPECT_EQ(whole->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(whole->get_header_value("Content-Type"), "video/mp4");
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_FALSE(whole->has_header("Content-Encoding"));
    EXPECT_EQ(whole->body, bytes);
    const std::string etag = whole->get_header_value("ETag");

    // Both ends of a range are included, so 100-199 is 100 bytes, the same as substr(100, 100).
    auto part = Get(chapter, {{"Range", "bytes=100-199"}});
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->get_header_value("Content-Range"),
              "bytes 100-199/" + std::to_string(bytes.size()));
    EXPECT_EQ(part->body, bytes.substr(100, 100));
    EXPECT_EQ(part->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    // If-Range with the file's own validator keeps the range; another one
    // gets the whole new file.
    auto same = Get(chapter, {{"Range", "bytes=100-199"}, {"If-Range", etag}});
    EXPECT_EQ(same->status, 206);
    auto other = Get(chapter, {{"Range", "bytes=100-199"}, {"If-Range", "\"older\""}});
    EXPECT_EQ(other->status, 200);
    EXPECT_EQ(other->body.size(), bytes.size());
    // The last valid offset is size - 1. A range starting at size + 10 has no byte to send, hence
    // 416.
    auto past = Get(chapter, {{"Range", "bytes=" + std::to_string(bytes.size() + 10) + "-"}});
    EXPECT_EQ(past->status, 416);

    // The info file beside it: immutable and, as text, gzipped.
    auto info = Get(unit3_ + "AssetBundleInfo_3.txt", {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(info->status, 200);
    EXPECT_EQ(info->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(info->get_header_value("Content-Encoding"), "gzip");
}

TEST_F(NginxProductionTest, NamesThatStayAreRevalidatedAndEverythingElseIs404) {
    // A file outside the folders named after their content keeps its name.
    std::ofstream(root_ + "/content/notice.txt") << "a notice that changes in place\n";
    auto notice = Get("/content/notice.txt");
    EXPECT_EQ(notice->status, 200);
    EXPECT_EQ(notice->get_header_value("Cache-Control"), "no-cache");
    // Some of these exist on disk and must still be hidden: list.json is reachable only through
    // list.aspx, and the unit folder gets neither a listing nor the usual redirect to the path
    // with a slash.
    for (const char* path :
         {"/elsewhere", "/", "/pack-state.json", "/service/41/list.json",
          "/service/list.aspx?appid=../41", "/service/list.aspx", "/content/units/03",
          "/content/units/03/", "/content/units/03/missing.mp4", "/content/../pack-state.json"}) {
        SCOPED_TRACE(path);
        auto r = Get(path, {{"X-Forwarded-Proto", "https"}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404);
        // nginx writes no address of its own that could say http://.
        EXPECT_FALSE(r->has_header("Location"));
    }
    // The scheme a proxy reports is what the log records.
    auto proxied = Get("/service/version.aspx?appid=41", {{"X-Forwarded-Proto", "https"}});
    EXPECT_EQ(proxied->status, 200);
    // Stop returns after nginx has exited, so the log is complete when it is read.
    nginx_.Stop();
    EXPECT_THAT(engine::test::FileText(dir_ + "/nginx/access.log"),
                ::testing::HasSubstr("https \"GET /service/version.aspx?appid=41 HTTP/1.1\" 200"));
}

// Leaves the host option unset, so the packed replies keep their ${HOST} placeholder. It uses
// folders of its own beside those of the running nginx, and TearDown removes them with dir_.
TEST_F(NginxProductionTest, RefusesARootWhoseRepliesWaitForAHost) {
    tools::pack::PackOptions o;
    o.from = kBuild + "/pack-sample";
    o.out = dir_ + "/unhosted";
    o.ffmpeg = FFMPEG_EXECUTABLE;
    o.preset = "veryfast";
    tools::pack::Pack(o);
    tools::NginxHostOptions options;
    options.root = o.out;
    options.prefix = dir_ + "/nginx-unhosted";
    options.mode = tools::NginxMode::Production;
    // Caught by hand rather than with EXPECT_THROW, because the message is checked too: it has to
    // name the option that was left out.
    try {
        tools::WriteNginxConfig(options);
        ADD_FAILURE() << "a root with ${HOST} was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("--host"));
    }
}

TEST_F(NginxProductionTest, TheFirstRunTourRunsAgainstIt) {
    const std::string out = kBuild + "/tests/tools/nginx-host/production-tour";
    // This folder is in the build tree and stays after the test. Clearing it first keeps files of
    // an earlier run from passing the comparison below.
    fs::remove_all(out);
    // The paths are in single quotes for the shell, so spaces in them do not split the arguments.
    const std::string command = engine::test::LauncherEnvironment() +
                                "'" POMLARO_SOURCE_DIR "/scripts/lib/run-tours' --build '" +
                                kBuild + "' --out '" + out + "' --content '" + root_ +
                                "' --service-host '" + nginx_.BaseUrl() +
                                "' '" POMLARO_SOURCE_DIR "/tests/tours/first-run.json'";
    // Waits for the tour to end. A non-zero result ends the test here, before the log and the
    // downloaded files are examined.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    nginx_.Stop();
    const std::string access = engine::test::FileText(dir_ + "/nginx/access.log");
    EXPECT_THAT(access, ::testing::HasSubstr("GET /service/list.aspx?appid=41"));
    EXPECT_THAT(access, ::testing::HasSubstr("GET " + unit3_ + "PL_03_03_Chapter_02.mp4"));
    // The app saves the chapters directly in data/03, without the content-named folder that is
    // part of their URL.
    for (const char* name :
         {"PL_03_03_Chapter_01.mp4", "PL_03_03_Chapter_02.mp4", "PL_03_03_Chapter_03.mp4"})
        EXPECT_EQ(engine::test::FileText(out + "/first-run/data/03/" + name),
                  engine::test::FileText(root_ + unit3_ + name))
            << name;
}

}  // namespace
