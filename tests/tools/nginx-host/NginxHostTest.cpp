// The content served by a real nginx, configured by tools/nginx-host: the
// same replies as the content server's, and the app's start-up and a unit
// download against it. nginx runs as this test's own process, on 127.0.0.1
// and a free port, with its files in a temporary folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Script/DataManager.h"
#include "app/Script/Init_Main.h"
#include "engine/net/HttpClient.h"
#include "engine/ui/Button.h"
#include "tests/harness/ErrorText.h"
#include "tests/harness/FileText.h"
#include "tests/harness/TestEngine.h"
#include "tests/tools/nginx-host/NginxProcess.h"
#include "tools/content-server/ContentServer.h"
#include "tools/nginx-host/NginxHost.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine::test::NginxProcess;

// Tests the generated content folder as served by a real nginx child process. The fixture starts a
// fresh nginx for each test, with its own port and prefix folder, and stops it before deleting
// that folder. One test sends the same requests to nginx and to the content server and compares
// the replies; another drives the app from its start scene through a unit download and then reads
// nginx's access log. The last test checks the configuration text alone and starts no server.
const std::string kContent = POMLARO_BINARY_DIR "/content";

class NginxHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure or a skip in SetUp keeps the test body from running, but TearDown still
        // runs, so it has to cope with an nginx that never started and an empty prefix_.
        ASSERT_TRUE(fs::exists(kContent + "/service/41/list.json")) << "content-gen did not run";
        if (tools::FindNginx().empty())
            GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
        prefix_ = engine::test::MakeTempDir("pomlaro-nginx");
        tools::NginxHostOptions options;
        options.root = kContent;
        options.prefix = prefix_;
        // Start takes the options by value and picks the port itself, so the address is known only
        // from nginx_.BaseUrl() afterwards.
        ASSERT_TRUE(nginx_.Start(options)) << engine::test::FileText(prefix_ + "/error.log");
    }
    void TearDown() override {
        // Stop waits until nginx has exited, so nothing writes into the folder while it is being
        // removed.
        nginx_.Stop();
        std::error_code ignored;
        fs::remove_all(prefix_, ignored);
    }

    struct Reply {
        long status = 0;
        std::string body;
    };
    // Takes a full URL, so the same call can ask either server. Each call makes its own client and
    // waits at most 10 seconds.
    static Reply Get(const std::string& url) {
        std::unique_ptr<engine::HttpClient> client =
            engine::ValueOrThrow(engine::HttpClient::Create(engine::HttpSettings{}));
        auto request = client->Get(url);
        client->WaitUntilDone(*request, 10s);
        return {request->status(), request->text()};
    }

    std::string prefix_;
    NginxProcess nginx_;
};

TEST_F(NginxHostTest, AnswersAsTheContentServerDoes) {
    tools::ContentServerOptions o;
    o.root = kContent;
    tools::ContentServer server(o);
    server.Start();
    // The string is both the URL path and the path below the root, so the files lie in kContent +
    // "/content/units/07/".
    const std::string unit7 = "/content/units/07/";
    const char* paths[] = {
        "/service/version.aspx?appid=41",
        "/service/list.aspx?appid=41",
        "/content/units/07/AssetBundleInfo_7.txt",
        "/service/version.aspx?appid=999",
        "/service/list.aspx?appid=../41",
        "/service/list.aspx",
        "/content/units/07/missing.mp4",
        "/content/../service/41/list.json",
        "/elsewhere",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const Reply ours = Get(server.BaseUrl() + path);
        const Reply theirs = Get(nginx_.BaseUrl() + path);
        EXPECT_EQ(theirs.status, ours.status);
        // Only the bodies of 200 replies have to match; for other replies the status is enough.
        if (ours.status == 200) {
            // "${HOST}" became each server's own address.
            std::string expected = ours.body;
            // The search resumes one character past the start of the replacement. If the old
            // address ended in :5000 and the new one in :50001, searching from the same place
            // would find the old one again without end.
            for (size_t at = expected.find(server.BaseUrl()); at != std::string::npos;
                 at = expected.find(server.BaseUrl(), at + 1)) {
                expected.replace(at, server.BaseUrl().size(), nginx_.BaseUrl());
            }
            EXPECT_EQ(theirs.body, expected);
        }
    }
    const Reply video = Get(nginx_.BaseUrl() + unit7 + "PL_03_07_Chapter_01.mp4");
    EXPECT_EQ(video.status, 200);
    EXPECT_EQ(video.body, engine::test::FileText(kContent + unit7 + "PL_03_07_Chapter_01.mp4"));
}

TEST_F(NginxHostTest, TheAppStartsAndDownloadsAUnitFromIt) {
    const std::string data = engine::test::MakeTempDir("pomlaro-nginx-data");
    {
        // The inner block destroys the engine before the log is read and the data folder is
        // removed.
        engine::test::TestEngineOptions o;
        o.width = 480;
        o.height = 270;
        o.dataDir = data;
        o.reachability = engine::ReachabilityOverride::Online;
        o.serviceHost = nginx_.BaseUrl();
        engine::test::TestEngine app(o);
        auto scene = [&app] { return app.scenes().ActiveScene().name(); };
        ASSERT_TRUE(app.LoadScene("Start"));
        ASSERT_TRUE(app.StepUntil([&] { return scene() == "Intro"; }));
        app::DataManager* dm = app::DataManager::Instance();
        ASSERT_NE(dm, nullptr);
        EXPECT_TRUE(dm->VersionCheckPassed());
        // Fatal, because index 6 is read next. Indexes count from 0, so 6 is unit 7, whose folder
        // is "07".
        ASSERT_EQ(dm->BookListData.size(), 11u);
        EXPECT_EQ(dm->BookListData[6].at("Url"), nginx_.BaseUrl() + "/content");

        ASSERT_TRUE(app.LoadScene("Main"));
        app.Step(2);
        app::Init_Main* main = app::Init_Main::Instance();
        ASSERT_NE(main, nullptr);
        // Invokes the click handler directly, without simulating a pointer.
        main->UnitButtonList[6]->FindComponent<engine::Button>()->onClick.Invoke();
        ASSERT_TRUE(app.StepUntil([&] { return scene() == "Unit"; }));
        EXPECT_EQ(dm->DownLoadState[6], 1);
        const std::string folder = data + "/07";
        // The app saves the info file under another name: AssetBundleInfo_7.txt becomes
        // BundleInfo.txt.
        EXPECT_EQ(engine::test::FileText(folder + "/BundleInfo.txt"),
                  engine::test::FileText(kContent + "/content/units/07/AssetBundleInfo_7.txt"));
        for (int chapter = 1; chapter <= 3; ++chapter) {
            const std::string name = "PL_03_07_Chapter_0" + std::to_string(chapter) + ".mp4";
            EXPECT_EQ(engine::test::FileText(folder + "/" + name),
                      engine::test::FileText(kContent + "/content/units/07/" + name))
                << name;
        }
    }
    // nginx logged every request it answered.
    const std::string access = engine::test::FileText(prefix_ + "/access.log");
    // Shows that the list and the last chapter were requested from this nginx.
    EXPECT_NE(access.find("GET /service/list.aspx?appid=41"), std::string::npos) << access;
    EXPECT_NE(access.find("GET /content/units/07/PL_03_07_Chapter_03.mp4"), std::string::npos);
    std::error_code ignored;
    fs::remove_all(data, ignored);
}

TEST(NginxConfigTest, RefusesPathsItCannotWriteIntoTheConfiguration) {
    tools::NginxHostOptions o;
    o.root = "/srv/content";
    o.prefix = "/tmp/nginx";
    o.port = 8080;
    const std::string config = tools::NginxConfig(o);
    EXPECT_NE(config.find("listen 127.0.0.1:8080;"), std::string::npos);
    EXPECT_NE(config.find("root /srv/content;"), std::string::npos);
    EXPECT_NE(config.find("pid /tmp/nginx/nginx.pid;"), std::string::npos);
    // Space, semicolon, dollar sign and braces have a meaning of their own in nginx's
    // configuration syntax; the last case is a missing path.
    for (const char* bad : {"/srv/a b", "/srv/$x", "/srv/a;b", "/srv/{a}", ""}) {
        o.root = bad;
        EXPECT_THROW(tools::NginxConfig(o), std::invalid_argument) << bad;
    }
    // Restores a valid root, so that only the port can cause the next exception.
    o.root = "/srv/content";
    o.port = 0;
    EXPECT_THROW(tools::NginxConfig(o), std::invalid_argument);
}

}  // namespace
