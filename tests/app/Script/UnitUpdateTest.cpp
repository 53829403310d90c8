// Content updates reaching a device: the main screen asks again for the info
// file of each unit on the device (conditionally), marks a unit with newer
// content, and a press fetches only the changed files and moves them in
// once all have come. Against the content service serving roots packed by
// content-pack from the build's sample folder, on the virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Script/DataManager.h"
#include "app/Script/Init_Main.h"
#include "app/Script/UnitUpdate.h"
#include "engine/ui/Button.h"
#include "tests/harness/FileText.h"
#include "tests/harness/Launcher.h"
#include "tests/harness/TestEngine.h"
#include "tools/content-pack/Packer.h"
#include "tools/content-server/ContentServer.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using engine::test::TestEngine;

const std::string kBuild = POMLARO_BINARY_DIR;

TEST(ChangedFilesTest, AreThoseWhoseDigestDiffersOrIsMissingOrThatAreNotThere) {
    const std::map<std::string, std::string> current = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
    const std::map<std::string, std::string> next = {{"a", "1"}, {"b", "9"}, {"d", "4"}};
    const auto all = [](const std::string&) { return true; };
    EXPECT_THAT(update::ChangedFiles(current, next, {"a", "b", "c", "d"}, all),
                ::testing::ElementsAre("b", "c", "d"));
    // The same digest but the file gone from the unit folder.
    EXPECT_THAT(update::ChangedFiles(current, next, {"a"},
                                     [](const std::string& name) { return name != "a"; }),
                ::testing::ElementsAre("a"));
    // Without digests every file is fetched.
    EXPECT_THAT(update::ChangedFiles({}, {}, {"a", "b"}, all), ::testing::ElementsAre("a", "b"));
}

class UnitUpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kBuild + "/pack-sample/units.json")) << "pack-sample did not run";
        dir_ = engine::test::MakeTempDir("pomlaro-update");
        from_ = dir_ + "/from";
        root_ = dir_ + "/root";
        data_ = dir_ + "/data";
        fs::copy(kBuild + "/pack-sample", from_, fs::copy_options::recursive);
        Pack();
        tools::ContentServerOptions o;
        o.root = root_;
        server_ = std::make_unique<tools::ContentServer>(o);
        server_->Start();
    }
    void TearDown() override {
        app_.reset();
        server_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void Pack() {
        tools::pack::PackOptions o;
        o.from = from_;
        o.out = root_;
        o.ffmpeg = FFMPEG_EXECUTABLE;
        o.preset = "veryfast";
        tools::pack::Pack(o);
    }
    // The publisher's new version of unit 3's chapter 2, packed.
    void PublishNewChapter2() {
        const std::string command =
            engine::test::ShellCommand(kBuild + "/tools/content-pack/pack-sample") + " --out '" +
            from_ + "' --only 03/2.mp4 --variant 1 --ffmpeg '" FFMPEG_EXECUTABLE "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        Pack();
    }
    // The folder the root's list names for unit 3.
    std::string Served3() {
        for (const auto& e : fs::directory_iterator(root_ + "/content/units/03")) {
            const std::string info = engine::test::FileText(e.path() / "AssetBundleInfo_3.txt");
            if (engine::test::FileText(root_ + "/service/41/list.json")
                    .find(e.path().filename().string()) != std::string::npos)
                return e.path();
        }
        return {};
    }

    // A launch up to the main screen, online.
    void Launch() {
        app_.reset();
        engine::test::TestEngineOptions o;
        o.width = 480;
        o.height = 270;
        o.dataDir = data_;
        o.reachability = engine::ReachabilityOverride::Online;
        o.serviceHost = server_->BaseUrl();
        app_ = std::make_unique<TestEngine>(o);
        ASSERT_TRUE(app_->LoadScene("Start"));
        ASSERT_TRUE(app_->StepUntil([&] { return Scene() == "Intro"; }));
        dm_ = DataManager::Instance();
        ASSERT_TRUE(app_->LoadScene("Main"));
        app_->Step(2);
        main_ = Init_Main::Instance();
        ASSERT_NE(main_, nullptr);
    }
    std::string Scene() { return app_->scenes().ActiveScene().name(); }
    engine::SceneObject* Tile(int unit) { return main_->UnitButtonList[unit - 1].Get(); }
    void Press(int unit) { Tile(unit)->FindComponent<engine::Button>()->onClick.Invoke(); }
    bool Marked(int unit) {
        engine::SceneObject* mark = Tile(unit)->Find("UpdateMark");
        return mark && mark->isActive();
    }
    // The requests for unit 3's info file, with their statuses.
    std::vector<int> InfoStatuses() {
        std::vector<int> out;
        for (const auto& r : server_->Requests())
            if (r.path.find("AssetBundleInfo_3.txt") != std::string::npos)
                out.push_back(r.status);
        return out;
    }
    size_t ChapterRequests() {
        size_t n = 0;
        for (const auto& r : server_->Requests())
            n += r.path.find("_Chapter_") != std::string::npos;
        return n;
    }
    std::string Chapter(int c) {
        return data_ + "/03/PL_03_03_Chapter_0" + std::to_string(c) + ".mp4";
    }
    // Unit 3 downloaded in a first launch.
    void DownloadUnit3() {
        Launch();
        Press(3);
        ASSERT_TRUE(app_->StepUntil([&] { return Scene() == "Unit"; }));
        ASSERT_EQ(dm_->UnitVer[2], 1);
    }
    // The check of a launch has ended, having asked `requests` times in all.
    void WaitForTheCheck(size_t requests) {
        ASSERT_TRUE(app_->StepUntil([&] { return app_->LogContains("새 내용 확인 끝"); }));
        EXPECT_EQ(InfoStatuses().size(), requests);
    }

    std::string dir_, from_, root_, data_;
    std::unique_ptr<tools::ContentServer> server_;
    std::unique_ptr<TestEngine> app_;
    DataManager* dm_ = nullptr;
    Init_Main* main_ = nullptr;
};

TEST_F(UnitUpdateTest, ANewerUnitIsMarkedAndATapFetchesOnlyItsChangedFile) {
    DownloadUnit3();
    const std::string chapter1 = engine::test::FileText(Chapter(1));

    // Unchanged: the second launch fetches the info file once (no tag yet),
    // the third gets a 304; no mark either time.
    Launch();
    WaitForTheCheck(2);
    EXPECT_FALSE(Marked(3));
    Launch();
    WaitForTheCheck(3);
    EXPECT_THAT(InfoStatuses(), ::testing::ElementsAre(200, 200, 304));
    EXPECT_FALSE(Marked(3));

    PublishNewChapter2();
    Launch();
    WaitForTheCheck(4);
    EXPECT_TRUE(Marked(3));
    EXPECT_TRUE(app_->LogContains("새 내용: unit 3 version 2 (saved 1), 1 files changed"));
    // The mark stays for a launch whose check gets a 304, until the update.
    Launch();
    WaitForTheCheck(5);
    EXPECT_EQ(InfoStatuses().back(), 304);
    ASSERT_TRUE(Marked(3));

    const size_t before = ChapterRequests();
    Press(3);
    ASSERT_TRUE(app_->StepUntil([&] { return Scene() == "Unit"; }));
    EXPECT_EQ(ChapterRequests(), before + 1);
    EXPECT_EQ(dm_->UnitVer[2], 2);
    const std::string served = Served3();
    EXPECT_EQ(engine::test::FileText(Chapter(2)),
              engine::test::FileText(served + "/PL_03_03_Chapter_02.mp4"));
    EXPECT_EQ(engine::test::FileText(Chapter(1)), chapter1);
    EXPECT_EQ(engine::test::FileText(data_ + "/03/BundleInfo.txt"),
              engine::test::FileText(served + "/AssetBundleInfo_3.txt"));
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(data_ + "/03"))
        files += e.is_regular_file();
    EXPECT_EQ(files, 4u);

    // Updated: the next launch marks nothing.
    Launch();
    WaitForTheCheck(6);
    EXPECT_FALSE(Marked(3));
}

TEST_F(UnitUpdateTest, AStoppedUpdateLeavesTheOldUnitWhichOpens) {
    DownloadUnit3();
    const std::string old2 = engine::test::FileText(Chapter(2));
    PublishNewChapter2();
    Launch();
    WaitForTheCheck(2);
    ASSERT_TRUE(Marked(3));

    tools::FaultRule slow;
    slow.path = Served3().substr(root_.size()) + "/PL_03_03_Chapter_02.mp4";
    slow.bytesPerSecond = fs::file_size(root_ + slow.path) / 4;
    server_->SetRule(slow);
    Press(3);
    ASSERT_TRUE(app_->StepUntil([&] { return main_->Downloading(); }));
    EXPECT_TRUE(main_->DownLoading_Img->isActive());
    app_->AdvanceTime(1.0);
    main_->StopOrCloseDownload(nullptr);
    ASSERT_TRUE(app_->StepUntil([&] { return Scene() == "Unit"; }));
    EXPECT_TRUE(app_->LogContains("새 내용을 받지 못함 : unit 3"));
    EXPECT_EQ(engine::test::FileText(Chapter(2)), old2);
    EXPECT_EQ(dm_->UnitVer[2], 1);

    // The update is still offered at the next launch.
    server_->ClearRules();
    Launch();
    WaitForTheCheck(3);
    EXPECT_TRUE(Marked(3));
}

TEST_F(UnitUpdateTest, RemovingAMarkedUnitTakesItsUpdateWithIt) {
    DownloadUnit3();
    PublishNewChapter2();
    Launch();
    WaitForTheCheck(2);
    ASSERT_TRUE(Marked(3));
    ASSERT_TRUE(fs::exists(data_ + "/updates/03/BundleInfo.txt"));
    ASSERT_TRUE(main_->RemoveUnit(2));
    EXPECT_FALSE(Marked(3));
    EXPECT_TRUE(fs::is_empty(data_ + "/updates/03"));
    // A tap now downloads the unit whole, in its new version.
    Press(3);
    ASSERT_TRUE(app_->StepUntil([&] { return Scene() == "Unit"; }));
    EXPECT_EQ(dm_->UnitVer[2], 2);
    EXPECT_EQ(engine::test::FileText(Chapter(2)),
              engine::test::FileText(Served3() + "/PL_03_03_Chapter_02.mp4"));
}

}  // namespace
}  // namespace app
