// The data manager's start against the content server on loopback, on the
// virtual clock: folders, stored arrays, the version check, the unit list,
// every unusable reply, the back key and mute.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/AppSettings.h"
#include "app/Script/AudioList.h"
#include "app/Script/DataManager.h"
#include "engine/audio/AudioListener.h"
#include "engine/net/HttpClient.h"
#include "engine/net/PartialStore.h"
#include "engine/platform/Key.h"
#include "engine/platform/Screen.h"
#include "engine/platform/System.h"
#include "engine/render/FrameImage.h"
#include "engine/render/Renderer.h"
#include "engine/storage/PreferenceStore.h"
#include "tests/app/Script/ScreenTestSupport.h"
#include "tests/harness/ErrorText.h"
#include "tests/harness/MovableClock.h"
#include "tests/harness/TestEngine.h"
#include "tools/content-server/ContentServer.h"

namespace {

namespace fs = std::filesystem;
using engine::test::Must;
using engine::test::TestEngine;
using engine::test::TestEngineOptions;

// Intro loads are counted by this exact log line, so it must change along with the scene's name or
// build index.
const std::string kIntroLoaded = "Loaded scene \"Intro\" (build index 2)";
// The store address in use until a version reply brings an acceptable one. Tests compare MarketUrl
// with it to show that nothing was taken from a reply.
const std::string kStoreStart = "market://details?id=kr.pomlaro.level3";
// 24 is the app's own version, so this reply passes the check and lets the start go on to Intro.
const std::string kCurrent = R"({"Version": 24, "upDataURL": "https://store.example/app"})";
// The server puts its own address in place of ${HOST}. The "use" values mix a JSON boolean with
// texts on purpose, since both forms must be understood: these three units give the cells 1, 0 and
// 1.
const std::string kList =
    R"([{"Url": "${HOST}/content", "Path": "/unit01/", "use": true},
        {"Url": "${HOST}/content", "Path": "/unit02/", "use": "false"},
        {"Url": "${HOST}/content", "Path": "/unit03/", "use": "true"}])";
// The two service paths serve both to count requests and to aim fault rules at one service while
// the other answers normally.
const std::string kVersionPath = "/service/version.aspx";
const std::string kListPath = "/service/list.aspx";

void WriteFile(const fs::path& path, const std::string& text) {
    // An ofstream does not create folders: without this the open would fail silently and nothing
    // would be written.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Gives the form in which the preference store holds unit arrays, so {1, 0, 3} becomes "1_0_3" and
// can be compared with a stored text.
std::string Join(const std::vector<int32_t>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i)
        s += (i ? "_" : "") + std::to_string(v[i]);
    return s;
}

// Server, content folder and data folder last for the whole test, while the engine can be dropped
// and launched again over the same data, as a second run of the app. Replies and stored values are
// put in place before Launch, because loading the start scene sets the checks going.
class DataManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = engine::test::MakeTempDir("pomlaro-content");
        dataDir_ = engine::test::MakeTempDir("pomlaro-dm");
        tools::ContentServerOptions o;
        o.root = root_;
        server_ = std::make_unique<tools::ContentServer>(o);
        server_->Start();
        // The listener's volume is static and outlives an engine, so a test that ends muted would
        // otherwise leave the next one silent.
        engine::AudioListener::SetVolume(1.0f);
    }
    void TearDown() override {
        // The engine goes first, while the server it may still be talking to and the folders it
        // has open exist.
        engine_.reset();
        server_.reset();
        fs::remove_all(root_);
        fs::remove_all(dataDir_);
    }

    // Replaces both replies at once. An absent value leaves no file, which the server answers with
    // 404; removing the folder first keeps a reply of an earlier call from being served. The
    // folder carries the app id that the requests send as "appid=41".
    void Serve(const std::optional<std::string>& version, const std::optional<std::string>& list) {
        const fs::path dir = fs::path(root_) / "service" / "41";
        fs::remove_all(dir);
        if (version)
            WriteFile(dir / "version.json", *version);
        if (list)
            WriteFile(dir / "list.json", *list);
    }

    // Values in the preference store before the app starts.
    void Store(const std::string& key, const std::string& value) {
        // Opens the database file directly, without an engine, and closes it on return, so the
        // value is on disk when the app starts.
        auto store = Must(engine::PreferenceStore::Open(dataDir_ + "/prefs.sqlite"));
        Must(store->SetString(key, value));
    }
    std::optional<std::string> Stored(const std::string& key) {
        // Reads through a handle of its own, so it shows what reached the file and not what the
        // running app holds in memory. A missing key gives nullopt, which stays distinct from a
        // stored empty text.
        auto store = Must(engine::PreferenceStore::Open(dataDir_ + "/prefs.sqlite"));
        if (!Must(store->HasKey(key)))
            return std::nullopt;
        return Must(store->GetString(key));
    }

    // Opens the start scene as the permission screen would.
    // With a clock, the HTTP client's time limits run on it.
    void Launch(engine::ReachabilityOverride net = engine::ReachabilityOverride::Online,
                std::optional<std::string> host = std::nullopt,
                const engine::test::MovableClock* clock = nullptr) {
        TestEngineOptions o;
        o.assetsRoot = assets_.root();
        o.dataDir = dataDir_;
        o.reachability = net;
        // A host is passed in when the server has been stopped before the launch; otherwise the
        // running server's address is used.
        o.serviceHost = host ? *host : server_->BaseUrl();
        engine_ = std::make_unique<TestEngine>(o);
        // The client must be replaced before the scene loads, because the data manager sends its
        // first request as part of its start and that request would keep the real clock.
        if (clock) {
            engine_->ReplaceHttpClient(
                [clock](engine::HttpSettings& s) { s.limitClock = clock->Function(); });
        }
        ASSERT_TRUE(engine_->LoadScene("Start"));
        auto* object = engine_->scenes().Find("DataManager");
        ASSERT_NE(object, nullptr);
        dm_ = object->FindComponent<app::DataManager>();
        ASSERT_NE(dm_.Get(), nullptr);
    }

    size_t IntroLoads() const { return engine_->log().Count(kIntroLoaded); }
    // Every scene load the data manager starts begins with a memory
    // collection, so this counts its loads even where the scene manager
    // merges two asks for one scene into one load.
    int LoadRequests() { return engine_->engine().Require<engine::System>().CollectCount(); }
    bool WaitIntro() {
        // Looks at the engine's whole log, so an Intro load from before the call counts too.
        return engine_->StepUntil([&] { return IntroLoads() > 0; });
    }
    // Runs until both service requests were answered and the start has
    // had time to act on them.
    void FinishChecks() {
        // The list request is the later of the two, so once it has arrived the version check is
        // settled. The count must be exactly 1: a test that launches twice has to clear the
        // requests in between.
        ASSERT_TRUE(engine_->StepUntil([&] { return server_->RequestCount(kListPath) == 1; }));
        ASSERT_TRUE(engine_->StepUntil([&] {
            // Get may give null, and then the wait goes on instead of failing.
            auto* http = engine_->engine().Get<engine::HttpClient>();
            return http && !http->HasTransfersInFlight();
        }));
        // 120 frames are 2 s at 60 per second, enough for a surplus Intro load to show up in the
        // counts that tests check next.
        engine_->Step(120);
    }
    bool PopupShown() { return dm_->version_Popup && dm_->version_Popup->isActive(); }
    // An error line that holds `text`, and `why` after it.
    bool LoggedError(const std::string& text, const std::string& why = "") {
        // Text and reason must stand in one line, with the reason after the text: the second
        // search starts where the first match ends. With an empty reason that search succeeds at
        // once, even when the text ends the line.
        for (const auto& line : engine_->log().Lines()) {
            const size_t at = line.text.find(text);
            if (line.level == engine::LogLevel::Error && at != std::string::npos &&
                line.text.find(why, at + text.size()) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // An empty intro screen: what the data manager does is counted here, not
    // what the screen it opens does.
    app::test::AssetsWithScenes assets_{{{"Intro", R"({"objects": []})"}}};
    std::string root_;
    std::string dataDir_;
    std::unique_ptr<tools::ContentServer> server_;
    std::unique_ptr<TestEngine> engine_;
    engine::Ref<app::DataManager> dm_;
};

TEST_F(DataManagerTest, FirstRunOfflineMakesFoldersUsesDefaultsAndAsksNoService) {
    // The server is up with good replies, so an empty request list shows that the app did not ask,
    // and not that asking failed.
    Serve(kCurrent, kList);
    Launch(engine::ReachabilityOverride::Offline);
    ASSERT_TRUE(WaitIntro());
    // A second ask for Intro would come after the first load, so the counts are checked a second
    // later.
    engine_->Step(60);
    for (int n = 1; n <= 11; ++n) {
        const std::string name = (n < 10 ? "0" : "") + std::to_string(n);
        EXPECT_TRUE(fs::is_directory(fs::path(dataDir_) / name)) << name;
    }
    // With nothing stored, no unit is in use or downloaded and each unit has version 1. The
    // version's default differs from the other two arrays.
    EXPECT_EQ(dm_->UseUnit, std::vector<int32_t>(11, 0));
    EXPECT_EQ(dm_->DownLoadState, std::vector<int32_t>(11, 0));
    EXPECT_EQ(dm_->UnitVer, std::vector<int32_t>(11, 1));
    EXPECT_EQ(IntroLoads(), 1u);
    EXPECT_EQ(LoadRequests(), 1);
    EXPECT_TRUE(server_->Requests().empty());
    EXPECT_TRUE(dm_->BookListData.empty());
    EXPECT_EQ(dm_->MarketUrl(), kStoreStart);
    EXPECT_EQ(engine_->engine().Require<engine::Screen>().sleepTimeout(),
              engine::SleepTimeout::NeverSleep);
    // The object outlives the start scene.
    EXPECT_EQ(dm_->object().scene()->name(), "Kept");
}

TEST_F(DataManagerTest, LaterRunKeepsFoldersAndFilesAndRestoresTheArrays) {
    // The first run, online, saves "Use" from the list; a download then
    // saves the other two arrays and leaves its files in the unit folder.
    Serve(kCurrent, kList);
    Launch();
    ASSERT_TRUE(WaitIntro());
    FinishChecks();
    // The list covers three units and sets the first three cells; the other eight keep their
    // default of 0.
    ASSERT_EQ(Stored("Use"), "1_0_1_0_0_0_0_0_0_0_0");
    // Stands in for a finished download of unit 3, which has index 2 in the arrays: version 3, and
    // marked as on the device.
    dm_->UnitVer[2] = 3;
    dm_->DownLoadState[2] = 1;
    Must(dm_->PA.SaveArray("Version", dm_->UnitVer));
    Must(dm_->PA.SaveArray("DownLoadState", dm_->DownLoadState));
    // The reference is dropped before the engine that owns its object. Ending the engine also lets
    // the next launch open the same preference file as a new run would.
    dm_.Reset();
    engine_.reset();
    const std::vector<std::pair<fs::path, std::string>> files = {
        {fs::path(dataDir_) / "03" / "BundleInfo.txt", "[VerSion]\n3\n"},
        {fs::path(dataDir_) / "03" / "PL_03_03_Chapter_01.mp4", std::string(100, 'v')},
        {fs::path(dataDir_) / "11" / "kept.bin", "k"},
    };
    for (const auto& [path, text] : files)
        WriteFile(path, text);
    // Clears the first run's requests, so that the empty list checked below speaks for the second
    // run alone.
    server_->ClearRequests();

    Launch(engine::ReachabilityOverride::Offline);
    ASSERT_TRUE(WaitIntro());
    EXPECT_EQ(Join(dm_->UseUnit), "1_0_1_0_0_0_0_0_0_0_0");
    EXPECT_EQ(Join(dm_->UnitVer), "1_1_3_1_1_1_1_1_1_1_1");
    EXPECT_EQ(Join(dm_->DownLoadState), "0_0_1_0_0_0_0_0_0_0_0");
    EXPECT_TRUE(server_->Requests().empty());
    for (const auto& [path, text] : files) {
        std::ifstream in(path, std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(now, text) << path;
    }
    // The two files written above and nothing else: the start neither removes nor adds files in a
    // unit folder that already exists.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(dataDir_) / "03"), {}), 2);
    for (int n = 1; n <= 11; ++n) {
        const std::string name = (n < 10 ? "0" : "") + std::to_string(n);
        EXPECT_TRUE(fs::is_directory(fs::path(dataDir_) / name)) << name;
    }
}

TEST_F(DataManagerTest, PartialDownloadsOfUnitsOnTheDeviceGoAtStart) {
    // Marks unit 3 as on the device, which decides below which partial download goes.
    Store("DownLoadState", "0_0_1_0_0_0_0_0_0_0_0");
    const engine::PartialStore partials(dataDir_ + "/.partial");
    fs::create_directories(partials.dir());
    // Leaves what an interrupted download would: a validator record and 40 bytes of data under one
    // key. The key comes from target and URL together, so folders 03 and 04 get separate partials
    // although their URL is the same.
    auto keep = [&](const std::string& unitFolder) {
        const std::string target = dataDir_ + "/" + unitFolder + "/PL_03_03_Chapter_01.mp4";
        const std::string url = server_->BaseUrl() + "/content/unit/PL_03_03_Chapter_01.mp4";
        const engine::Result<void> written = partials.WriteValidator(target, url, {"\"v1\"", 100});
        EXPECT_TRUE(written) << written.error().Text();
        const std::string key = engine::PartialStore::KeyFor(target, url);
        WriteFile(partials.DataPath(key), std::string(40, 'v'));
        return key;
    };
    const std::string onTheDevice = keep("03");
    const std::string notYet = keep("04");

    Launch(engine::ReachabilityOverride::Offline);
    ASSERT_TRUE(WaitIntro());
    // Data and validator go together for unit 3, which has no more use for them. Unit 4 is not on
    // the device, so both of its files stay and its download can be resumed.
    EXPECT_FALSE(fs::exists(partials.DataPath(onTheDevice)));
    EXPECT_FALSE(fs::exists(partials.ValidatorPath(onTheDevice)));
    EXPECT_TRUE(fs::exists(partials.DataPath(notYet)));
    EXPECT_TRUE(fs::exists(partials.ValidatorPath(notYet)));
}

TEST_F(DataManagerTest, DamagedStoredArrayKeepsItsDefaultsAndTheStartGoesOn) {
    // Each array is judged by itself: "x_1" does not parse, "5" parses but has one value instead
    // of eleven, and the third is good. The first two fall back to their defaults, while the third
    // must still be taken.
    Store("Use", "x_1");
    Store("Version", "5");  // readable, but not one value per unit
    Store("DownLoadState", "1_1_1_1_1_1_1_1_1_1_1");
    Launch(engine::ReachabilityOverride::Offline);
    ASSERT_TRUE(WaitIntro());
    EXPECT_EQ(dm_->UseUnit, std::vector<int32_t>(11, 0));
    EXPECT_EQ(dm_->UnitVer, std::vector<int32_t>(11, 1));
    EXPECT_EQ(dm_->DownLoadState, std::vector<int32_t>(11, 1));
    size_t errors = 0;
    for (const auto& l : engine_->log().Lines()) {
        if (l.level == engine::LogLevel::Error &&
            l.text.find("cannot read the stored unit array") != std::string::npos) {
            ++errors;
        }
    }
    // One error for Use and one for Version. A third would mean that the good array was refused as
    // well.
    EXPECT_EQ(errors, 2u);
}

TEST_F(DataManagerTest, AHugeDamagedValueIsLoggedByItsStartOnly) {
    // About five million digits followed by a cell that is no number. The value must be refused
    // without being copied whole into the log.
    Store("Use", std::string(5'000'000, '1') + "_x");
    Launch(engine::ReachabilityOverride::Offline);
    ASSERT_TRUE(WaitIntro());
    EXPECT_EQ(dm_->UseUnit, std::vector<int32_t>(11, 0));
    bool found = false;
    for (const auto& l : engine_->log().Lines()) {
        // The bound applies to every line logged, so no other message may carry the long value
        // either.
        EXPECT_LT(l.text.size(), 1000u) << l.text.substr(0, 200);
        found = found || l.text.find("cannot read the stored unit array \"Use\"") == 0;
    }
    EXPECT_TRUE(found);
}

TEST_F(DataManagerTest, NewerVersionShowsThePopupAndStays) {
    Serve(R"({"Version": 25, "upDataURL": "https://store.example/new"})", kList);
    Launch();
    FinishChecks();
    EXPECT_TRUE(PopupShown());
    EXPECT_FALSE(dm_->VersionCheckPassed());
    EXPECT_EQ(dm_->MarketUrl(), "https://store.example/new");
    EXPECT_EQ(IntroLoads(), 0u);
    // Checked beside the loads, because a load that was asked for but not finished would not
    // appear in IntroLoads.
    EXPECT_EQ(LoadRequests(), 0);
    // A newer version holds back Intro but not the list: the unit list is fetched and read behind
    // the popup.
    EXPECT_EQ(dm_->BookListData.size(), 3u);
    EXPECT_TRUE(dm_->UnitListRead());
    // The version request is the first one sent, so its query is at the front.
    EXPECT_EQ(server_->Requests().front().query, "appid=41");
    EXPECT_TRUE(
        engine_->LogContains("the version service reports version 25, newer than this app's 24"));
}

TEST_F(DataManagerTest, CurrentVersionAsTextFillsTheListAndLoadsIntroOnceAfterBothChecks) {
    // The version comes as the text "24" and must count as the number 24, which is not newer than
    // the app.
    Serve(R"({"Version": "24", "upDataURL": "https://store.example/same"})", kList);
    Launch();
    // The start asks for Intro only once the list has been read.
    ASSERT_TRUE(engine_->StepUntil([&] { return LoadRequests() > 0; }));
    // Checked at the very step where the first ask for Intro appears. A full list at this moment
    // proves the order, which a check after the load could not.
    EXPECT_EQ(dm_->BookListData.size(), 3u);
    EXPECT_EQ(server_->RequestCount(kVersionPath), 1u);
    EXPECT_EQ(server_->RequestCount(kListPath), 1u);
    ASSERT_TRUE(WaitIntro());
    engine_->Step(120);
    EXPECT_EQ(LoadRequests(), 1);
    EXPECT_EQ(IntroLoads(), 1u);
    EXPECT_FALSE(PopupShown());
    EXPECT_TRUE(dm_->VersionCheckPassed());
    // The reply's store address is taken even when no update is needed.
    EXPECT_EQ(dm_->MarketUrl(), "https://store.example/same");
}

TEST_F(DataManagerTest, UnitListFillsRecordsAndSavesUseWithElevenCells) {
    // Differs from the list in each of the first three cells and has ones further on, so the
    // result shows both what the list overwrites and what it leaves.
    Store("Use", "0_1_0_1_1_0_0_0_0_0_1");
    Serve(kCurrent, kList);
    Launch();
    ASSERT_TRUE(WaitIntro());
    ASSERT_EQ(dm_->BookListData.size(), 3u);
    const std::string host = server_->BaseUrl();
    const char* use[] = {"true", "false", "true"};
    for (size_t i = 0; i < 3; ++i) {
        const app::BookRecord& r = dm_->BookListData[i];
        // BookNum is not in the reply: it is the entry's place in the list, counted from 1.
        EXPECT_EQ(r.at("BookNum"), std::to_string(i + 1));
        EXPECT_EQ(r.at("Url"), host + "/content");
        EXPECT_EQ(r.at("Path"), "/unit0" + std::to_string(i + 1) + "/");
        // Record values are kept as text, so the JSON boolean of the first unit reads as "true",
        // just like the text of the third.
        EXPECT_EQ(r.at("use"), use[i]);
    }
    // From 0_1_0_1_1 the list changes the first three cells to 1_0_1. Units 4, 5 and 11 keep their
    // ones because the list has no entries for them.
    EXPECT_EQ(Join(dm_->UseUnit), "1_0_1_1_1_0_0_0_0_0_1");
    EXPECT_EQ(Stored("Use"), "1_0_1_1_1_0_0_0_0_0_1");
}

TEST_F(DataManagerTest, UseFlagsAndMissingKeys) {
    Serve(kCurrent, R"([{"Url": "u", "Path": "p", "use": " true "}, {"use": "TRUE"},
                        {"use": true}, {"use": 1}, {"Url": null}])");
    Launch();
    ASSERT_TRUE(WaitIntro());
    ASSERT_EQ(dm_->BookListData.size(), 5u);
    // Spaces around "true" are ignored, but case is not: " true " and the boolean give 1, while
    // "TRUE", the number 1 and a missing value give 0.
    EXPECT_EQ(Join(dm_->UseUnit), "1_0_1_0_0_0_0_0_0_0_0");
    // A key that is absent and a key that is null end the same way: the record has the key, with
    // no value.
    EXPECT_EQ(dm_->BookListData[1].at("Url"), std::nullopt);
    EXPECT_EQ(dm_->BookListData[4].at("Url"), std::nullopt);
    EXPECT_EQ(dm_->BookListData[4].at("use"), std::nullopt);
    EXPECT_EQ(dm_->BookListData[3].at("use"), "1");
    // The record keeps the text as it was sent; the spaces are ignored just for the flag.
    EXPECT_EQ(dm_->BookListData[0].at("use"), " true ");
}

TEST_F(DataManagerTest, MoreUnitsThanCellsKeepsEveryRecordAndElevenCells) {
    std::string list = "[";
    // Twelve entries for eleven cells. The twelfth must become a record without writing past the
    // end of the array or adding a cell to the stored text.
    for (int i = 0; i < 12; ++i)
        list += std::string(i ? "," : "") + R"({"use": true})";
    Serve(kCurrent, list + "]");
    Launch();
    ASSERT_TRUE(WaitIntro());
    EXPECT_EQ(dm_->BookListData.size(), 12u);
    EXPECT_EQ(dm_->UseUnit, std::vector<int32_t>(11, 1));
    EXPECT_EQ(Stored("Use"), "1_1_1_1_1_1_1_1_1_1_1");
}

// A version reply that cannot be used: Intro loads, the store page stays,
// no popup, and the unit list is still asked for.
struct VersionFailure {
    const char* name;
    std::optional<std::string> body;  // nothing: no version file (404)
    // The rule is given without a path. The test that uses it fills in its service, so one type
    // serves the version and the list cases.
    std::optional<tools::FaultRule> rule;
    const char* why;  // what the error line gives as the reason
};

// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// show the struct as raw bytes.
void PrintTo(const VersionFailure& c, std::ostream* os) {
    *os << c.name;
}

class DataManagerVersionFailureTest : public DataManagerTest,
                                      public ::testing::WithParamInterface<VersionFailure> {};

TEST_P(DataManagerVersionFailureTest, LoadsIntroAndStillChecksTheList) {
    const VersionFailure& c = GetParam();
    Serve(c.body, kList);
    if (c.rule) {
        // Parameters are const, so the rule is copied before the path is set.
        tools::FaultRule rule = *c.rule;
        rule.path = kVersionPath;
        server_->SetRule(rule);
    }
    Launch();
    ASSERT_TRUE(WaitIntro());
    FinishChecks();
    EXPECT_EQ(dm_->MarketUrl(), kStoreStart);
    EXPECT_FALSE(PopupShown());
    EXPECT_FALSE(dm_->VersionCheckPassed());
    EXPECT_EQ(server_->RequestCount(kListPath), 1u);
    // The list still arrives; the start itself does not ask for Intro again.
    EXPECT_EQ(dm_->BookListData.size(), 3u);
    // A failed version check asks for Intro by itself. The start would ask after the list only if
    // the version had passed, so there is one ask here and two when just the list fails.
    EXPECT_EQ(LoadRequests(), 1);
    EXPECT_EQ(IntroLoads(), 1u);
    EXPECT_TRUE(LoggedError("the version service failed: ", c.why)) << c.why;
}

// Used with a body that would be accepted, so the status alone has to make the reply unusable.
tools::FaultRule Status(int s) {
    tools::FaultRule r;
    r.status = s;
    return r;
}
// Ends the connection after k bytes, so the client gets the beginning of a good reply and must not
// use it.
tools::FaultRule Drop(size_t k) {
    tools::FaultRule r;
    r.dropAfterBytes = k;
    return r;
}

// Which replies are unusable is the parser's to say (ServiceReplyTest); these
// few run the whole start against the server: a body that is no reply, an
// HTTP error and a broken transfer.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataManagerVersionFailureTest,
    ::testing::Values(VersionFailure{"NotJson", R"({"Version": 25,)", {}, "the reply is not JSON"},
                      VersionFailure{"Status500", kCurrent, Status(500), "HTTP 500"},
                      VersionFailure{"DroppedConnection", kCurrent, Drop(5), "failed: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataManagerTest, RefusedConnectionLoadsIntroAndKeepsTheStorePage) {
    Serve(kCurrent, kList);
    // The address is kept from before the stop, so the app gets a real address with nothing behind
    // it.
    const std::string host = server_->BaseUrl();
    server_->Stop();  // nothing listens there now
    Launch(engine::ReachabilityOverride::Online, host);
    ASSERT_TRUE(WaitIntro());
    // No request reaches a server here, so FinishChecks would wait in vain for its count. The
    // client having nothing in flight marks the end instead.
    ASSERT_TRUE(engine_->StepUntil(
        [&] { return !engine_->engine().Require<engine::HttpClient>().HasTransfersInFlight(); }));
    engine_->Step(120);
    EXPECT_EQ(dm_->MarketUrl(), kStoreStart);
    EXPECT_TRUE(dm_->BookListData.empty());
    EXPECT_FALSE(PopupShown());
    EXPECT_FALSE(Stored("Use").has_value());
    // Each failure is logged with its reason.
    EXPECT_TRUE(LoggedError("the version service failed: "));
    EXPECT_TRUE(LoggedError("the unit-list service failed: "));
    EXPECT_TRUE(LoggedError("Couldn't connect to server"));
    // The unit-list check ran after the failed version check: its own
    // failure asked for Intro a second time.
    EXPECT_EQ(LoadRequests(), 2);
}

TEST_F(DataManagerTest, ServiceThatNeverAnswersOrTricklesEndsInIntroAtTheTimeLimit) {
    // The two faults need the same limit for different reasons. A hang sends nothing, but a
    // trickle keeps data coming, so a limit on silence would not end it: the limit must cover the
    // whole request.
    tools::FaultRule hang;
    hang.delay = std::chrono::hours(1);
    tools::FaultRule trickle;
    trickle.bytesPerSecond = 1;  // the reply would take a minute
    for (const tools::FaultRule& fault : {hang, trickle}) {
        SCOPED_TRACE(fault.bytesPerSecond > 0 ? "trickle" : "hang");
        // Each pass starts as a first run with an empty data folder. The engine goes before its
        // folder is removed.
        engine_.reset();
        fs::remove_all(dataDir_);
        fs::create_directories(dataDir_);
        Serve(kCurrent, kList);
        for (const std::string& path : {kVersionPath, kListPath}) {
            tools::FaultRule rule = fault;
            rule.path = path;
            server_->SetRule(rule);
        }
        // The limit runs out when the test moves the clock past it, so a
        // slow machine cannot end a request before it reached the server.
        engine::test::MovableClock clock;
        Launch(engine::ReachabilityOverride::Online, std::nullopt, &clock);
        const auto limit = std::chrono::milliseconds(
            engine_->engine().Require<app::AppSettings>().serviceTotalTimeoutMs);
        // The clock may move once the server has the request; moved earlier, it could end the
        // request before it was sent.
        ASSERT_TRUE(engine_->StepUntil([&] { return server_->RequestCount(kVersionPath) == 1; }));
        engine_->Step(30);
        EXPECT_EQ(LoadRequests(), 0) << "not before the version request ran into its limit";
        // Ends the version request alone. The list request starts afterwards and has the full
        // limit for itself, which is why the clock is moved a second time below.
        clock.Advance(limit);
        ASSERT_TRUE(WaitIntro());
        ASSERT_TRUE(engine_->StepUntil([&] { return server_->RequestCount(kListPath) == 1; }));
        engine_->Step(30);
        EXPECT_EQ(LoadRequests(), 1);
        clock.Advance(limit);
        ASSERT_TRUE(engine_->StepUntil([&] {
            return !engine_->engine().Require<engine::HttpClient>().HasTransfersInFlight();
        }));
        engine_->Step(10);
        EXPECT_EQ(server_->RequestCount(kListPath), 1u);
        EXPECT_TRUE(dm_->BookListData.empty());
        EXPECT_EQ(dm_->MarketUrl(), kStoreStart);
        EXPECT_FALSE(PopupShown());
        EXPECT_EQ(LoadRequests(), 2);  // both checks timed out
        EXPECT_TRUE(engine_->LogContains("longer than its time limit of " +
                                         std::to_string(limit.count()) + " ms"));
        // Both waits above look for a count of exactly 1, so the second pass must start from zero.
        server_->ClearRequests();
    }
}

// The checks can take up to their time limits: meanwhile the start screen
// says that the app is working, where it was black.
TEST_F(DataManagerTest, TheStartScreenShowsThatTheAppIsWaitingForTheServices) {
    Serve(kCurrent, kList);
    tools::FaultRule hang;
    hang.path = kVersionPath;
    // Holds the version reply back for the whole test, so the start stays in its waiting state
    // while the frame is captured.
    hang.delay = std::chrono::hours(1);
    server_->SetRule(hang);
    Launch(engine::ReachabilityOverride::Online);
    ASSERT_TRUE(engine_->StepUntil([&] { return server_->RequestCount(kVersionPath) == 1; }));
    engine_->Step(5);
    ASSERT_EQ(IntroLoads(), 0u);
    engine::SceneObject* waiting = engine_->scenes().Find("Canvas/Waiting");
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->isShown());
    const engine::FrameImage frame =
        engine_->engine().Require<engine::Renderer>().CaptureFrame().value();
    // A single pixel near the corner is enough, because the waiting screen has to cover the
    // corners too.
    const engine::Pixel corner = frame.At(5, 5);
    EXPECT_FALSE(corner.r == 0 && corner.g == 0 && corner.b == 0) << "a black screen";
    engine_.reset();  // before the server, which holds the request
}

TEST_F(DataManagerTest, RepliesOverTheSizeLimitAreUnusable) {
    // Well-formed replies, each a little over the 1 MiB limit.
    const std::string pad(1 << 20, ' ');
    const std::string bigVersion =
        R"({"Version": 24, "upDataURL": "https://store.example/app", "pad": ")" + pad + "\"}";
    const std::string bigList = kList + pad;
    Serve(bigVersion, bigList);
    Launch();
    ASSERT_TRUE(WaitIntro());
    FinishChecks();
    EXPECT_FALSE(dm_->VersionCheckPassed());
    EXPECT_EQ(dm_->MarketUrl(), kStoreStart);
    EXPECT_TRUE(dm_->BookListData.empty());
    EXPECT_FALSE(Stored("Use").has_value());
    // Both checks fail here, and each failure asks for Intro.
    EXPECT_EQ(LoadRequests(), 2);
    // The app id follows directly on AppInfoUrl, which ends in "appid=". The full message is
    // compared so that the log names both the request and the limit.
    EXPECT_EQ(engine_->log().Count("the version service failed: GET " + dm_->AppInfoUrl() +
                                   "41 failed: the reply is larger than the limit of 1048576 "
                                   "bytes for a reply read into memory"),
              1u);
    EXPECT_TRUE(engine_->LogContains("the unit-list service failed: GET "));

    // Just within the limit, the same replies are used.
    engine_.reset();
    // Otherwise the list's count would still be 1 from the first run, and FinishChecks would go on
    // before the new request was sent.
    server_->ClearRequests();
    // The JSON around the padding takes 68 bytes, so cutting the padding by 100 gives a reply of
    // 1,048,544 bytes, 32 below the limit.
    Serve(R"({"Version": 24, "upDataURL": "https://store.example/app", "pad": ")" +
              pad.substr(0, (1 << 20) - 100) + "\"}",
          kList);
    Launch();
    FinishChecks();
    EXPECT_TRUE(dm_->VersionCheckPassed());
    EXPECT_EQ(dm_->BookListData.size(), 3u);
}

// A list reply that cannot be used: Intro loads, nothing is saved.
class DataManagerListFailureTest : public DataManagerTest,
                                   public ::testing::WithParamInterface<VersionFailure> {};

TEST_P(DataManagerListFailureTest, LoadsIntroAndSavesNothing) {
    const VersionFailure& c = GetParam();
    Serve(kCurrent, c.body);
    if (c.rule) {
        tools::FaultRule rule = *c.rule;
        // The fault is aimed at the list alone, so the version check passes and the start has its
        // own reason to ask for Intro.
        rule.path = kListPath;
        server_->SetRule(rule);
    }
    Launch();
    ASSERT_TRUE(WaitIntro());
    FinishChecks();
    EXPECT_TRUE(dm_->BookListData.empty());
    EXPECT_EQ(dm_->UseUnit, std::vector<int32_t>(11, 0));
    EXPECT_FALSE(Stored("Use").has_value());
    EXPECT_TRUE(dm_->VersionCheckPassed());
    // The failure path and the start each ask for Intro.
    EXPECT_EQ(LoadRequests(), 2);
    // The two asks can be merged into one load, so the number of loads is not fixed.
    EXPECT_GE(IntroLoads(), 1u);
    EXPECT_FALSE(dm_->UnitListRead());
    EXPECT_TRUE(LoggedError("the unit-list service failed: ", c.why)) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataManagerListFailureTest,
    ::testing::Values(VersionFailure{"EmptyArray", "[]", {}, "the reply's array has no elements"},
                      VersionFailure{"NotFound", std::nullopt, {}, "HTTP 404 Not Found"},
                      VersionFailure{"DroppedConnection", kList, Drop(20), "failed: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataManagerTest, NewerVersionThenFailedListShowsThePopupThenLoadsIntro) {
    Serve(R"({"Version": 30, "upDataURL": "https://store.example/new"})", std::nullopt);
    Launch();
    // The popup is up before the list's failure asks for Intro.
    ASSERT_TRUE(engine_->StepUntil([&] { return LoadRequests() > 0; }));
    // The failed list opens Intro even though an update is due, so the popup has to be on the
    // screen by then.
    EXPECT_TRUE(PopupShown());
    EXPECT_EQ(server_->RequestCount(kListPath), 1u);
    ASSERT_TRUE(WaitIntro());
    // The popup outlives the change of scene, so the notice is still there over Intro.
    EXPECT_TRUE(PopupShown());
    EXPECT_EQ(dm_->MarketUrl(), "https://store.example/new");
    engine_->Step(120);
    // One ask, from the list's failure. The start does not add its own, because the version check
    // did not pass.
    EXPECT_EQ(LoadRequests(), 1);
    EXPECT_EQ(IntroLoads(), 1u);
}

TEST_F(DataManagerTest, UpdateAddressThatIsNoStorePageIsNotTaken) {
    Serve(R"({"Version": 25, "upDataURL": "file:///etc/passwd"})", kList);
    Launch();
    FinishChecks();
    // The new version still counts: refusing the address does not suppress the popup, which then
    // leads to the store page the app knows itself.
    EXPECT_TRUE(PopupShown());
    EXPECT_EQ(dm_->MarketUrl(), kStoreStart);
    EXPECT_TRUE(engine_->LogContains("is not a store page"));
}

TEST_F(DataManagerTest, BackKeyTogglesTheQuitPopupInALaterScene) {
    Launch(engine::ReachabilityOverride::Offline);
    ASSERT_TRUE(WaitIntro());
    engine_->Step(5);
    ASSERT_EQ(engine_->scenes().ActiveScene().name(), "Intro");
    ASSERT_TRUE(dm_->BackPopup);
    EXPECT_FALSE(dm_->BackPopup->isActive());
    engine_->PressKey(engine::Key::Escape);
    engine_->Step();
    EXPECT_TRUE(dm_->BackPopup->isActive());
    EXPECT_TRUE(dm_->BackPopupShown());
    // One press toggles once. If the key were taken again in later frames, the popup would flicker
    // or close here.
    engine_->Step(3);
    EXPECT_TRUE(dm_->BackPopup->isActive());
    engine_->PressKey(engine::Key::Escape);
    engine_->Step();
    EXPECT_FALSE(dm_->BackPopup->isActive());
    EXPECT_FALSE(dm_->BackPopupShown());
}

TEST_F(DataManagerTest, MuteSetsTheListenerVolumeFromTheNextFrame) {
    Launch(engine::ReachabilityOverride::Offline);
    ASSERT_TRUE(WaitIntro());
    engine_->Step();
    EXPECT_EQ(engine::AudioListener::Volume(), 1.0f);
    dm_->isMute = true;
    // The flag is read once per frame, so the change needs a step to reach the listener.
    engine_->Step();
    EXPECT_EQ(engine::AudioListener::Volume(), 0.0f);
    engine_->scenes().LoadScene("Main");
    ASSERT_TRUE(
        engine_->StepUntil([&] { return engine_->scenes().ActiveScene().name() == "Main"; }));
    // Loading another scene must not bring the sound back while the flag is set.
    EXPECT_EQ(engine::AudioListener::Volume(), 0.0f);
    dm_->isMute = false;
    engine_->Step();
    EXPECT_EQ(engine::AudioListener::Volume(), 1.0f);
}

// Sets the flag from a routine when its timer is due, without any input or scene change that would
// wake the loop. The pointer must stay valid during the wait, which holds because the routine runs
// on the data manager itself.
engine::Routine MuteAfter(app::DataManager* dm, double seconds) {
    co_await engine::WaitSeconds{seconds};
    dm->isMute = true;
}

// The loop that sleeps while nothing is due still runs the data manager's
// per-frame steps where they must: the back key in the frame it arrives,
// and a mute flag set by a routine (after this frame's steps) in the frame
// after, before the loop sleeps again.
TEST_F(DataManagerTest, TheBackKeyAndTheMuteFlagHoldOnTheSleepingLoop) {
    Launch(engine::ReachabilityOverride::Offline);
    ASSERT_TRUE(WaitIntro());
    engine_->Step(5);
    engine::Engine& e = engine_->engine();
    // Runs turns until the count of sleeps goes up, at most ten, and returns false if something
    // keeps the loop busy.
    const auto turnUntilAsleep = [&] {
        const uint64_t sleeps = e.IdleSleeps();
        for (int i = 0; i < 10 && e.IdleSleeps() == sleeps; ++i)
            e.RunTurn(0);
        return e.IdleSleeps() > sleeps;
    };
    ASSERT_TRUE(turnUntilAsleep()) << "the idle intro keeps the loop awake";

    // The loop has just slept with nothing due, so the key itself has to cause a frame, and the
    // popup must change in that very turn.
    engine_->PressKey(engine::Key::Escape);
    e.RunTurn(0);
    EXPECT_TRUE(dm_->BackPopup->isActive());
    ASSERT_TRUE(turnUntilAsleep());
    engine_->PressKey(engine::Key::Escape);
    e.RunTurn(0);
    EXPECT_FALSE(dm_->BackPopup->isActive());
    ASSERT_TRUE(turnUntilAsleep());

    dm_->StartRoutine(MuteAfter(dm_.Get(), 5.0));
    const uint64_t sleeps = e.IdleSleeps();
    // At 60 frames per second 5 s would be 300 turns. Ten are enough only if the loop sleeps
    // through to the timer.
    for (int i = 0; i < 10 && !dm_->isMute; ++i)
        e.RunTurn(0);
    ASSERT_TRUE(dm_->isMute);
    EXPECT_EQ(engine::AudioListener::Volume(), 1.0f) << "the frame's step ran before the routine";
    EXPECT_GT(e.IdleSleeps(), sleeps) << "the loop slept until the timer";
    // The turns above stopped in the frame that set the flag. Another frame has to run before the
    // next sleep, or the sound would go on until something else woke the loop.
    ASSERT_TRUE(turnUntilAsleep());
    EXPECT_EQ(engine::AudioListener::Volume(), 0.0f)
        << "the loop slept before the mute reached the volume";
}

TEST_F(DataManagerTest, OneObjectAnswersByNameAndAsTheSingleton) {
    Launch(engine::ReachabilityOverride::Offline);
    EXPECT_EQ(app::DataManager::Instance(), dm_.Get());
    // Both addresses end in "appid=", so the app id can be appended directly.
    EXPECT_EQ(dm_->AppInfoUrl(), server_->BaseUrl() + "/service/version.aspx?appid=");
    EXPECT_EQ(dm_->BundleInfoUrl(), server_->BaseUrl() + "/service/list.aspx?appid=");
    // State before any choice by the user: the first chapter, no unit chosen, sound on.
    EXPECT_EQ(dm_->Mediastate, app::DataManager::_media::Media_chapter_1);
    EXPECT_EQ(dm_->Unit_num, 0);
    EXPECT_FALSE(dm_->isMute);
    // The popups' click comes from the kept clip list.
    ASSERT_TRUE(dm_->AudioList);
    EXPECT_NE(dm_->AudioList->GetAudioClip("btn"), nullptr);
}

}  // namespace
