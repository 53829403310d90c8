// The main screen against the content service on loopback, serving the
// generated sample content, on the virtual clock.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/Script/DataManager.h"
#include "app/Script/Init_Main.h"
#include "app/Script/UnitDownload.h"
#include "app/Script/UnitRemoval.h"
#include "engine/core/Engine.h"
#include "engine/net/HttpClient.h"
#include "engine/render/Renderer.h"
#include "engine/storage/PreferenceStore.h"
#include "engine/storage/Storage.h"
#include "engine/ui/Button.h"
#include "engine/ui/ProgressBar.h"
#include "engine/ui/Text.h"
#include "tests/harness/FileText.h"
#include "tests/harness/Launcher.h"
#include "tests/harness/MovableClock.h"
#include "tests/harness/Must.h"
#include "tests/harness/TestEngine.h"
#include "tools/content-server/ContentServer.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using engine::SceneObject;
using engine::test::Must;
using engine::test::TestEngine;
using engine::test::TestEngineOptions;
using tools::FaultRule;

const std::string kContent = POMLARO_BINARY_DIR "/content";
const std::string kInfo7 = "/content/units/07/AssetBundleInfo_7.txt";

std::string Video(int unit, int chapter) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "PL_03_%02d_Chapter_%02d.mp4", unit, chapter);
    return buf;
}
std::string Remote7(int chapter) {
    return "/content/units/07/" + Video(7, chapter);
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

size_t FilesUnder(const std::string& dir) {
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        n += e.is_regular_file();
    return n;
}

// The controls as the scene builds them.
bool Pressable(SceneObject* button) {
    return button->FindComponent<engine::Button>()->pressable;
}
void Press(SceneObject* button) {
    button->FindComponent<engine::Button>()->onClick.Invoke();
}
void LongPress(SceneObject* button) {
    button->FindComponent<engine::Button>()->onLongPress.Invoke();
}
float Fill(SceneObject* bar) {
    return bar->FindComponent<engine::ProgressBar>()->fillAmount();
}

// Eleven cells joined by "_", with `cells` set and the rest `rest`.
std::string Cells(std::map<int, int> cells, int rest = 0) {
    std::string out;
    for (int unit = 1; unit <= 11; ++unit) {
        if (unit > 1)
            out += "_";
        out += std::to_string(cells.count(unit) ? cells[unit] : rest);
    }
    return out;
}

enum class Net { Online, Offline };

// Another connection holding the preference store's write lock: every write
// the app tries fails once its wait for the lock runs out.
class StoreWriteLock {
  public:
    explicit StoreWriteLock(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK ||
            sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot lock " << path << ": " << sqlite3_errmsg(db_);
        }
    }
    ~StoreWriteLock() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    StoreWriteLock(const StoreWriteLock&) = delete;
    StoreWriteLock& operator=(const StoreWriteLock&) = delete;

  private:
    sqlite3* db_ = nullptr;
};

class InitMainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kContent + "/service/41/list.json")) << "content-gen did not run";
        tools::ContentServerOptions options;
        options.root = kContent;
        server_ = std::make_unique<tools::ContentServer>(options);
        server_->Start();
        dataDir_ = engine::test::MakeTempDir("pomlaro-main");
    }
    void TearDown() override {
        app_.reset();
        server_.reset();
        std::error_code ignored;
        fs::remove_all(dataDir_, ignored);
    }

    // Runs the start scene (with `prefs` stored first) until it leaves for
    // "Intro", lets `tweak` change the data manager, then opens "Main".
    void Boot(Net net, std::map<std::string, std::string> prefs = {},
              std::function<void(DataManager&)> tweak = {}) {
        TestEngineOptions o;
        // Drawing is not what most cases look at: a small screen draws fast.
        o.width = fullSizeScreen_ ? 1920 : 480;
        o.height = fullSizeScreen_ ? 1080 : 270;
        o.dataDir = dataDir_;
        o.reachability = net == Net::Online ? engine::ReachabilityOverride::Online
                                            : engine::ReachabilityOverride::Offline;
        o.serviceHost = server_->BaseUrl();
        app_ = std::make_unique<TestEngine>(o);
        for (const auto& [k, v] : prefs)
            Must(engine::prefs().SetString(k, v));
        ASSERT_TRUE(app_->LoadScene("Start"));
        ASSERT_TRUE(app_->StepUntil([&] { return SceneName() == "Intro"; }));
        dm_ = DataManager::Instance();
        ASSERT_NE(dm_, nullptr);
        if (tweak)
            tweak(*dm_);
        ASSERT_TRUE(app_->LoadScene("Main"));
        app_->Step(2);
        screen_ = Init_Main::Instance();
        ASSERT_NE(screen_, nullptr);
        ASSERT_EQ(screen_->DM, dm_);
        ASSERT_EQ(screen_->UnitButtonList.size(), 11u);
    }

    // Transfers stall after a short time instead of the default half minute.
    void ShortStallLimit() {
        app_->ReplaceHttpClient([](engine::HttpSettings& s) {
            s.connectTimeoutMs = 300;
            s.stallTimeoutMs = 300;
        });
    }

    std::string SceneName() { return app_->scenes().ActiveScene().name(); }
    // An overlay's parts: "Message", "Stopped", the stop control "Stop" and
    // its labels "Stop/Stop" and "Stop/Close".
    SceneObject* Overlay(const char* part, bool refetch = false) {
        return (refetch ? screen_->Re_DownLoading_Img : screen_->DownLoading_Img)->Find(part);
    }
    // The overlay says the download stopped and offers to close.
    bool ShowsStopped(bool refetch = false) {
        return Shown(Overlay("Stopped", refetch)) && !Shown(Overlay("Message", refetch)) &&
               Shown(Overlay("Stop/Close", refetch)) && !Shown(Overlay("Stop/Stop", refetch));
    }
    std::string StoppedText() { return Overlay("Stopped")->FindComponent<engine::Text>()->text; }
    SceneObject* Button(int unit) { return screen_->UnitButtonList[unit - 1].Get(); }
    SceneObject* Part(int unit, const char* child) { return Button(unit)->Find(child); }
    bool Shown(SceneObject* o) { return o && o->isActive(); }
    std::string UnitDir(int unit) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02d", unit);
        return dataDir_ + "/" + buf;
    }
    bool Failed() { return app_->LogContains("다운로드에 실패하였습니다.네트워크 에러"); }
    bool LoggedError(const std::string& text) {
        for (const auto& line : app_->log().Lines()) {
            if (line.level == engine::LogLevel::Error && line.text.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    size_t FailureCount() {
        size_t n = 0;
        for (const auto& line : app_->log().Lines())
            n += line.text.find("다운로드에 실패하였습니다.네트워크 에러") != std::string::npos;
        return n;
    }
    size_t ErrorCount(const std::string& text) {
        size_t n = 0;
        for (const auto& line : app_->log().Lines()) {
            n += line.level == engine::LogLevel::Error && line.text.find(text) != std::string::npos;
        }
        return n;
    }
    // The kept bytes and records of partial downloads (not the notes of
    // files placed).
    size_t PartialFiles() {
        size_t n = 0;
        if (!fs::exists(dataDir_ + "/.partial"))
            return 0;
        for (const auto& e : fs::directory_iterator(dataDir_ + "/.partial")) {
            const std::string name = e.path().filename();
            n += !name.ends_with(".placed");
        }
        return n;
    }
    bool WaitFailed() {
        return app_->StepUntil([&] { return Failed(); });
    }
    bool WaitScene(const std::string& name) {
        return app_->StepUntil([&] { return SceneName() == name; });
    }
    // Long enough for any click to play out.
    void Settle() { app_->AdvanceTime(1.0); }
    size_t ContentRequests() {
        size_t n = 0;
        for (const auto& r : server_->Requests())
            n += r.path.rfind("/content/", 0) == 0;
        return n;
    }
    void PlaceUnit7(bool extraFile) {
        fs::create_directories(UnitDir(7));
        fs::copy_file(kContent + kInfo7, UnitDir(7) + "/BundleInfo.txt");
        for (int c = 1; c <= 3; ++c) {
            fs::copy_file(kContent + Remote7(c), UnitDir(7) + "/" + Video(7, c));
        }
        if (extraFile)
            std::ofstream(UnitDir(7) + "/extra.txt") << "left by someone";
    }

    // A unit's folder as its download leaves it.
    void PlaceUnit(int unit) {
        const std::string from =
            kContent + "/content/units/" + UnitDir(unit).substr(dataDir_.size() + 1);
        fs::create_directories(UnitDir(unit));
        fs::copy_file(from + "/AssetBundleInfo_" + std::to_string(unit) + ".txt",
                      UnitDir(unit) + "/BundleInfo.txt");
        for (int c = 1; c <= 3; ++c)
            fs::copy_file(from + "/" + Video(unit, c), UnitDir(unit) + "/" + Video(unit, c));
    }
    SceneObject* RemovePopupPart(const char* part) { return screen_->RemovePopup->Find(part); }

    std::unique_ptr<tools::ContentServer> server_;
    std::string dataDir_;
    std::unique_ptr<TestEngine> app_;
    DataManager* dm_ = nullptr;
    Init_Main* screen_ = nullptr;
    bool fullSizeScreen_ = false;
};

struct TileCase {
    int unit;
    bool picture, enabled, mark;
};

void ExpectTiles(InitMainTest& t, std::function<SceneObject*(int, const char*)> part,
                 std::function<SceneObject*(int)> button, const std::vector<TileCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE("unit " + std::to_string(c.unit));
        EXPECT_EQ(part(c.unit, "Unit_Image")->isActive(), c.picture);
        EXPECT_EQ(Pressable(button(c.unit)), c.enabled);
        EXPECT_EQ(part(c.unit, "existence")->isActive(), c.mark);
        EXPECT_FALSE(part(c.unit, "DownLoadBar")->isActive());
    }
}

TEST_F(InitMainTest, OnlineTilesFollowTheListsUseFlag) {
    // Unit 1 literal true, 2 "True", 3 "", 4 false, 5 "true", 6 " true ",
    // 7 true with UseUnit cleared, 8 to 11 true.
    const char* uses[] = {"true", "\"True\"", "\"\"", "false", "\"true\"", "\" true \"",
                          "true", "true",     "true", "true",  "true"};
    std::string list = "[";
    for (int i = 0; i < 11; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "/units/%02d/", i + 1);
        list += std::string(i ? "," : "") + "{\"Url\": \"${HOST}/content\", \"Path\": \"" + path +
                "\", \"use\": " + uses[i] + "}";
    }
    list += "]";
    FaultRule rule;
    rule.path = "/service/list.aspx";
    rule.body = list;
    server_->SetRule(rule);

    Boot(Net::Online, {{"DownLoadState", Cells({{1, 1}, {2, 1}, {6, 1}})}},
         [](DataManager& dm) { dm.UseUnit[6] = 0; });
    ExpectTiles(
        *this, [this](int u, const char* c) { return Part(u, c); },
        [this](int u) { return Button(u); },
        {
            {1, true, true, true},     // offered and on the device
            {2, false, false, false},  // "True" is not "true": untouched, mark and all
            {3, false, false, false},
            {4, false, false, false},
            {5, true, true, false},
            {6, false, false, false},  // UseUnit 1, but the record's text is " true "
            {7, true, false, false},   // offered, but UseUnit 0: the picture only
            {8, true, true, false},
            {11, true, true, false},
        });
}

TEST_F(InitMainTest, OfflineTilesFollowTheSavedArrays) {
    Boot(Net::Offline,
         {{"Use", Cells({{3, 1}, {4, 1}})}, {"DownLoadState", Cells({{4, 1}, {5, 1}})}});
    ExpectTiles(
        *this, [this](int u, const char* c) { return Part(u, c); },
        [this](int u) { return Button(u); },
        {
            {3, true, true, false},
            {4, true, true, true},
            {5, false, false, false},  // not flagged in "Use": as the scene has it
            {1, false, false, false},
        });
}

TEST_F(InitMainTest, OfflinePressOnAUnitNotOnTheDeviceShowsTheNoInternetPopupAfterTheClick) {
    Boot(Net::Offline, {{"Use", Cells({{3, 1}, {4, 1}})}});
    ASSERT_FALSE(Shown(screen_->Internet.Get()));
    // A tap on tile 3 (third of the first row) on the 480 x 270 screen.
    app_->Click(203, 97);
    app_->Step();
    EXPECT_EQ(dm_->Unit_num, 3);
    EXPECT_FALSE(Shown(screen_->Internet.Get())) << "the click plays first";
    ASSERT_TRUE(app_->StepUntil([&] { return Shown(screen_->Internet.Get()); }));
    EXPECT_EQ(SceneName(), "Main");
    EXPECT_EQ(ContentRequests(), 0u);

    // The popup keeps taps from the tiles beneath it.
    app_->Click(277, 97);
    Settle();
    EXPECT_EQ(dm_->Unit_num, 3);

    // Its button closes it, again after the click.
    app_->Click(240, 175);
    app_->Step();
    EXPECT_TRUE(Shown(screen_->Internet.Get()));
    ASSERT_TRUE(app_->StepUntil([&] { return !Shown(screen_->Internet.Get()); }));
}

TEST_F(InitMainTest, AStoredStateOtherThanZeroOrOneIsNotOnTheDeviceAndATapDownloadsIt) {
    // Only 0 and 1 are ever stored; another value is logged once at start,
    // and the unit is not on the device: online a tap downloads it, offline
    // it shows the no-internet popup.
    for (int state : {2, -1}) {
        for (Net net : {Net::Offline, Net::Online}) {
            SCOPED_TRACE(std::to_string(state) + (net == Net::Online ? " online" : " offline"));
            Boot(net, {{"Use", Cells({{3, 1}})}, {"DownLoadState", Cells({{3, state}})}});
            const std::string line = "unit 3 has the stored state " + std::to_string(state) +
                                     ", neither 0 nor 1: it is taken as not on the device";
            size_t logged = 0;
            for (const auto& l : app_->log().Lines())
                logged += l.level == engine::LogLevel::Error && l.text == line;
            EXPECT_EQ(logged, 1u);
            EXPECT_EQ(dm_->DownLoadState[2], 0);
            EXPECT_FALSE(Shown(Part(3, "existence")));
            const size_t before = ContentRequests();
            Press(Button(3));
            if (net == Net::Online) {
                ASSERT_TRUE(WaitScene("Unit"));
                EXPECT_EQ(dm_->DownLoadState[2], 1);
                EXPECT_EQ(Must(engine::prefs().GetString("DownLoadState")), Cells({{3, 1}}));
            } else {
                ASSERT_TRUE(app_->StepUntil([&] { return Shown(screen_->Internet.Get()); }));
                EXPECT_EQ(ContentRequests(), before);
            }
            app_.reset();
            std::error_code ignored;
            fs::remove_all(dataDir_, ignored);
        }
    }
}

TEST_F(InitMainTest, AUnitFolderThatIsNotAFolderIsMovedAsideAndATapDownloadsTheUnit) {
    fs::create_directories(dataDir_);
    std::ofstream(UnitDir(7)) << "a file where the folder belongs";
    Boot(Net::Online, {{"Use", Cells({{7, 1}})}, {"DownLoadState", Cells({{7, 1}})}});
    EXPECT_TRUE(fs::is_directory(UnitDir(7)));
    size_t logged = 0;
    std::string aside;
    for (const auto& l : app_->log().Lines()) {
        if (l.level == engine::LogLevel::Error &&
            l.text.find("is not a folder: it was moved to") != std::string::npos) {
            ++logged;
            EXPECT_NE(l.text.find("unit 7 is taken as not on the device"), std::string::npos);
        }
    }
    EXPECT_EQ(logged, 1u);
    EXPECT_EQ(dm_->DownLoadState[6], 0);
    bool kept = false;
    for (const auto& e : fs::directory_iterator(dataDir_)) {
        const std::string name = e.path().filename();
        if (name.rfind("07.not-a-folder-", 0) == 0)
            kept = engine::test::FileText(e.path()) == "a file where the folder belongs";
    }
    EXPECT_TRUE(kept);
    Press(Button(7));
    ASSERT_TRUE(WaitScene("Unit"));
    EXPECT_EQ(dm_->DownLoadState[6], 1);
    EXPECT_EQ(FilesUnder(UnitDir(7)), 4u);
}

TEST_F(InitMainTest, FullDownloadOfUnit7) {
    FaultRule info;
    info.path = kInfo7;
    info.body = "[VerSion]\nver = 5\n[Files]\n1 = " + Video(7, 1) + "\n2 = " + Video(7, 2) +
                "\n3 = " + Video(7, 3) + "\n";
    server_->SetRule(info);
    Boot(Net::Online);
    Press(Button(7));
    ASSERT_TRUE(WaitScene("Unit"));

    EXPECT_EQ(server_->RequestCount(kInfo7), 1u);
    EXPECT_THAT(Names(UnitDir(7)),
                ::testing::ElementsAre("BundleInfo.txt", Video(7, 1), Video(7, 2), Video(7, 3)));
    EXPECT_EQ(engine::test::FileText(UnitDir(7) + "/BundleInfo.txt"), *info.body);
    for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(engine::test::FileText(UnitDir(7) + "/" + Video(7, c)),
                  engine::test::FileText(kContent + Remote7(c)));
    }
    EXPECT_EQ(dm_->UnitVer[6], 5);
    EXPECT_EQ(dm_->DownLoadState[6], 1);
    EXPECT_EQ(Must(engine::prefs().GetString("Version")), Cells({{7, 5}}, 1));
    EXPECT_EQ(Must(engine::prefs().GetString("DownLoadState")), Cells({{7, 1}}));
    EXPECT_EQ(dm_->Scene_num, 1);
    EXPECT_EQ(dm_->Unit_num, 7);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(app_->LogContains("에셋번들 다운로드 성공 : " + std::to_string(i) + "번째"));
    }
}

TEST_F(InitMainTest, BarIsHalfFullHalfwayThroughTheSecondOfThreeFiles) {
    // The second file comes slowly and is held at its middle byte until
    // released.
    const size_t half = 200 * 1024;
    FaultRule held;
    held.path = Remote7(2);
    held.body = std::string(2 * half, 'v');
    held.bytesPerSecond = half;
    held.pauseAfterBytes = half;
    server_->SetRule(held);
    // Not the served chapter: its info file gives no digests.
    FaultRule info;
    info.path = kInfo7;
    const std::string served = engine::test::FileText(kContent + kInfo7);
    info.body = served.substr(0, served.find("[Sha256]"));
    server_->SetRule(info);
    Boot(Net::Online);
    Press(Button(7));
    SceneObject* bar = Part(7, "DownLoadBar");
    ASSERT_TRUE(app_->StepUntil([&] { return app_->LogContains("성공 : 1번째"); }));
    std::vector<float> during;
    auto record = [&] {
        during.push_back(Fill(bar));
        app_->StepUntil([] { return false; }, 1);  // one frame, letting the transfer move
    };
    while (Fill(bar) < 0.5f && during.size() < 100000u)
        record();
    EXPECT_EQ(Fill(bar), 0.5f);
    // Held there, it stays at exactly one half.
    for (int frame = 0; frame < 5; ++frame) {
        record();
        EXPECT_EQ(during.back(), 0.5f);
    }
    server_->Release(Remote7(2));
    while (!app_->LogContains("성공 : 2번째") && SceneName() == "Main" && during.size() < 100000u)
        record();
    ASSERT_GT(during.size(), 10u);
    EXPECT_TRUE(std::is_sorted(during.begin(), during.end()));
    EXPECT_GE(during.front(), 1.0f / 3 - 1e-6f);
    EXPECT_LE(during.back(), 2.0f / 3 + 1e-6f);
    ASSERT_TRUE(WaitScene("Unit"));
}

TEST_F(InitMainTest, TileShowsItsBarWhileItDownloads) {
    FaultRule slow;
    slow.path = Remote7(2);
    slow.bytesPerSecond = fs::file_size(kContent + Remote7(2)) / 2;
    server_->SetRule(slow);
    fullSizeScreen_ = true;
    Boot(Net::Online, {{"DownLoadState", Cells({{1, 1}})}});
    Press(Button(7));
    ASSERT_TRUE(app_->StepUntil([&] { return Fill(Part(7, "DownLoadBar")) > 0.45f; }));
    const engine::FrameImage frame =
        app_->engine().Require<engine::Renderer>().CaptureFrame().value();
    if (const char* dir = std::getenv("POMLARO_SHOTS_DIR")) {
        EXPECT_TRUE(frame.SavePng(std::string(dir) + "/main-screen-downloading.png"));
    }
    // Unit 7 is the first tile of the second row; its bar runs along the
    // tile's foot, filled from the left.
    const engine::Pixel filled = frame.At(272, 807);
    const engine::Pixel empty = frame.At(470, 807);
    EXPECT_EQ(filled, (engine::Pixel{0xFF, 0x8C, 0x1A, 0xFF}));
    EXPECT_EQ(empty, (engine::Pixel{0xFF, 0xFF, 0xFF, 0xFF}));
    // The tile's generated picture: rounded corners over the button's face,
    // tinted, lighter at the top than at the foot.
    EXPECT_EQ(frame.At(254, 599), (engine::Pixel{0xD5, 0xD9, 0xE0, 0xFF}));
    const engine::Pixel top = frame.At(370, 604);
    const engine::Pixel foot = frame.At(470, 780);
    EXPECT_GT(top.r, foot.r);
    EXPECT_GT(top.r, 0x80);
    // The download banner along the bottom of the screen.
    EXPECT_TRUE(Shown(screen_->DownLoading_Img.Get()));
    EXPECT_NE(frame.At(960, 1000), frame.At(960, 940 - 200));
}

TEST_F(InitMainTest, PressesDuringADownloadStartNoSecondOne) {
    FaultRule slow;
    slow.path = Remote7(1);
    slow.bytesPerSecond = fs::file_size(kContent + Remote7(1));
    server_->SetRule(slow);
    Boot(Net::Online);
    Press(Button(7));
    ASSERT_TRUE(app_->StepUntil([&] { return screen_->Downloading(); }));
    Press(Button(7));
    Press(Button(8));
    ASSERT_TRUE(WaitScene("Unit"));
    EXPECT_EQ(server_->RequestCount(kInfo7), 1u);
    EXPECT_EQ(server_->RequestCount("/content/units/08/AssetBundleInfo_8.txt"), 0u);
    EXPECT_EQ(dm_->Unit_num, 7);
}

TEST_F(InitMainTest, TwoPressesWithinOneClickDownloadOnlyTheFirstUnit) {
    Boot(Net::Online);
    // Both clicks play out in the same frame; the second one's work would
    // start a second download and move Unit_num to a unit that is not there.
    Press(Button(7));
    Press(Button(8));
    EXPECT_EQ(dm_->Unit_num, 8) << "each press sets the unit at once";
    ASSERT_TRUE(WaitScene("Unit"));
    EXPECT_EQ(dm_->Unit_num, 7);
    EXPECT_EQ(server_->RequestCount(kInfo7), 1u);
    EXPECT_EQ(server_->RequestCount("/content/units/08/AssetBundleInfo_8.txt"), 0u);
    EXPECT_EQ(dm_->DownLoadState[6], 1);
    EXPECT_EQ(dm_->DownLoadState[7], 0);
    EXPECT_TRUE(app_->LogContains("the press on unit 8 is ignored"));
}

struct FailCase {
    const char* name;
    std::function<void(FaultRule&)> fault;
    // What the failure line says after the file: an HTTP status is no network fault.
    const char* why;
    // What the overlay tells the person.
    download::FailureKind kind;
};

TEST_F(InitMainTest, LastFileFailingLeavesTheUnitNotOnTheDevice) {
    const FailCase cases[] = {
        {"a 404", [](FaultRule& r) { r.status = 404; },
         "the content host answered HTTP 404, not the file", download::FailureKind::NotOnHost},
        {"a 500", [](FaultRule& r) { r.status = 500; },
         "the content host answered HTTP 500, not the file", download::FailureKind::Other},
        {"a dropped connection", [](FaultRule& r) { r.dropAfterBytes = 100; },
         "the transfer failed on the network", download::FailureKind::NoConnection},
        {"a truncated body", [](FaultRule& r) { r.extraContentLength = 5000; },
         "the transfer failed on the network", download::FailureKind::NoConnection},
        {"a stalled transfer", [](FaultRule& r) { r.delay = std::chrono::seconds(30); },
         "the transfer failed on the network", download::FailureKind::NoConnection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dataDir_);
        fs::create_directories(dataDir_);
        server_->ClearRules();
        FaultRule rule;
        rule.path = Remote7(3);
        c.fault(rule);
        server_->SetRule(rule);
        Boot(Net::Online);
        const bool stalls = rule.delay.count() > 0;
        if (stalls)
            ShortStallLimit();
        SceneObject* bar = Part(7, "DownLoadBar");

        Press(Button(7));
        ASSERT_TRUE(WaitFailed());
        app_->Step(3);
        EXPECT_EQ(SceneName(), "Main");
        EXPECT_EQ(dm_->DownLoadState[6], 0);
        EXPECT_EQ(Must(engine::prefs().GetString("DownLoadState")), Cells({}));
        EXPECT_THAT(Names(UnitDir(7)),
                    ::testing::ElementsAre("BundleInfo.txt", Video(7, 1), Video(7, 2)));
        EXPECT_EQ(FilesUnder(engine::storage().paths().stagingDir), 0u)
            << "nothing of the transfer is left in the staging folder";
        EXPECT_TRUE(Shown(screen_->DownLoading_Img.Get()));
        EXPECT_TRUE(ShowsStopped());
        EXPECT_EQ(StoppedText(), download::FailureMessage(c.kind));
        EXPECT_FALSE(Shown(screen_->Re_DownLoading_Img.Get()));
        EXPECT_TRUE(Shown(bar));
        EXPECT_GE(Fill(bar), 2.0f / 3 - 1e-6f);
        EXPECT_FALSE(Shown(Part(7, "existence")));
        // The failure names the unit, the file and why, at error level.
        EXPECT_TRUE(
            LoggedError("다운로드 오류 : unit 7, file 3 of 3 \"" + Video(7, 3) + "\": " + c.why))
            << c.why;

        // The next press starts over, from the info file, with an empty bar
        // while the info file comes (held here; a held transfer would stall
        // under the short limit).
        server_->ClearRules();
        if (!stalls) {
            FaultRule holdInfo;
            holdInfo.path = kInfo7;
            holdInfo.pauseAfterBytes = 0;
            server_->SetRule(holdInfo);
        }
        Press(Button(7));
        if (!stalls) {
            ASSERT_TRUE(app_->StepUntil([&] { return server_->RequestCount(kInfo7) == 2; }));
            app_->Step(2);
            EXPECT_EQ(Fill(bar), 0.0f);
            EXPECT_TRUE(Shown(bar));
            server_->Release(kInfo7);
        }
        ASSERT_TRUE(WaitScene("Unit"));
        EXPECT_EQ(server_->RequestCount(kInfo7), 2u);
        EXPECT_EQ(server_->RequestCount(Remote7(1)), 2u);
        EXPECT_EQ(Names(UnitDir(7)).size(), 4u);
        app_.reset();
        server_->ClearRequests();
    }
}

TEST_F(InitMainTest, CutOffChapterGoesOnFromItsKeptBytesAfterARestart) {
    const size_t size = fs::file_size(kContent + Remote7(2));
    const size_t cut = size * 9 / 10;
    FaultRule drop;
    drop.path = Remote7(2);
    drop.dropAfterBytes = cut;
    drop.times = 1;
    server_->SetRule(drop);
    Boot(Net::Online);
    Press(Button(7));
    ASSERT_TRUE(WaitFailed());
    EXPECT_THAT(Names(UnitDir(7)), ::testing::ElementsAre("BundleInfo.txt", Video(7, 1)));

    // The app is closed and started again; the rest of the chapter is held
    // at its first byte to see where the bar starts.
    app_.reset();
    server_->ClearRequests();
    FaultRule hold;
    hold.path = Remote7(2);
    hold.pauseAfterBytes = 0;
    hold.times = 1;
    server_->SetRule(hold);
    Boot(Net::Online);
    Press(Button(7));
    SceneObject* bar = Part(7, "DownLoadBar");
    ASSERT_TRUE(app_->StepUntil([&] { return Fill(bar) > 1.0f / 3 + 0.01f; }));
    EXPECT_NEAR(Fill(bar), (1.0f + static_cast<float>(cut) / size) / 3, 1e-4f);
    server_->Release(Remote7(2));
    ASSERT_TRUE(WaitScene("Unit"));

    // The info file came again; the first chapter was kept once the host
    // confirmed it; of the second only the rest came, and the third whole.
    EXPECT_EQ(server_->RequestCount(kInfo7), 1u);
    EXPECT_EQ(server_->RequestCount(Remote7(1)), 1u);
    EXPECT_EQ(server_->BytesSent(Remote7(1)), 0u);
    EXPECT_EQ(server_->BytesSent(Remote7(2)), size - cut);
    EXPECT_EQ(server_->BytesSent(Remote7(3)), fs::file_size(kContent + Remote7(3)));
    for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(engine::test::FileText(UnitDir(7) + "/" + Video(7, c)),
                  engine::test::FileText(kContent + Remote7(c)));
    }
    EXPECT_EQ(dm_->DownLoadState[6], 1);
    EXPECT_EQ(PartialFiles(), 0u);
}

// A chapter answered with a part that is not the one asked, in every shape
// a broken server or cache sends, through the content service's rules
// file: each attempt fails and the unit stays not on the device; served
// right, the unit is recorded and the chapter is the served file.
TEST_F(InitMainTest, WrongPartsOfAChapterLeaveTheUnitNotRecordedUntilItIsServedRight) {
    const std::string path = Remote7(2);
    const size_t size = fs::file_size(kContent + path);
    const size_t half = size / 2;
    const std::string length = std::to_string(size);
    auto range = [](size_t first, size_t last, const std::string& of) {
        return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + of;
    };
    auto contentRange = [](const std::string& text) {
        return R"("headers": {"Content-Range": ")" + text + R"("})";
    };
    struct Shape {
        const char* name;
        // A resume: the attempt before is cut off halfway.
        bool resumes;
        std::string rule;
    };
    const Shape shapes[] = {
        {"ten bytes as a part, for the whole file", false,
         R"("status": 206, "body": "0123456789", )" + contentRange(range(0, 9, length))},
        {"the whole file as a part, for the whole file", false,
         R"("status": 206, )" + contentRange(range(0, size - 1, length))},
        {"a part that starts elsewhere", true, contentRange(range(half - 100, size - 1, length))},
        {"a part that ends short of the end", true, contentRange(range(half, size - 2, length))},
        {"a part of a longer file", true,
         contentRange(range(half, size, std::to_string(size + 1)))},
        {"a part of another version", true, R"("headers": {"ETag": "\"another\""})"},
        {"a body shorter than its range", true,
         R"("status": 206, "body": "0123456789", )" + contentRange(range(half, size - 1, length))},
        {"a body longer than its range", true, R"("extraContentLength": 100)"},
    };
    std::string rules = R"({"rules": [)";
    for (const auto& shape : shapes) {
        if (shape.resumes) {
            rules += R"({"path": ")" + path + R"(", "times": 1, "dropAfterBytes": )" +
                     std::to_string(half) + "},";
        }
        rules += R"({"path": ")" + path + R"(", "times": 1, )" + shape.rule + "},";
    }
    rules.back() = ']';
    rules += "}";
    const std::string rulesFile = dataDir_ + "-rules.json";
    std::ofstream(rulesFile) << rules;
    server_->LoadRules(rulesFile);
    fs::remove(rulesFile);

    Boot(Net::Online);
    size_t failures = 0;
    auto failOnce = [&] {
        Press(Button(7));
        ++failures;
        return app_->StepUntil([&] { return FailureCount() == failures; });
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        if (shape.resumes) {
            ASSERT_TRUE(failOnce());
            ASSERT_TRUE(LoggedError("the transfer failed on the network"));
        }
        const size_t lies = ErrorCount("the content host's reply was not the file it claimed");
        ASSERT_TRUE(failOnce());
        EXPECT_EQ(ErrorCount("the content host's reply was not the file it claimed"), lies + 1);
        EXPECT_EQ(dm_->DownLoadState[6], 0);
        EXPECT_EQ(Must(engine::prefs().GetString("DownLoadState")), Cells({}));
        EXPECT_FALSE(fs::exists(UnitDir(7) + "/" + Video(7, 2)));
        EXPECT_EQ(PartialFiles(), 0u) << "the lie's bytes are dropped";
    }

    Press(Button(7));
    ASSERT_TRUE(WaitScene("Unit"));
    EXPECT_EQ(dm_->DownLoadState[6], 1);
    EXPECT_EQ(Must(engine::prefs().GetString("DownLoadState")), Cells({{7, 1}}));
    for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(engine::test::FileText(UnitDir(7) + "/" + Video(7, c)),
                  engine::test::FileText(kContent + Remote7(c)));
    }
}

// A new attempt fetches only what is not on the device: a chapter placed by
// the failed attempt stays once the host confirms its version; one changed
// on the device since is fetched whole.
TEST_F(InitMainTest, ANewAttemptKeepsTheChaptersTheHostConfirms) {
    FaultRule missing;
    missing.path = Remote7(3);
    missing.status = 404;
    missing.times = 1;
    server_->SetRule(missing);
    Boot(Net::Online);
    Press(Button(7));
    ASSERT_TRUE(WaitFailed());
    ASSERT_THAT(Names(UnitDir(7)),
                ::testing::ElementsAre("BundleInfo.txt", Video(7, 1), Video(7, 2)));
    const auto placedAt = fs::last_write_time(UnitDir(7) + "/" + Video(7, 1));
    {
        std::string changed = engine::test::FileText(UnitDir(7) + "/" + Video(7, 2));
        changed[100] ^= 1;
        std::ofstream(UnitDir(7) + "/" + Video(7, 2), std::ios::binary) << changed;
    }

    server_->ClearRequests();
    FaultRule held;
    held.path = Remote7(3);
    held.pauseAfterBytes = 0;
    held.times = 1;
    server_->SetRule(held);
    Press(Button(7));
    SceneObject* bar = Part(7, "DownLoadBar");
    ASSERT_TRUE(app_->StepUntil([&] { return server_->RequestCount(Remote7(3)) == 1; }));
    app_->Step(3);
    EXPECT_FLOAT_EQ(Fill(bar), 2.0f / 3);
    server_->Release(Remote7(3));
    ASSERT_TRUE(WaitScene("Unit"));

    std::map<std::string, tools::ContentServer::Request> asked;
    for (const auto& r : server_->Requests())
        asked[r.path] = r;
    EXPECT_NE(asked[Remote7(1)].ifNoneMatch, "");
    EXPECT_EQ(asked[Remote7(1)].status, 304);
    EXPECT_EQ(server_->BytesSent(Remote7(1)), 0u);
    EXPECT_EQ(asked[Remote7(2)].ifNoneMatch, "") << "a chapter changed since is not asked about";
    EXPECT_EQ(asked[Remote7(2)].status, 200);
    EXPECT_EQ(server_->BytesSent(Remote7(2)), fs::file_size(kContent + Remote7(2)));
    EXPECT_EQ(fs::last_write_time(UnitDir(7) + "/" + Video(7, 1)), placedAt);
    for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(engine::test::FileText(UnitDir(7) + "/" + Video(7, c)),
                  engine::test::FileText(kContent + Remote7(c)));
    }
    EXPECT_EQ(dm_->DownLoadState[6], 1);
    EXPECT_TRUE(app_->LogContains("unchanged on the content host: kept"));
}

// The info file gives each chapter's SHA-256: a chapter that is not that
// file is never placed, whatever its host says of it.
TEST_F(InitMainTest, AChapterThatDiffersFromItsInfoFilesDigestIsNotPlaced) {
    ASSERT_NE(engine::test::FileText(kContent + kInfo7).find("[Sha256]"), std::string::npos);
    FaultRule other;
    other.path = Remote7(2);
    other.body = engine::test::FileText(kContent + Remote7(1));
    other.times = 1;
    server_->SetRule(other);
    Boot(Net::Online);
    Press(Button(7));
    ASSERT_TRUE(WaitFailed());
    EXPECT_TRUE(LoggedError("the content host's reply was not the file it claimed"));
    EXPECT_TRUE(LoggedError("SHA-256"));
    EXPECT_EQ(dm_->DownLoadState[6], 0);
    EXPECT_FALSE(fs::exists(UnitDir(7) + "/" + Video(7, 2)));

    Press(Button(7));
    ASSERT_TRUE(WaitScene("Unit"));
    EXPECT_EQ(dm_->DownLoadState[6], 1);
    EXPECT_EQ(engine::test::FileText(UnitDir(7) + "/" + Video(7, 2)),
              engine::test::FileText(kContent + Remote7(2)));
}

TEST_F(InitMainTest, BadInfoFilesEndTheDownloadBeforeAnyContentFile) {
    const std::pair<const char*, std::string> cases[] = {
        {"no Files section", "[VerSion]\nver=1\n"},
        {"an empty Files section", "[VerSion]\nver=3\n[Files]\n"},
        {"a name listed twice", "[VerSion]\nver=1\n[Files]\n1=" + Video(7, 1) +
                                    "\n2=" + Video(7, 2) + "\n3=" + Video(7, 1) + "\n"},
        {"no VerSion section", "[Files]\n1=" + Video(7, 1) + "\n"},
        {"the Files header with inner spaces",
         "[VerSion]\nver=1\n[ Files ]\n1=" + Video(7, 1) + "\n"},
        {"a version that is not a whole number", "[VerSion]\nver=1.5\n[Files]\n1=a.mp4\n"},
        {"an empty line among the records", "[VerSion]\nver=1\n\n[Files]\n1=a.mp4\n"},
        {"a repeated section", "[Files]\n1=a.mp4\n[VerSion]\nver=1\n[Files]\n2=b.mp4\n"},
        {"a name with a folder part", "[VerSion]\nver=1\n[Files]\n1=sub/a.mp4\n"},
        {"a name that climbs out", "[VerSion]\nver=1\n[Files]\n1=" + Video(7, 1) + "\n2=../x\n"},
        {"an absolute name", "[VerSion]\nver=1\n[Files]\n1=/tmp/x\n"},
        {"an empty name", "[VerSion]\nver=1\n[Files]\n1=\n"},
        {"the info file missing", ""},
        // Well-formed, but past the size limit that an info file is read within.
        {"an info file over its size limit",
         "[VerSion]\nver=1\n[Files]\n1=" + Video(7, 1) + "\n2=" + Video(7, 2) +
             "\n3=" + Video(7, 3) + "\n[Notes]\nnote=" + std::string(1 << 20, 'n') + "\n"},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(dataDir_);
        fs::create_directories(dataDir_);
        server_->ClearRules();
        server_->ClearRequests();
        FaultRule rule;
        rule.path = kInfo7;
        if (body.empty()) {
            rule.status = 404;
        } else {
            rule.body = body;
        }
        server_->SetRule(rule);
        Boot(Net::Online);
        Press(Button(7));
        ASSERT_TRUE(WaitFailed());
        app_->Step(3);
        EXPECT_EQ(SceneName(), "Main");
        EXPECT_EQ(server_->RequestCount(kInfo7), 1u);
        EXPECT_EQ(ContentRequests(), 1u) << "only the info file was fetched";
        EXPECT_EQ(dm_->DownLoadState[6], 0);
        EXPECT_FALSE(fs::exists(dataDir_ + "/x"));
        EXPECT_FALSE(fs::exists(UnitDir(7) + "/" + Video(7, 1)));
        EXPECT_EQ(Must(engine::prefs().GetString("DownLoadState")), Cells({}));
        EXPECT_FALSE(Shown(Part(7, "existence")));
        app_.reset();
    }
}

// The stored and the shown state of unit 7 agree: the store's cell, the
// cell in memory and the mark.
void ExpectUnit7Agrees(DataManager& dm, SceneObject* mark) {
    const std::string stored = Must(engine::prefs().GetString("DownLoadState", Cells({})));
    const int storedCell = stored[12] - '0';  // "0_0_0_0_0_0_X_..."
    EXPECT_EQ(dm.DownLoadState[6], storedCell) << stored;
    EXPECT_EQ(mark->isActive(), storedCell == 1);
}

TEST_F(InitMainTest, AStoreWriteThatFailsTakesTheFailurePath) {
    struct Case {
        const char* name;
        bool onTheDevice;  // recorded as on the device with an incomplete folder: a re-fetch
        bool atTheEnd;     // the store refuses only once every file is in place
    };
    for (const Case& c :
         {Case{"at the start", false, false}, Case{"at the start of a re-fetch", true, false},
          Case{"at the final writes", false, true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dataDir_);
        fs::create_directories(dataDir_);
        server_->ClearRequests();
        if (c.onTheDevice)
            PlaceUnit7(true);
        Boot(Net::Online, {{"DownLoadState", Cells({{7, c.onTheDevice ? 1 : 0}})}});
        std::unique_ptr<StoreWriteLock> lock;
        if (!c.atTheEnd)
            lock = std::make_unique<StoreWriteLock>(dataDir_ + "/prefs.sqlite");
        Press(Button(7));
        if (c.atTheEnd) {
            ASSERT_TRUE(app_->StepUntil([&] { return app_->LogContains("성공 : 3번째"); }));
            lock = std::make_unique<StoreWriteLock>(dataDir_ + "/prefs.sqlite");
        }
        ASSERT_TRUE(app_->StepUntil([&] { return LoggedError("could not be saved"); }));
        app_->Step(3);
        EXPECT_FALSE(screen_->Downloading());
        EXPECT_EQ(app_->engine().FailureCount(), 0u) << "nothing escaped the download";
        EXPECT_EQ(SceneName(), "Main");
        ExpectUnit7Agrees(*dm_, Part(7, "existence"));
        EXPECT_EQ(dm_->UnitVer[6], 1) << "the version was not stored";
        if (!c.atTheEnd) {
            EXPECT_EQ(ContentRequests(), 0u) << "nothing is fetched before the state is saved";
        }

        // With the store writable again, the next press gets the unit.
        lock.reset();
        Press(Button(7));
        ASSERT_TRUE(WaitScene("Unit"));
        EXPECT_EQ(dm_->DownLoadState[6], 1);
        EXPECT_EQ(Must(engine::prefs().GetString("DownLoadState")), Cells({{7, 1}}));
        app_.reset();
    }
}

TEST_F(InitMainTest, FileNamesReachTheHostPercentEncoded) {
    // Names that the name check lets through but that mean something in a URL.
    const std::vector<std::string> names = {"a b#1.mp4", "what?100%.mp4", "영상 3.mp4"};
    FaultRule info;
    info.path = kInfo7;
    info.body =
        "[VerSion]\nver=2\n[Files]\n1=" + names[0] + "\n2=" + names[1] + "\n3=" + names[2] + "\n";
    server_->SetRule(info);
    for (const auto& name : names) {
        FaultRule file;
        file.path = "/content/units/07/" + name;  // as the host reads the request
        file.body = "the file " + name;
        server_->SetRule(file);
    }
    Boot(Net::Online);
    Press(Button(7));
    ASSERT_TRUE(WaitScene("Unit"));
    for (const auto& name : names) {
        EXPECT_EQ(server_->RequestCount("/content/units/07/" + name), 1u) << name;
        EXPECT_EQ(engine::test::FileText(UnitDir(7) + "/" + name), "the file " + name);
    }
    EXPECT_EQ(dm_->DownLoadState[6], 1);
}

TEST_F(InitMainTest, FifthFileMakesTheUnitIncompleteAndOnlineFetchesItAgain) {
    PlaceUnit7(true);
    Boot(Net::Online, {{"DownLoadState", Cells({{7, 1}})}});
    EXPECT_TRUE(Shown(Part(7, "existence")));
    Press(Button(7));
    ASSERT_TRUE(app_->StepUntil([&] { return Shown(screen_->Re_DownLoading_Img.Get()); }));
    // One overlay at a time: the download overlay would be drawn over it.
    app_->Step(2);
    EXPECT_TRUE(Shown(screen_->Re_DownLoading_Img.Get()));
    EXPECT_FALSE(Shown(screen_->DownLoading_Img.Get()));
    EXPECT_TRUE(Shown(Overlay("Message", true)));
    EXPECT_TRUE(app_->LogContains("안돼"));
    // The fetch starts by recording the unit as not on the device.
    EXPECT_EQ(Must(engine::prefs().GetString("DownLoadState")), Cells({}));
    EXPECT_FALSE(Shown(Part(7, "existence")));
    ASSERT_TRUE(WaitScene("Unit"));
    EXPECT_EQ(server_->RequestCount(kInfo7), 1u);
    EXPECT_EQ(Names(UnitDir(7)).size(), 5u) << "the extra file stays";
    EXPECT_EQ(dm_->DownLoadState[6], 1);
}

TEST_F(InitMainTest, TheStopControlStopsADownloadAndThenClosesTheOverlay) {
    struct Case {
        const char* name;
        std::string held;               // the remote file held at its middle until the stop
        std::string where;              // what the stop's log line names
        std::vector<std::string> kept;  // the unit folder after the stop
    };
    const Case cases[] = {
        {"while the info file comes", kInfo7, "the info file \"AssetBundleInfo_7.txt\"", {}},
        {"during a chapter",
         Remote7(2),
         "file 2 of 3 \"" + Video(7, 2) + "\"",
         {"BundleInfo.txt", Video(7, 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dataDir_);
        fs::create_directories(dataDir_);
        server_->ClearRules();
        server_->ClearRequests();
        FaultRule held;
        held.path = c.held;
        held.pauseAfterBytes = fs::file_size(kContent + c.held) / 2;
        server_->SetRule(held);
        Boot(Net::Online);
        Press(Button(7));
        ASSERT_TRUE(app_->StepUntil([&] { return server_->RequestCount(c.held) == 1; }));
        EXPECT_TRUE(Shown(Overlay("Message")));
        EXPECT_TRUE(Shown(Overlay("Stop/Stop")));
        EXPECT_FALSE(Shown(Overlay("Stopped")));

        Press(Overlay("Stop"));
        app_->Step();
        EXPECT_TRUE(screen_->Downloading()) << "the click plays first";
        ASSERT_TRUE(app_->StepUntil([&] { return !screen_->Downloading(); }));
        // Stopped as a failure stops it: not on the device, what came stays.
        EXPECT_TRUE(ShowsStopped());
        EXPECT_EQ(dm_->DownLoadState[6], 0);
        EXPECT_EQ(Must(engine::prefs().GetString("DownLoadState")), Cells({}));
        EXPECT_FALSE(Shown(Part(7, "existence")));
        EXPECT_EQ(Names(UnitDir(7)), c.kept);
        EXPECT_EQ(SceneName(), "Main");
        EXPECT_TRUE(
            app_->LogContains("다운로드 오류 : unit 7, " + c.where + ": stopped by the user"));
        EXPECT_FALSE(Failed()) << "a stop is no network fault";
        EXPECT_EQ(StoppedText(), download::FailureMessage(download::FailureKind::Stopped));
        server_->Release(c.held);

        // Now the control closes the overlay, and the unit's bar is empty again.
        Press(Overlay("Stop"));
        ASSERT_TRUE(app_->StepUntil([&] { return !Shown(screen_->DownLoading_Img.Get()); }));
        EXPECT_FALSE(Shown(screen_->Re_DownLoading_Img.Get()));
        EXPECT_EQ(Fill(Part(7, "DownLoadBar")), 0.0f);
        EXPECT_FALSE(Shown(Part(7, "DownLoadBar")));

        // A tap on the unit tries again, from the start, with the overlay as it was.
        server_->ClearRules();
        Press(Button(7));
        ASSERT_TRUE(app_->StepUntil([&] { return Shown(screen_->DownLoading_Img.Get()); }));
        EXPECT_TRUE(Shown(Overlay("Message")));
        EXPECT_TRUE(Shown(Overlay("Stop/Stop")));
        EXPECT_FALSE(Shown(Overlay("Stopped")));
        ASSERT_TRUE(WaitScene("Unit"));
        EXPECT_EQ(dm_->DownLoadState[6], 1);
        app_.reset();
    }
}

TEST_F(InitMainTest, TheCloseControlLeavesADownloadThatATapStartedDuringItsClick) {
    FaultRule missing;
    missing.path = Remote7(1);
    missing.status = 404;
    server_->SetRule(missing);
    Boot(Net::Online);
    Press(Button(7));
    ASSERT_TRUE(WaitFailed());
    ASSERT_TRUE(ShowsStopped());

    // The unit comes now, held at the middle of its first chapter; the close
    // control is pressed while the tap's click still plays.
    FaultRule held;
    held.path = Remote7(1);
    held.pauseAfterBytes = fs::file_size(kContent + Remote7(1)) / 2;
    server_->SetRule(held);
    Press(Button(7));
    app_->Step();
    Press(Overlay("Stop"));
    Settle();
    EXPECT_TRUE(screen_->Downloading()) << "the close did not stop the new download";
    EXPECT_TRUE(Shown(screen_->DownLoading_Img.Get()));
    EXPECT_TRUE(Shown(Overlay("Message")));
    server_->Release(Remote7(1));
    ASSERT_TRUE(WaitScene("Unit"));
    EXPECT_EQ(dm_->DownLoadState[6], 1);
}

TEST_F(InitMainTest, AFailedReFetchShowsOnlyTheReDownloadOverlayAndItsControlClosesIt) {
    PlaceUnit7(true);
    FaultRule rule;
    rule.path = Remote7(2);
    rule.status = 500;
    server_->SetRule(rule);
    Boot(Net::Online, {{"DownLoadState", Cells({{7, 1}})}});
    Press(Button(7));
    ASSERT_TRUE(WaitFailed());
    app_->Step(2);
    EXPECT_TRUE(Shown(screen_->Re_DownLoading_Img.Get()));
    EXPECT_FALSE(Shown(screen_->DownLoading_Img.Get()));
    EXPECT_TRUE(ShowsStopped(true));
    EXPECT_TRUE(LoggedError("the content host answered HTTP 500"));
    Press(Overlay("Stop", true));
    ASSERT_TRUE(app_->StepUntil([&] { return !Shown(screen_->Re_DownLoading_Img.Get()); }));
    EXPECT_FALSE(Shown(screen_->DownLoading_Img.Get()));
}

TEST_F(InitMainTest, ADownloadHidesTheOverlayThatAFailureBeforeItLeft) {
    // Unit 7 is on the device with a fifth file, so a press fetches it
    // again behind the re-download overlay; unit 3 is not on the device.
    struct Case {
        const char* name;
        int failing, next;  // the unit whose download fails, the unit pressed after
    };
    for (const Case& c : {Case{"a re-fetch after a failed download", 3, 7},
                          Case{"a download after a failed re-fetch", 7, 3}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dataDir_);
        fs::create_directories(dataDir_);
        server_->ClearRules();
        PlaceUnit7(true);
        FaultRule missing;
        char path[64];
        std::snprintf(path, sizeof path, "/content/units/%02d/", c.failing);
        // The second chapter fails, so the failed unit's bar is part filled.
        missing.path = path + Video(c.failing, 2);
        missing.status = 404;
        server_->SetRule(missing);
        Boot(Net::Online, {{"DownLoadState", Cells({{7, 1}})}});
        const bool failedRefetch = c.failing == 7;
        Press(Button(c.failing));
        ASSERT_TRUE(WaitFailed());
        ASSERT_TRUE(ShowsStopped(failedRefetch));

        // The overlay of the failure is left open; the next download shows its own.
        Press(Button(c.next));
        ASSERT_TRUE(app_->StepUntil([&] { return Shown(Part(c.next, "DownLoadBar")); }));
        EXPECT_EQ(Shown(screen_->Re_DownLoading_Img.Get()), !failedRefetch);
        EXPECT_EQ(Shown(screen_->DownLoading_Img.Get()), failedRefetch);
        EXPECT_TRUE(Shown(Overlay("Message", !failedRefetch)));
        // The failed unit's bar is emptied as its overlay goes, as a close would.
        EXPECT_EQ(Fill(Part(c.failing, "DownLoadBar")), 0.0f);
        EXPECT_FALSE(Shown(Part(c.failing, "DownLoadBar")));
        ASSERT_TRUE(WaitScene("Unit"));
        app_.reset();
    }
}

TEST_F(InitMainTest, WithTheServiceDownTheScreenFollowsItsOfflineRules) {
    // The network is up but neither service answers: the list of this run
    // is not there, so the flags saved from the last list decide.
    for (const char* path : {"/service/version.aspx", "/service/list.aspx"}) {
        FaultRule down;
        down.path = path;
        down.status = 503;
        server_->SetRule(down);
    }
    PlaceUnit7(false);
    Boot(Net::Online, {{"Use", Cells({{3, 1}, {7, 1}})}, {"DownLoadState", Cells({{7, 1}})}});
    ASSERT_FALSE(dm_->UnitListRead());
    ExpectTiles(
        *this, [this](int u, const char* c) { return Part(u, c); },
        [this](int u) { return Button(u); },
        {
            {7, true, true, true},     // on the device: opens
            {3, true, true, false},    // offered, not on the device
            {5, false, false, false},  // not flagged: as the scene has it
        });
    // A unit that is not on the device shows the no-internet popup.
    Press(Button(3));
    ASSERT_TRUE(app_->StepUntil([&] { return Shown(screen_->Internet.Get()); }));
    EXPECT_EQ(ContentRequests(), 0u);
    Press(screen_->Internet->Find("OK"));
    ASSERT_TRUE(app_->StepUntil([&] { return !Shown(screen_->Internet.Get()); }));
    // The one on the device opens without a request.
    Press(Button(7));
    ASSERT_TRUE(WaitScene("Unit"));
    EXPECT_EQ(ContentRequests(), 0u);
}

TEST_F(InitMainTest, CompleteUnitOpensOfflineWithoutARequest) {
    PlaceUnit7(false);
    Boot(Net::Offline, {{"Use", Cells({{7, 1}})}, {"DownLoadState", Cells({{7, 1}})}});
    const int sceneNumBefore = dm_->Scene_num;
    Press(Button(7));
    ASSERT_TRUE(WaitScene("Unit"));
    EXPECT_EQ(server_->Requests().size(), 0u);
    EXPECT_EQ(dm_->Scene_num, sceneNumBefore);
}

TEST_F(InitMainTest, MissingUnitFolderDoesNothing) {
    Boot(Net::Online, {{"DownLoadState", Cells({{7, 1}})}});
    fs::remove_all(UnitDir(7));
    const size_t before = server_->Requests().size();
    Press(Button(7));
    Settle();
    EXPECT_EQ(SceneName(), "Main");
    EXPECT_EQ(server_->Requests().size(), before);
    EXPECT_FALSE(Shown(screen_->Internet.Get()));
    EXPECT_FALSE(Shown(screen_->Re_DownLoading_Img.Get()));
    EXPECT_FALSE(fs::exists(UnitDir(7)));
}

TEST_F(InitMainTest, DownLoadingEventShowsHidesAndShowsAgainAfterTheNextStart) {
    FaultRule rule;
    rule.path = Remote7(1);
    rule.status = 404;
    server_->SetRule(rule);
    Boot(Net::Online);
    SceneObject* overlay = screen_->DownLoading_Img.Get();
    SceneObject* frame = overlay->GetChild(0);
    SceneObject* inner = frame->GetChild(0);
    SceneObject* toggle = overlay->Find("Toggle");
    ASSERT_NE(toggle, nullptr);

    Press(Button(7));
    ASSERT_TRUE(WaitFailed());
    EXPECT_TRUE(Shown(overlay));
    EXPECT_FALSE(Shown(inner));
    for (bool expected : {true, false, true}) {
        Press(toggle);
        Settle();
        EXPECT_EQ(Shown(inner), expected);
    }
    // A new start hides the panel again and the next press shows it.
    Press(Button(7));
    ASSERT_TRUE(app_->StepUntil([&] { return !Shown(inner); }));
    Press(toggle);
    Settle();
    EXPECT_TRUE(Shown(inner));
}

TEST_F(InitMainTest, MuteButtonFlipsTheMuteFlagAndShowsItsMark) {
    Boot(Net::Offline);
    SceneObject* mute = app_->scenes().Find("Canvas/Mute");
    ASSERT_NE(mute, nullptr);
    SceneObject* mark = mute->GetChild(0);
    EXPECT_FALSE(Shown(mark));
    for (bool muted : {true, false}) {
        Press(mute);
        app_->Step();
        EXPECT_EQ(dm_->isMute, muted);
        EXPECT_EQ(Shown(mark), muted);
    }
}

TEST_F(InitMainTest, AUnitListRecordCannotCopyLocalFiles) {
    // The content of unit 7 lies on this machine too: a record that points
    // at it with file:// must not fetch it into the unit folder.
    std::string list = "[";
    for (int i = 0; i < 11; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "/units/%02d/", i + 1);
        const std::string url = i == 6 ? "file://" + kContent + "/content" : "${HOST}/content";
        list += std::string(i ? "," : "") + "{\"Url\": \"" + url + "\", \"Path\": \"" + path +
                "\", \"use\": true}";
    }
    list += "]";
    FaultRule rule;
    rule.path = "/service/list.aspx";
    rule.body = list;
    server_->SetRule(rule);
    Boot(Net::Online);
    Press(Button(7));
    ASSERT_TRUE(WaitFailed());
    EXPECT_TRUE(app_->LogContains("only http and https locations are allowed here, not \"file\""));
    EXPECT_EQ(SceneName(), "Main");
    EXPECT_EQ(FilesUnder(UnitDir(7)), 0u);
    EXPECT_EQ(dm_->DownLoadState[6], 0);
}

TEST_F(InitMainTest, AListValueCannotMakeALogLineOfItsOwn) {
    // Unit 7's "Path" carries a line break, a line that looks like the
    // app's own, a terminal escape and a NUL.
    const std::string forged = "에셋번들 다운로드 성공 : 3번째";
    std::string list = "[";
    for (int i = 0; i < 11; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "/units/%02d/", i + 1);
        std::string p = path;
        if (i == 6)
            p += "\\n2027-01-02T09:00:00.000+09:00 [info] " + forged + "\\u001b[2J\\u0000/";
        list += std::string(i ? "," : "") + "{\"Url\": \"${HOST}/content\", \"Path\": \"" + p +
                "\", \"use\": true}";
    }
    list += "]";
    FaultRule rule;
    rule.path = "/service/list.aspx";
    rule.body = list;
    server_->SetRule(rule);
    Boot(Net::Online);
    ASSERT_EQ(dm_->BookListData[6]["Path"].value_or("").find('\n'), 10u);
    Press(Button(7));
    ASSERT_TRUE(WaitFailed());
    size_t carrying = 0;
    for (const auto& line : app_->log().Lines()) {
        for (char c : line.text)
            ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20) << "a raw control in: " << line.text;
        if (line.text.find(forged) == std::string::npos)
            continue;
        ++carrying;
        EXPECT_NE(line.text.find("/units/07/\\n2027-01-02T09:00:00.000+09:00 [info] "),
                  std::string::npos)
            << line.text;
        EXPECT_NE(line.text.find("\\x1B[2J"), std::string::npos) << line.text;
    }
    EXPECT_GE(carrying, 1u) << "the value is logged where the download fails";
    EXPECT_EQ(dm_->DownLoadState[6], 0);
}

TEST_F(InitMainTest, AContentFileThatTricklesEndsAtTheLowSpeedLimit) {
    // One byte every 50 ms, far below the limit of 1 KiB a second.
    FaultRule trickle;
    trickle.path = Remote7(1);
    trickle.body = std::string(64 * 1024, 'v');
    trickle.bytesPerSecond = 20;
    server_->SetRule(trickle);
    Boot(Net::Online);
    // The limits run on a clock the test moves; the stall limit is set far
    // off, so that only the low-speed limit can end the transfer.
    engine::test::MovableClock clock;
    app_->ReplaceHttpClient([&clock](engine::HttpSettings& s) {
        s.limitClock = clock.Function();
        s.stallTimeoutMs = 3600 * 1000;
    });
    Press(Button(7));
    ASSERT_TRUE(app_->StepUntil([&] { return server_->RequestCount(Remote7(1)) == 1; }));
    app_->Step(30);
    EXPECT_FALSE(Failed());
    clock.Advance(std::chrono::seconds(61));
    ASSERT_TRUE(app_->StepUntil([&] { return Failed(); }, 600));
    EXPECT_TRUE(app_->LogContains("too slow"));
    EXPECT_EQ(SceneName(), "Main");
    EXPECT_EQ(dm_->DownLoadState[6], 0);
    EXPECT_FALSE(fs::exists(UnitDir(7) + "/" + Video(7, 1)));
}

TEST_F(InitMainTest, ADamagedStoreIsMovedAsideAndTheUnitsOnTheDeviceStillOpen) {
    PlaceUnit7(false);
    fs::create_directories(dataDir_);
    std::ofstream(dataDir_ + "/prefs.sqlite") << std::string(8192, '#');
    Boot(Net::Offline);
    EXPECT_TRUE(engine::prefs().recreated());
    EXPECT_TRUE(fs::exists(engine::prefs().movedAsidePath()));
    EXPECT_TRUE(app_->LogContains("cannot be read"));
    // Unit 7's folder is complete: it is on the device again, the store
    // says so for the next start, and its tile opens it without network.
    EXPECT_EQ(dm_->DownLoadState[6], 1);
    EXPECT_EQ(dm_->UseUnit[6], 1);
    EXPECT_EQ(dm_->UnitVer[6], 1);
    EXPECT_EQ(Must(engine::prefs().GetString("DownLoadState")), Cells({{7, 1}}));
    EXPECT_EQ(dm_->DownLoadState[2], 0);
    EXPECT_TRUE(Pressable(Button(7)));
    EXPECT_TRUE(Shown(Part(7, "existence")));
    Press(Button(7));
    ASSERT_TRUE(WaitScene("Unit"));
    EXPECT_EQ(ContentRequests(), 0u);
}

TEST_F(InitMainTest, AnEmptyMissingOrUnreadableStoreKeepsTheUnitsOnTheDevice) {
    // Each ends as a damaged store does: unit 7's folder is complete, so it
    // is on the device again and opens offline.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"empty", [](const std::string& p) { std::ofstream(p).flush(); }},
        {"missing", [](const std::string&) {}},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to itself", [](const std::string& p) { fs::create_symlink(p, p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceUnit7(false);
        c.make(dataDir_ + "/prefs.sqlite");
        Boot(Net::Offline);
        EXPECT_EQ(dm_->DownLoadState[6], 1);
        EXPECT_EQ(dm_->UseUnit[6], 1);
        EXPECT_EQ(Must(engine::prefs().GetString("DownLoadState")), Cells({{7, 1}}));
        EXPECT_TRUE(app_->LogContains("unit 7 is complete on the device"));
        EXPECT_TRUE(Pressable(Button(7)));
        Press(Button(7));
        ASSERT_TRUE(WaitScene("Unit"));
        EXPECT_EQ(ContentRequests(), 0u);
        app_.reset();
        std::error_code ignored;
        fs::remove_all(dataDir_, ignored);
    }
}

TEST_F(InitMainTest, AStoreRemovedWhileTheAppRunsIsNoticedAtTheNextSaveAndKeepsTheUnits) {
    PlaceUnit7(false);
    Boot(Net::Online, {{"Use", Cells({{3, 1}, {7, 1}})},
                       {"DownLoadState", Cells({{7, 1}})},
                       {"Version", Cells({{7, 4}}, 1)}});
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(dataDir_ + "/prefs.sqlite" + suffix);
    Press(Button(3));
    ASSERT_TRUE(WaitScene("Unit"));
    EXPECT_EQ(engine::prefs().remadeCount(), 1);
    EXPECT_TRUE(LoggedError("was removed while the app ran; a new store is made there"));
    app_.reset();
    // The next start reads both units as on the device from the new file.
    TestEngineOptions o;
    o.dataDir = dataDir_;
    o.reachability = engine::ReachabilityOverride::Offline;
    TestEngine again(o);
    EXPECT_EQ(Must(engine::prefs().GetString("DownLoadState")), Cells({{3, 1}, {7, 1}}));
    // Unit 7's version was only in the lost file.
    EXPECT_EQ(Must(engine::prefs().GetString("Version")), Cells({{7, 4}}, 1));
}

TEST_F(InitMainTest, EachInputIsTakenUpToItsLimitAndRefusedPastIt) {
    // Unit 7's info file with a section of padding that makes it `size`
    // bytes long.
    const auto info = [](size_t size) {
        std::string text = "[VerSion]\nver = 5\n[Files]\n1 = " + Video(7, 1) +
                           "\n2 = " + Video(7, 2) + "\n3 = " + Video(7, 3) + "\n[Pad]\np = ";
        text += std::string(size - text.size() - 1, 'x') + "\n";
        return text;
    };
    // "DownLoadState" with unit 7 on the device, padded with blanks, which a
    // stored cell may have, to `size` bytes.
    const auto cells = [](size_t size) {
        std::string text = Cells({{7, 1}});
        return text + std::string(size - text.size(), ' ');
    };
    const uint64_t infoLimit = 1 << 20;
    const size_t arrayLimit = DataManager::kStoredArrayLimitBytes;
    struct Case {
        const char* input;
        uint64_t size;
        bool taken;
    };
    const Case cases[] = {
        {"info file download", infoLimit, true},
        {"info file download", infoLimit + 1, false},
        {"info file in the unit folder, read at a recovery", infoLimit, true},
        {"info file in the unit folder, read at a recovery", infoLimit + 1, false},
        {"stored unit array", arrayLimit, true},
        {"stored unit array", arrayLimit + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + ", " + std::to_string(c.size) + " bytes");
        const std::string input = c.input;
        if (input == "info file download") {
            FaultRule rule;
            rule.path = kInfo7;
            rule.body = info(c.size);
            server_->SetRule(rule);
            Boot(Net::Online);
            Press(Button(7));
            ASSERT_TRUE(app_->StepUntil([&] { return SceneName() == "Unit" || Failed(); }));
            EXPECT_EQ(SceneName() == "Unit", c.taken);
            EXPECT_EQ(dm_->DownLoadState[6], c.taken ? 1 : 0);
            if (!c.taken) {
                EXPECT_TRUE(LoggedError("larger than the limit of 1048576"));
            }
            server_->ClearRules();
        } else if (input == "info file in the unit folder, read at a recovery") {
            PlaceUnit7(false);
            std::ofstream(UnitDir(7) + "/BundleInfo.txt", std::ios::trunc) << info(c.size);
            Boot(Net::Offline);
            EXPECT_EQ(dm_->DownLoadState[6], c.taken ? 1 : 0);
            EXPECT_EQ(dm_->UnitVer[6], c.taken ? 5 : 1);
        } else {
            Boot(Net::Offline, {{"Use", Cells({{7, 1}})}, {"DownLoadState", cells(c.size)}});
            EXPECT_EQ(dm_->DownLoadState[6], c.taken ? 1 : 0);
            EXPECT_EQ(LoggedError("cannot read the stored unit array \"DownLoadState\", using "
                                  "the defaults: it is " +
                                  std::to_string(c.size) + " bytes long, more than the limit"),
                      !c.taken);
        }
        app_.reset();
        std::error_code ignored;
        fs::remove_all(dataDir_, ignored);
    }
}

TEST_F(InitMainTest, AnIncompleteFolderIsNotTakenForAUnitOnTheDevice) {
    // Four files, but not the ones the info file lists.
    PlaceUnit7(false);
    fs::remove(UnitDir(7) + "/" + Video(7, 3));
    std::ofstream(UnitDir(7) + "/other.bin") << "x";
    std::ofstream(dataDir_ + "/prefs.sqlite") << std::string(8192, '#');
    Boot(Net::Offline);
    EXPECT_TRUE(engine::prefs().recreated());
    EXPECT_EQ(dm_->DownLoadState[6], 0);
}
// Each tile of a unit on the device lights a star per chapter watched.
TEST_F(InitMainTest, TheTilesOfUnitsOnTheDeviceShowHowManyChaptersWereWatched) {
    for (Net net : {Net::Offline, Net::Online}) {
        SCOPED_TRACE(net == Net::Online ? "online" : "offline");
        app_.reset();
        Boot(net, {{"Use", Cells({}, 1)},
                   {"DownLoadState", Cells({{3, 1}, {4, 1}, {5, 1}})},
                   {"Watched_03", "1_0_1"},
                   {"Watched_04", "1_1_1"},
                   {"Watched_06", "1_0_0"}});
        const std::pair<int, int> lit[] = {{3, 2}, {4, 3}, {5, 0}};
        for (const auto& [unit, count] : lit) {
            SCOPED_TRACE("unit " + std::to_string(unit));
            ASSERT_TRUE(Shown(Part(unit, "Watched_Dots")));
            for (int star = 1; star <= 3; ++star) {
                const std::string on = "Watched_Dots/Star_" + std::to_string(star) + "/On";
                EXPECT_EQ(Shown(Part(unit, on.c_str())), star <= count) << "star " << star;
            }
        }
        EXPECT_FALSE(Shown(Part(6, "Watched_Dots"))) << "not on the device";
    }
}

// A long press on a unit on the device asks, naming its size; "NO" keeps
// it, "Yes" empties its folder (kept), records it as not on the device,
// forgets its chapters' places and marks, and redraws its tile.
TEST_F(InitMainTest, ALongPressRemovesAUnitOnTheDeviceAfterAsking) {
    PlaceUnit(3);
    PlaceUnit(4);
    std::ofstream(UnitDir(3) + "/extra.txt") << "left by someone";
    fs::create_directories(UnitDir(3) + "/sub");
    std::ofstream(UnitDir(3) + "/sub/more.bin") << std::string(1000, 'm');
    Boot(Net::Offline, {{"Use", Cells({}, 1)},
                        {"DownLoadState", Cells({{3, 1}, {4, 1}})},
                        {"Watched_03", "1_1_0"},
                        {"Watched_04", "1_0_0"},
                        {"Position_03_03", "12.500"},
                        {"Position_04_01", "20.000"}});
    ASSERT_TRUE(Shown(Part(3, "Watched_Dots/Star_2/On")));
    uint64_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(UnitDir(3)))
        bytes += e.is_regular_file() ? e.file_size() : 0;

    // A unit that is not on the device has nothing to free: no popup.
    LongPress(Button(5));
    app_->AdvanceTime(1);
    EXPECT_FALSE(Shown(screen_->RemovePopup.Get()));

    LongPress(Button(3));
    EXPECT_FALSE(Shown(screen_->RemovePopup.Get())) << "the click plays first";
    ASSERT_TRUE(app_->StepUntil([&] { return Shown(screen_->RemovePopup.Get()); }));
    EXPECT_EQ(RemovePopupPart("Panel/Size")->FindComponent<engine::Text>()->text,
              "3단원 · " + removal::MegabytesText(bytes));
    EXPECT_TRUE(app_->LogContains("unit 3 takes " + std::to_string(bytes) + " bytes"));
    Press(RemovePopupPart("NO"));
    ASSERT_TRUE(app_->StepUntil([&] { return !Shown(screen_->RemovePopup.Get()); }));
    EXPECT_EQ(FilesUnder(UnitDir(3)), 6u);
    EXPECT_EQ(dm_->DownLoadState[2], 1);

    LongPress(Button(3));
    ASSERT_TRUE(app_->StepUntil([&] { return Shown(screen_->RemovePopup.Get()); }));
    Press(RemovePopupPart("Yes"));
    ASSERT_TRUE(app_->StepUntil([&] { return !Shown(screen_->RemovePopup.Get()); }));
    EXPECT_TRUE(fs::is_directory(UnitDir(3))) << "the folder stays";
    EXPECT_TRUE(fs::is_empty(UnitDir(3)));
    EXPECT_EQ(dm_->DownLoadState[2], 0);
    EXPECT_EQ(Must(engine::prefs().GetString("DownLoadState")), Cells({{4, 1}}));
    EXPECT_FALSE(Must(engine::prefs().HasKey("Watched_03")));
    EXPECT_FALSE(Must(engine::prefs().HasKey("Position_03_03")));
    EXPECT_FALSE(Shown(Part(3, "existence")));
    EXPECT_FALSE(Shown(Part(3, "Watched_Dots")));
    // The other unit keeps everything.
    EXPECT_EQ(FilesUnder(UnitDir(4)), 4u);
    EXPECT_EQ(Must(engine::prefs().GetString("Watched_04")), "1_0_0");
    EXPECT_EQ(Must(engine::prefs().GetString("Position_04_01")), "20.000");
    EXPECT_TRUE(Shown(Part(4, "Watched_Dots/Star_1/On")));
    EXPECT_EQ(SceneName(), "Main") << "the long press opened nothing";

    // Online, a tap gets it again.
    app_.reset();
    Boot(Net::Online);
    EXPECT_FALSE(Shown(Part(3, "existence")));
    Press(Button(3));
    ASSERT_TRUE(WaitScene("Unit"));
    EXPECT_EQ(FilesUnder(UnitDir(3)), 4u);
}

// A child's slow press on a tile of a unit not on the device gets it, as a
// tap does: the hold has nothing to free, and its release clicks nothing.
TEST_F(InitMainTest, ALongPressOnAUnitNotOnTheDeviceIsATap) {
    Boot(Net::Online);
    LongPress(Button(7));
    ASSERT_TRUE(app_->StepUntil([&] { return Shown(screen_->DownLoading_Img.Get()); }));
    EXPECT_FALSE(Shown(screen_->RemovePopup.Get()));
    ASSERT_TRUE(WaitScene("Unit"));
    EXPECT_EQ(dm_->DownLoadState[6], 1);
}

// Nothing is removed while a download runs, nor when the store cannot
// record the unit as gone.
TEST_F(InitMainTest, NoUnitIsRemovedDuringADownloadOrWhenTheStoreRefuses) {
    PlaceUnit(3);
    FaultRule held;
    held.path = Remote7(2);
    held.pauseAfterBytes = 1000;
    server_->SetRule(held);
    Boot(Net::Online, {{"DownLoadState", Cells({{3, 1}})}});
    // Asked before the download began, answered during it.
    LongPress(Button(3));
    ASSERT_TRUE(app_->StepUntil([&] { return Shown(screen_->RemovePopup.Get()); }));
    screen_->StartRoutine(std::string_view("DownLoadBundle"), engine::Value(6));
    ASSERT_TRUE(app_->StepUntil([&] { return server_->RequestCount(Remote7(2)) == 1; }));
    ASSERT_TRUE(screen_->Downloading());
    Press(RemovePopupPart("Yes"));
    ASSERT_TRUE(app_->StepUntil([&] { return !Shown(screen_->RemovePopup.Get()); }));
    EXPECT_TRUE(app_->LogContains("a download runs; unit 3 is not removed"));
    EXPECT_FALSE(screen_->RemoveUnit(2));
    // A long press during it asks nothing.
    LongPress(Button(3));
    app_->AdvanceTime(1);
    EXPECT_FALSE(Shown(screen_->RemovePopup.Get()));
    // The unit that downloads is not on the device: nothing to remove.
    EXPECT_FALSE(screen_->RemoveUnit(6));
    EXPECT_EQ(FilesUnder(UnitDir(3)), 4u);
    EXPECT_EQ(dm_->DownLoadState[2], 1);
    server_->Release(Remote7(2));
    ASSERT_TRUE(WaitScene("Unit"));

    app_.reset();
    Boot(Net::Offline, {{"Use", Cells({}, 1)}, {"DownLoadState", Cells({{3, 1}, {7, 1}})}});
    {
        StoreWriteLock lock(dataDir_ + "/prefs.sqlite");
        EXPECT_FALSE(screen_->RemoveUnit(2));
    }
    EXPECT_TRUE(LoggedError("unit 3 is not removed: its state could not be saved"));
    EXPECT_EQ(FilesUnder(UnitDir(3)), 4u);
    EXPECT_EQ(dm_->DownLoadState[2], 1);
    EXPECT_TRUE(Shown(Part(3, "existence")));
    EXPECT_TRUE(screen_->RemoveUnit(2)) << "with the store free again";
    EXPECT_TRUE(fs::is_empty(UnitDir(3)));
}

TEST(UnitRemovalTest, SizesReadInTenthsOfAMegabyte) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0.0 MB"},           {1, "0.1 MB"},
        {49'999, "0.1 MB"},      {150'000, "0.2 MB"},
        {149'999, "0.1 MB"},     {1'000'000, "1.0 MB"},
        {12'345'678, "12.3 MB"}, {999'950'000, "1000.0 MB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(removal::MegabytesText(bytes), text) << bytes;
}

TEST(UnitRemovalTest, EmptiesAFolderAndKeepsIt) {
    const std::string dir = engine::test::MakeTempDir("pomlaro-removal");
    EXPECT_EQ(removal::FolderBytes(dir + "/none").value(), 0u);
    std::ofstream(dir + "/a.mp4") << std::string(300, 'a');
    fs::create_directories(dir + "/sub/deeper");
    std::ofstream(dir + "/sub/deeper/b.bin") << std::string(200, 'b');
    const std::string outside = engine::test::MakeTempDir("pomlaro-removal-outside");
    std::ofstream(outside + "/kept.txt") << "kept";
    fs::create_symlink(outside, dir + "/link");
    EXPECT_EQ(removal::FolderBytes(dir).value(), 500u) << "a link is not followed";
    EXPECT_EQ(removal::EmptyFolder(dir).value(), 3u);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_TRUE(fs::exists(outside + "/kept.txt")) << "what a link points to stays";
    const auto none = removal::EmptyFolder(dir + "/none");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().kind, engine::ErrorKind::NotFound);
    EXPECT_THAT(none.error().Text(), ::testing::HasSubstr("cannot list \"" + dir + "/none\""));
    fs::remove_all(dir);
    fs::remove_all(outside);
}

// The download against a real small file system that runs full: a tmpfs
// that each case mounts in a user and mount namespace of its own (the case
// runs again as a child process inside one), and that goes with it.
enum class Full { BeforeThePress, ShortOfAChapterBeforeThePress, DuringAChapter, AtTheFinalWrites };

const char* FullName(Full when) {
    switch (when) {
        case Full::BeforeThePress:
            return "BeforeThePress";
        case Full::ShortOfAChapterBeforeThePress:
            return "ShortOfAChapterBeforeThePress";
        case Full::DuringAChapter:
            return "DuringAChapter";
        case Full::AtTheFinalWrites:
            return "AtTheFinalWrites";
    }
    return "?";
}

void PrintTo(Full when, std::ostream* os) {
    *os << FullName(when);
}

// Inside the namespace: the folder where the case mounts its tmpfs.
constexpr const char* kTmpfsEnv = "POMLARO_TEST_TMPFS";
constexpr const char* kMountedMark = "tmpfs mounted for the case";

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class DiskFullTest : public InitMainTest, public ::testing::WithParamInterface<Full> {
  protected:
    // Takes every free block of the file system with a filler file.
    void FillUp() {
        const std::string filler = tmpfs_ + "/filler";
        const int fd = ::open(filler.c_str(), O_CREAT | O_WRONLY | O_APPEND, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        std::vector<char> block(64 * 1024, 'f');
        for (size_t size = block.size(); size > 0; size /= 2) {
            while (::write(fd, block.data(), size) > 0) {
            }
        }
        ::close(fd);
        ASSERT_EQ(errno, ENOSPC);
    }
    void MakeRoom() { fs::remove(tmpfs_ + "/filler"); }
    // Fills the disk but for about `bytes`.
    void LeaveFree(uint64_t bytes) {
        FillUp();
        const std::string filler = tmpfs_ + "/filler";
        fs::resize_file(filler, fs::file_size(filler) - bytes);
    }

    // The unit folder holds only whole files: the info file and listed
    // files as served, nothing half-written beside them.
    void ExpectNothingPartial() {
        for (const auto& name : Names(UnitDir(7))) {
            if (name == "BundleInfo.txt") {
                EXPECT_EQ(engine::test::FileText(UnitDir(7) + "/" + name),
                          engine::test::FileText(kContent + kInfo7));
                continue;
            }
            EXPECT_EQ(engine::test::FileText(UnitDir(7) + "/" + name),
                      engine::test::FileText(kContent + "/content/units/07/" + name))
                << name << " is not the served file";
        }
    }

    std::string tmpfs_;
};

TEST_P(DiskFullTest, TheFailurePathRunsAndARetryWithSpaceCompletes) {
    const char* mountAt = std::getenv(kTmpfsEnv);
    if (!mountAt) {
        // Outside: run this case again in a namespace of its own.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string dir = engine::test::MakeTempDir("pomlaro-tmpfs");
        const std::string command =
            "unshare --mount --map-root-user -- " +
            engine::test::ShellCommand(fs::read_symlink("/proc/self/exe").string()) +
            " --gtest_filter=" +
            ShellQuote(std::string(info->test_suite_name()) + "." + info->name()) + " 2>&1";
        setenv(kTmpfsEnv, dir.c_str(), 1);
        std::string output;
        FILE* child = ::popen(command.c_str(), "r");
        unsetenv(kTmpfsEnv);
        ASSERT_NE(child, nullptr);
        char buf[4096];
        while (size_t n = std::fread(buf, 1, sizeof buf, child))
            output.append(buf, n);
        const int status = ::pclose(child);
        fs::remove_all(dir);
        if (output.find(kMountedMark) == std::string::npos) {
            GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace of our own (unshare "
                            "--mount --map-root-user); the full-disk cases need one:\n"
                         << output;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
        return;
    }

    tmpfs_ = mountAt;
    if (::mount("tmpfs", mountAt, "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs at " << mountAt << ": " << std::strerror(errno);
    std::printf("%s at %s\n", kMountedMark, mountAt);
    std::fflush(stdout);
    fs::remove_all(dataDir_);
    dataDir_ = tmpfs_ + "/data";
    fs::create_directories(dataDir_);

    const Full when = GetParam();
    FaultRule held;
    held.path = Remote7(2);
    held.pauseAfterBytes = fs::file_size(kContent + Remote7(2)) / 2;
    if (when == Full::DuringAChapter)
        server_->SetRule(held);
    Boot(Net::Online);
    if (when == Full::BeforeThePress)
        FillUp();
    // Room for the unit's state and its info file, and the margin, but not
    // for the first chapter beside the margin.
    const uint64_t margin = settings().contentFreeSpaceMarginBytes;
    if (when == Full::ShortOfAChapterBeforeThePress) {
        ASSERT_GT(fs::file_size(kContent + Remote7(1)), 32u * 1024);
        LeaveFree(margin + 24 * 1024);
    }
    Press(Button(7));
    if (when == Full::DuringAChapter) {
        ASSERT_TRUE(app_->StepUntil([&] { return server_->RequestCount(Remote7(2)) == 1; }));
        // Its body has begun (past the free-space check at its headers).
        ASSERT_TRUE(app_->StepUntil([&] { return Fill(Part(7, "DownLoadBar")) > 0.34f; }));
        FillUp();
        server_->Release(Remote7(2));
    }
    if (when == Full::AtTheFinalWrites) {
        ASSERT_TRUE(app_->StepUntil([&] { return app_->LogContains("성공 : 3번째"); }));
        FillUp();
    }
    ASSERT_TRUE(app_->StepUntil([&] { return app_->LogContains("다운로드 오류 : "); }));
    app_->Step(3);
    EXPECT_FALSE(screen_->Downloading());
    EXPECT_EQ(app_->engine().FailureCount(), 0u) << "nothing escaped the download";
    EXPECT_EQ(SceneName(), "Main");
    ExpectUnit7Agrees(*dm_, Part(7, "existence"));
    EXPECT_EQ(dm_->DownLoadState[6], 0);
    if (when == Full::DuringAChapter) {
        EXPECT_TRUE(LoggedError("could not be stored")) << "the chapter found no room";
    }
    if (when == Full::AtTheFinalWrites) {
        EXPECT_TRUE(LoggedError("the unit's state could not be saved"));
    }
    if (when == Full::ShortOfAChapterBeforeThePress) {
        // Told before the chapter's first byte: a failure of its own kind,
        // which the overlay names, and nothing of the chapter on the disk.
        EXPECT_TRUE(LoggedError("file 1 of 3 \"" + Video(7, 1) +
                                "\": the device has too little free space for it"));
        EXPECT_EQ(StoppedText(), download::FailureMessage(download::FailureKind::NoSpace));
        EXPECT_THAT(Names(UnitDir(7)), ::testing::ElementsAre("BundleInfo.txt"));
        EXPECT_LE(server_->RequestCount(Remote7(1)), 1u);
        EXPECT_EQ(server_->RequestCount(Remote7(2)), 0u);
        EXPECT_EQ(FilesUnder(dataDir_ + "/.partial"), 0u) << "no byte of the chapter was kept";
    }
    EXPECT_TRUE(ShowsStopped());
    ExpectNothingPartial();

    // The app starts again with room; its start agrees with what was shown,
    // and a retry gets the unit.
    app_.reset();
    server_->ClearRules();
    MakeRoom();
    Boot(Net::Online);
    EXPECT_EQ(dm_->DownLoadState[6], 0);
    EXPECT_FALSE(Shown(Part(7, "existence")));
    Press(Button(7));
    ASSERT_TRUE(WaitScene("Unit"));
    EXPECT_EQ(Must(engine::prefs().GetString("DownLoadState")), Cells({{7, 1}}));
    EXPECT_THAT(Names(UnitDir(7)),
                ::testing::ElementsAre("BundleInfo.txt", Video(7, 1), Video(7, 2), Video(7, 3)));
    ExpectNothingPartial();
    app_.reset();
    ASSERT_EQ(::umount(mountAt), 0) << std::strerror(errno);
}

INSTANTIATE_TEST_SUITE_P(Moments, DiskFullTest,
                         ::testing::Values(Full::BeforeThePress,
                                           Full::ShortOfAChapterBeforeThePress,
                                           Full::DuringAChapter, Full::AtTheFinalWrites),
                         [](const auto& info) { return std::string(FullName(info.param)); });

}  // namespace
}  // namespace app
