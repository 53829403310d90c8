// The permission screen's logic with the scripted bridge: the first check,
// the popup for the screen's shape, asking again by the re-ask policy, the
// dialog of a refusal for good, the settings page and the one load of the
// next stage. Each case runs a small scene of its own (build index 1 is a
// bare scene "Next") so that only this screen acts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/Permission/Scripts/AndroidPermissionCheckCallback.h"
#include "app/Permission/Scripts/PermissionItem.h"
#include "app/Permission/Scripts/RequestPermission.h"
#include "engine/core/Engine.h"
#include "engine/platform/JavaInterop.h"
#include "engine/platform/Permissions.h"
#include "engine/platform/System.h"
#include "engine/storage/PreferenceStore.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "tests/harness/AssetsOverlay.h"
#include "tests/harness/Launcher.h"
#include "tests/harness/Must.h"
#include "tests/harness/ScriptedJavaRuntime.h"
#include "tests/harness/ScriptedPermissionBridge.h"
#include "tests/harness/TestEngine.h"

namespace app {
namespace {

using engine::PermissionAnswer;
using engine::ScriptedPermissionBridge;
using engine::test::AssetsOverlay;
using engine::test::Must;
using engine::test::TestEngine;
using engine::test::TestEngineOptions;
using nlohmann::json;

// These are the full names the bridge receives; the scene lists the same permissions by short
// names such as "Write" and "Camera".
const std::string kWrite = "android.permission.WRITE_EXTERNAL_STORAGE";
const std::string kCamera = "android.permission.CAMERA";
// The check logs this text when a permission is missing. The tests count it to tell how many
// checks ended that way, so it must match the screen's message exactly.
const std::string kMissing = "권한이 없습니다, 권한 승인을 해주세요";
const std::string kNextLoaded = "Loaded scene \"Next\" (build index 1)";

// One popup "L" or "P" with rows Row0..Row2 (hidden) on page H1, and H2.
json Popup(const std::string& name) {
    json rows = json::array();
    // Three rows against at most two listed permissions leave Row2 over, which shows what happens
    // to a row past the list.
    for (int j = 0; j < 3; ++j) {
        const std::string row = name + "/H1/Row" + std::to_string(j);
        // The row starts inactive, so finding it shown later proves that the screen turned it on.
        // Its references are full paths from the root, such as "L/H1/Row0/Icon".
        rows.push_back({{"name", "Row" + std::to_string(j)},
                        {"active", false},
                        {"components",
                         {{{"type", "PermissionItem"},
                           {"m_IconImage", row + "/Icon"},
                           {"m_Content", row + "/Content"}}}},
                        {"children",
                         {{{"name", "Icon"}, {"components", {{{"type", "Image"}}}}},
                          {{"name", "Content"}, {"components", {{{"type", "Text"}}}}}}}});
    }
    return {{"name", name},
            {"active", false},
            {"children", {{{"name", "H1"}, {"children", rows}}, {{"name", "H2"}}}}};
}

// The screen with the permissions `types` (by name) under the policy.
std::string Scene(const std::string& askType, const std::vector<std::string>& types) {
    // Titles and contents run parallel to `types`: for {"Camera", "Write"} they are T0, T1 and C0,
    // C1, so a row's text reveals which list index filled it.
    json titles = json::array(), contents = json::array();
    for (size_t j = 0; j < types.size(); ++j) {
        titles.push_back("T" + std::to_string(j));
        contents.push_back("C" + std::to_string(j));
    }
    // The icons have an order of their own, write first and camera second, independent of `types`.
    // A list that starts with Camera therefore tells a lookup by permission from one by list
    // position.
    json screen = {{"type", "RequestPermission"},
                   {"mPermissionAskType", askType},
                   {"LandscapePopup", "L"},
                   {"PortraitPopup", "P"},
                   {"LandscapeHowToContents", {"L/H1", "L/H2"}},
                   {"PortraitHowToContents", {"P/H1", "P/H2"}},
                   {"_AndroidPermissionType", types},
                   {"_AndroidTitleText", titles},
                   {"_AndroidContentText", contents},
                   {"m_LandscapeItems", {"L/H1/Row0", "L/H1/Row1", "L/H1/Row2"}},
                   {"m_PortraitItems", {"P/H1/Row0", "P/H1/Row1", "P/H1/Row2"}},
                   {"m_IconSprite",
                    {"icon_write", "icon_camera", "icon_location", "icon_mic", "icon_bluetooth"}}};
    // The order matters to the loop below: the screen's object is index 0, and the popups "L" and
    // "P" are 1 and 2. Child 1 of each popup is its page H2.
    json scene = {
        {"objects", {{{"name", "Permission"}, {"components", {screen}}}, Popup("L"), Popup("P")}}};
    // The second page starts shown, so that opening the popup must hide it.
    for (auto& popup : {1, 2})
        scene["objects"][popup]["children"][1]["active"] = true;
    return scene.dump();
}

// There is no SetUp: each test calls Start, some of them several times, to get a fresh engine,
// bridge, Java runtime and log over the same data directory. The raw pointers belong to the
// current engine and are renewed by each Start, so values taken before a restart must not be used
// after it.
class RequestPermissionTest : public ::testing::Test {
  protected:
    // Starts the screen on a `width` x `height` screen with the bridge's
    // permissions as `granted` says, and runs its first frame.
    void Start(const std::string& askType, const std::vector<std::string>& types,
               const std::vector<std::string>& granted = {}, int width = 1920, int height = 1080) {
        // One engine at a time: the previous case's goes first.
        e_.reset();
        // The overlay is replaced only after the old engine is gone. The build list puts
        // "Permission" at index 0 and "Next" at index 1, the index named in the next stage's log
        // lines.
        assets_ = std::make_unique<AssetsOverlay>(std::map<std::string, std::string>{
            {"scenes/Permission.json", Scene(askType, types)},
            {"scenes/Next.json", R"({"objects": [{"name": "NextMark"}]})"},
            {"scenes/BuildList.json", R"({"scenes": ["Permission", "Next"]})"}});
        TestEngineOptions o;
        o.width = width;
        o.height = height;
        o.assetsRoot = assets_->root();
        // The directory stays the same for every engine of one test, so stored preferences survive
        // a second Start.
        o.dataDir = dataDir_;
        e_ = std::make_unique<TestEngine>(o);
        // Both scripted services go in before the scene loads, so the screen's first check already
        // meets them. The engine owns them; the fixture keeps plain pointers for scripting and
        // inspection.
        bridge_ =
            &e_->Replace<engine::PermissionBridge>(std::make_unique<ScriptedPermissionBridge>());
        java_ = &e_->Replace<engine::JavaInterop>(std::make_unique<engine::ScriptedJavaRuntime>());
        // The grants must be in place before the first frame, because that frame runs the first
        // check.
        for (const auto& p : granted)
            bridge_->SetGranted(p, true);
        // ASSERT macros need a function returning void, so Start leaves its results in the members
        // instead of returning the screen.
        ASSERT_TRUE(e_->LoadScene("Permission"));
        screen_ = e_->scenes().Find("Permission")->FindComponent<RequestPermission>();
        ASSERT_NE(screen_, nullptr);
        e_->Step();
    }

    // Answers the latest request and runs the frame that delivers it.
    void Answer(PermissionAnswer answer) {
        bridge_->AnswerLatest(answer);
        e_->Step();
    }

    // Gives the first permission of each request since Start, in order and including answered
    // ones, so the whole sequence of questions can be compared. A request with no permissions
    // would throw at `at(0)`.
    std::vector<std::string> Asked() const {
        std::vector<std::string> names;
        for (const auto& r : bridge_->Requests())
            names.push_back(r.permissions.at(0));
        return names;
    }

    // Find passes over inactive objects, so a path that is found counts as shown. A path that does
    // not exist reads as hidden too, which makes the exact spelling matter in the EXPECT_FALSE
    // checks.
    bool Shown(const std::string& path) const {
        auto* o = e_->scenes().Find(path);
        return o != nullptr;
    }

    std::string ActiveScene() const { return e_->scenes().ActiveScene().name(); }
    // Lines that contain the text.
    size_t Logged(const std::string& text) const {
        // The comparison adds 0 or 1 per line, so a line that holds the text twice still counts
        // once.
        size_t n = 0;
        for (const auto& line : e_->log().Lines())
            n += line.text.find(text) != std::string::npos;
        return n;
    }

    // gtest builds a new fixture for each test, so tests never share stored preferences; only the
    // restarts within one test do.
    std::string dataDir_ = engine::test::MakeTempDir("pomlaro-permission");
    // Declared before the engine, so that on destruction the engine goes first and the assets it
    // was given outlive it.
    std::unique_ptr<AssetsOverlay> assets_;
    std::unique_ptr<TestEngine> e_;
    ScriptedPermissionBridge* bridge_ = nullptr;
    engine::ScriptedJavaRuntime* java_ = nullptr;
    RequestPermission* screen_ = nullptr;

    // The engine is destroyed before its data directory is removed. The error code overload keeps
    // a failed removal from throwing, so cleanup cannot fail a test.
    void TearDown() override {
        e_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dataDir_, ignored);
    }
};

// An empty list counts as everything granted: both cases log the completed check once, open no
// popup and move to the next scene without any request.
TEST_F(RequestPermissionTest, EverythingGrantedOrNothingToAskGoesOnAtOnceWithoutAPopup) {
    struct Case {
        std::vector<std::string> types;
        std::vector<std::string> granted;
    };
    const Case cases[] = {{{"Write", "Camera"}, {kWrite, kCamera}}, {{}, {}}};
    for (const Case& c : cases) {
        Start("OneMoreAsk", c.types, c.granted);
        EXPECT_EQ(Logged("모든 퍼미션 확인 완료..."), 1u);
        EXPECT_FALSE(e_->LogContains("screen : "));
        EXPECT_FALSE(Shown("L"));
        EXPECT_FALSE(Shown("P"));
        e_->Step();
        EXPECT_EQ(ActiveScene(), "Next");
        EXPECT_TRUE(bridge_->Requests().empty());
        // A single query per permission shows that going on reuses the first check's result
        // instead of asking the bridge again.
        for (const auto& p : c.granted)
            EXPECT_EQ(bridge_->GrantedChecks(p), 1u) << p;
    }
}

// Only a width greater than the height counts as landscape. The square case, 1080 by 1080, pins
// the boundary: it gives "Portrait" and popup "P".
TEST_F(RequestPermissionTest, TheScreensShapeChoosesThePopupAndItsRowsAreFilled) {
    struct Case {
        int width, height;
        std::string shown, untouched, orientation;
    };
    const Case cases[] = {
        {1920, 1080, "L", "P", "LandscapeLeft"},
        {1080, 1080, "P", "L", "Portrait"},
        {1080, 1920, "P", "L", "Portrait"},
    };
    for (const Case& c : cases) {
        // Camera is granted and Write is not. One missing permission is enough to open the popup,
        // and the granted one still gets its row.
        Start("Unlimite", {"Camera", "Write"}, {kCamera}, c.width, c.height);
        SCOPED_TRACE(c.shown);
        EXPECT_TRUE(e_->LogContains(kMissing));
        EXPECT_TRUE(e_->LogContains("screen : " + c.orientation));
        // Every permission is asked about, also after a missing one.
        EXPECT_EQ(bridge_->GrantedChecks(kCamera), 1u);
        EXPECT_EQ(bridge_->GrantedChecks(kWrite), 1u);
        EXPECT_TRUE(Shown(c.shown));
        EXPECT_FALSE(Shown(c.untouched));
        EXPECT_TRUE(Shown(c.shown + "/H1"));
        EXPECT_FALSE(Shown(c.shown + "/H2"));
        // The icon follows the permission while the text follows the list index: Camera is listed
        // first, so row 0 pairs icon_camera, the second sprite, with T0 and C0.
        const std::vector<std::pair<std::string, std::string>> rows = {
            {"icon_camera", "<b>T0</b> : C0"}, {"icon_write", "<b>T1</b> : C1"}};
        for (size_t j = 0; j < rows.size(); ++j) {
            const std::string row = c.shown + "/H1/Row" + std::to_string(j);
            // This stops the test before the lookups below would dereference a missing row.
            ASSERT_TRUE(Shown(row)) << row;
            auto* item = e_->scenes().Find(row);
            EXPECT_EQ(item->Find("Icon")->FindComponent<engine::Image>()->picture, rows[j].first);
            EXPECT_EQ(item->Find("Content")->FindComponent<engine::Text>()->text, rows[j].second);
        }
        // A row past the list stays as the scene has it.
        EXPECT_FALSE(Shown(c.shown + "/H1/Row2"));
        // Opening the popup asks for nothing by itself; requests begin with the popup's controls.
        EXPECT_TRUE(bridge_->Requests().empty());
        // The cleared flag marks the first check as done. Later checks then log their result but
        // neither open a popup nor go on, as the next test shows.
        EXPECT_FALSE(screen_->first_Check);
    }
}

TEST_F(RequestPermissionTest, CheckingAgainAfterTheFirstCheckOnlyLogs) {
    Start("Unlimite", {"Write"});
    ASSERT_TRUE(Shown("L"));
    // The popup is hidden by hand, so that a second opening would be visible as a change.
    e_->scenes().Find("L")->SetActive(false);
    screen_->CallPermission();
    e_->Step(2);
    // One line comes from Start's check and one from this call. The orientation line stays at one,
    // because only the first check chooses a popup.
    EXPECT_EQ(Logged(kMissing), 2u);
    EXPECT_EQ(Logged("screen : "), 1u);
    EXPECT_FALSE(Shown("L"));
    EXPECT_TRUE(bridge_->Requests().empty());

    // Granted meanwhile: logged, but the next stage is the confirm control's.
    bridge_->SetGranted(kWrite, true);
    screen_->CallPermission();
    e_->Step(2);
    EXPECT_EQ(Logged("모든 퍼미션 확인 완료..."), 1u);
    EXPECT_EQ(ActiveScene(), "Permission");
}

// The answers are two refusals and a grant for Write, then a refusal and a grant for Camera. Every
// refusal adds one entry to each of the bridge's two lists, so Write ends with three requests and
// two user permission requests, Camera with two and one.
TEST_F(RequestPermissionTest, UnlimitedAsksEachRefusalTwiceUntilGranted) {
    Start("Unlimite", {"Write", "Camera"});
    screen_->On_Check_Button();
    EXPECT_TRUE(e_->LogContains("권한 체크 버튼"));
    EXPECT_EQ(Asked(), std::vector<std::string>{kWrite});
    Answer(PermissionAnswer::Deny);
    Answer(PermissionAnswer::Deny);
    Answer(PermissionAnswer::Grant);
    Answer(PermissionAnswer::Deny);
    // Camera has just been refused, and under this policy a refusal keeps the permission's turn
    // open, so the screen must still be here.
    EXPECT_EQ(ActiveScene(), "Permission");
    Answer(PermissionAnswer::Grant);
    EXPECT_EQ(Asked(), (std::vector<std::string>{kWrite, kWrite, kWrite, kCamera, kCamera}));
    EXPECT_EQ(bridge_->UserPermissionRequests(),
              (std::vector<std::string>{kWrite, kWrite, kCamera}));
    EXPECT_TRUE(e_->LogContains("모든 퍼미션 확인 완료.."));
    e_->Step();
    EXPECT_EQ(ActiveScene(), "Next");
    EXPECT_EQ(Logged(kNextLoaded), 1u);
}

// There is one flag per permission. The first refusal sets it and asks again; a refusal that finds
// it set gives the permission up and moves the count on.
TEST_F(RequestPermissionTest, OneMoreAskGivesUpAfterTwoRefusalsAndGoesOnAfterTheLastTurn) {
    Start("OneMoreAsk", {"Write", "Camera"});
    ASSERT_EQ(screen_->m_IsCheckOneAsk, (std::vector<bool>{false, false}));
    screen_->On_Check_Button();
    Answer(PermissionAnswer::Deny);
    EXPECT_EQ(screen_->m_IsCheckOneAsk, (std::vector<bool>{true, false}));
    Answer(PermissionAnswer::Deny);  // Write is given up
    // The count is the index of the permission whose turn it is, so 1 means Camera.
    EXPECT_EQ(screen_->wantedPermissions_Count, 1);
    Answer(PermissionAnswer::Deny);
    // The extra frame would let a load that was started too early finish and show up in the next
    // check.
    e_->Step();
    EXPECT_EQ(ActiveScene(), "Permission");  // Camera has its second chance
    // This refusal finds Camera's flag set and moves the count from 1 to 2, past the end. The
    // policy then goes on although nothing was granted.
    Answer(PermissionAnswer::Deny);
    EXPECT_EQ(Asked(), (std::vector<std::string>{kWrite, kWrite, kCamera, kCamera}));
    // Only a first refusal adds an entry here, hence one per permission despite two refusals each.
    EXPECT_EQ(bridge_->UserPermissionRequests(), (std::vector<std::string>{kWrite, kCamera}));
    e_->Step();
    EXPECT_EQ(ActiveScene(), "Next");
    EXPECT_EQ(Logged(kNextLoaded), 1u);
}

// A result moves whatever the count points at, not the permission it was asked for. Both presses
// happen at count 0 and ask for Write; the first grant moves the count to 1 and asks for Camera,
// the second moves it to 2 while Camera is still unanswered.
TEST_F(RequestPermissionTest, ResultsOfAnOlderRequestMoveTheSharedCount) {
    Start("Unlimite", {"Write", "Camera"});
    screen_->On_Check_Button();
    screen_->On_Check_Button();  // pressed twice: two requests for Write
    bridge_->AnswerRequest(0, PermissionAnswer::Grant);
    e_->Step();
    EXPECT_EQ(Asked(), (std::vector<std::string>{kWrite, kWrite, kCamera}));
    // The second answer for Write moves the count past Camera.
    bridge_->AnswerRequest(1, PermissionAnswer::Grant);
    e_->Step();
    EXPECT_EQ(screen_->wantedPermissions_Count, 2);
    // Count 2 equals the number of permissions, so no fourth request may follow.
    EXPECT_EQ(Asked().size(), 3u);
    // A refusal arriving with the count past the last permission asks
    // nothing again; under this policy the screen waits for a control.
    bridge_->AnswerRequest(2, PermissionAnswer::Deny);
    e_->Step(2);
    EXPECT_EQ(screen_->wantedPermissions_Count, 2);
    EXPECT_TRUE(bridge_->UserPermissionRequests().empty());
    EXPECT_EQ(Asked().size(), 3u);
    EXPECT_EQ(ActiveScene(), "Permission");
    // The late refusal must not use the count 2 as an index into the two permissions, which would
    // be out of range; no failure may have been recorded.
    EXPECT_EQ(engine::Engine::Current().FailureCount(), 0u);
}

// A refusal for good neither advances the count nor asks again. It opens a dialog with a single
// button, and that button requests the quit, collects, and then ends the process.
TEST_F(RequestPermissionTest, ARefusalForGoodShowsTheDialogWhoseButtonQuitsAndEndsTheProcess) {
    Start("Unlimite", {"Write", "Camera"});
    std::vector<std::string> order;
    auto& system = e_->engine().Require<engine::System>();
    // Taken as a baseline, since collections may already have run during the start; the handler
    // reports only those made after this point.
    const int collects = system.CollectCount();
    // The handler replaces the real exit, so the test survives the button. It records the counters
    // at the moment of the exit, which proves that the quit and the collection came before it.
    system.SetProcessExit([&](int code) {
        order.push_back("quits " + std::to_string(system.QuitCount()) + ", collects " +
                        std::to_string(system.CollectCount() - collects) + ", exit " +
                        std::to_string(code));
    });
    screen_->On_Check_Button();
    Answer(PermissionAnswer::Never);
    e_->Step();
    EXPECT_TRUE(e_->LogContains(
        // The message's line break is shown as "\n": a log line stays one line.
        "dialog \"앱 권한 허용을 거절하셨습니다.\": \"'거부 및 다시묻지 않음'을 체크후셨을 경우\\n"
        "[앱정보] - [권한]에서 권한을 허용할 수 있습니다.\" [\"종료\"]"));
    EXPECT_EQ(screen_->wantedPermissions_Count, 0);
    EXPECT_EQ(Asked().size(), 1u);
    EXPECT_TRUE(bridge_->UserPermissionRequests().empty());
    // The button's object is named after its label, so the path ends in the text that the dialog
    // line lists in brackets.
    auto* quit = e_->scenes().Find("NativeDialog/Panel/Buttons/종료");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(e_->scenes().Find("NativeDialog/Panel/Buttons")->childCount(), 1u);
    quit->FindComponent<engine::Button>()->onClick.Invoke();
    EXPECT_EQ(order, std::vector<std::string>{"quits 1, collects 1, exit 0"});
    EXPECT_TRUE(e_->engine().QuitRequested());
}

// The first start stores "F" because no mark exists yet. The test overwrites it with "T", a value
// a second start would destroy if it wrote the mark unconditionally.
TEST_F(RequestPermissionTest, TheMarkIsStoredOnTheFirstStartOnly) {
    Start("Unlimite", {});
    auto& prefs = e_->engine().Require<engine::PreferenceStore>();
    EXPECT_EQ(Must(prefs.GetString("IsPermissionSave")), "F");
    Must(prefs.SetString("IsPermissionSave", "T"));
    // `prefs` refers to a service of this engine and is invalid from here on, so the store is
    // fetched anew after the restart.
    e_.reset();
    Start("Unlimite", {});
    EXPECT_EQ(Must(e_->engine().Require<engine::PreferenceStore>().GetString("IsPermissionSave")),
              "T");
}

// Without Java the call fails at its first step, the current activity, which is before the flag is
// set. Losing focus afterwards therefore starts no pass.
TEST_F(RequestPermissionTest, TheSettingsPageOnTheDesktopLogsTheErrorAndChangesNothing) {
    Start("Unlimite", {"Write"});
    // From here on `java_` no longer points to the runtime in use, so the test inspects only the
    // log and the screen.
    e_->Replace<engine::JavaInterop>(std::make_unique<engine::NoJavaRuntime>());
    screen_->PermissionSetting();
    e_->engine().SetFocus(false);
    e_->Step();
    EXPECT_TRUE(
        e_->LogContains("exception in RequestPermission.PermissionSetting: there is no Java "
                        "runtime on this platform: cannot get the current activity"));
    EXPECT_FALSE(screen_->on_PermissionSetting);
    EXPECT_TRUE(Shown("L"));
    EXPECT_TRUE(bridge_->Requests().empty());
    EXPECT_EQ(ActiveScene(), "Permission");
}

// Opening the page sets a flag, and the next loss of focus clears it and runs one pass. Gaining
// focus does nothing, and a second loss finds the flag cleared.
TEST_F(RequestPermissionTest, TheSettingsPageIsOpenedThroughJavaAndTheNextFocusLossRunsAPass) {
    Start("Unlimite", {"Write"});
    java_->SetText("getPackageName", "org.example.pomlaro");
    screen_->PermissionSetting();
    // The full sequence is compared because each step feeds a later one: the package name goes
    // into the Uri, and the Uri into the Intent that is started. The number after # identifies the
    // object handed out by the scripted runtime.
    EXPECT_EQ(java_->Calls(),
              (std::vector<std::string>{
                  "currentActivity()", "getPackageName()",
                  "android.net.Uri.fromParts(\"package\", \"org.example.pomlaro\", "
                  "(java.lang.String) null)",
                  "new android.content.Intent(\"android.settings.APPLICATION_DETAILS_SETTINGS\", "
                  "android.net.Uri#2)",
                  "addCategory(\"android.intent.category.DEFAULT\")", "setFlags(268435456)",
                  "startActivity(android.content.Intent#3)"}));
    // Every Java object obtained on the way must have been released by the time the method
    // returns.
    EXPECT_EQ(java_->LiveObjects(), 0u);
    EXPECT_TRUE(screen_->on_PermissionSetting);
    e_->engine().SetFocus(true);
    EXPECT_TRUE(bridge_->Requests().empty());
    e_->engine().SetFocus(false);
    EXPECT_FALSE(screen_->on_PermissionSetting);
    EXPECT_EQ(Asked(), std::vector<std::string>{kWrite});
    e_->engine().SetFocus(false);
    EXPECT_EQ(Asked().size(), 1u);
}

// The flag is set between making the intent and adding the category, so the table splits there:
// the first four failures leave it clear and the last three leave it set.
TEST_F(RequestPermissionTest, AFailingJavaCallIsLoggedAndReleasesEveryObject) {
    struct Case {
        const char* failAt;
        bool settingFlag;  // set when the failure comes after the intent is made
    };
    const Case cases[] = {
        {"currentActivity", false},
        {"getPackageName", false},
        {"android.net.Uri.fromParts", false},
        {"new android.content.Intent", false},
        {"addCategory", true},
        {"setFlags", true},
        {"startActivity", true},
    };
    for (const Case& c : cases) {
        Start("Unlimite", {"Write"});
        java_->FailAt(c.failAt);
        screen_->PermissionSetting();
        // The failing call must be the last one recorded, so its text in the message also shows
        // that nothing was called after it.
        EXPECT_TRUE(
            e_->LogContains("exception in RequestPermission.PermissionSetting: Java "
                            "exception in " +
                            java_->Calls().back()))
            << c.failAt;
        EXPECT_EQ(screen_->on_PermissionSetting, c.settingFlag) << c.failAt;
        EXPECT_EQ(java_->LiveObjects(), 0u) << c.failAt;
        e_->engine().SetFocus(false);
        // The flag alone decides this: after a failure in startActivity the next focus loss still
        // runs a pass and asks once, after one in getPackageName it asks nothing.
        EXPECT_EQ(bridge_->Requests().size(), c.settingFlag ? 1u : 0u) << c.failAt;
    }
}

// The first arrival starts the load and each further one only logs, so the number of "loading
// already" lines is the number of arrivals minus one.
TEST_F(RequestPermissionTest, TheNextStageLoadsOnceHoweverManyPassesReachIt) {
    // The pass that finds the last permission granted reaches it twice.
    Start("OneMoreAsk", {"Write"});
    screen_->On_Check_Button();
    Answer(PermissionAnswer::Grant);
    EXPECT_EQ(Logged("NextStage: build index 1 is loading already"), 1u);
    EXPECT_EQ(ActiveScene(), "Next");
    EXPECT_EQ(Logged(kNextLoaded), 1u);

    // Granted meanwhile: a pass goes on and still asks, and later passes in
    // the same frame reach the next stage again.
    Start("OneMoreAsk", {"Write"});
    bridge_->SetGranted(kWrite, true);
    screen_->On_Check_Button();
    EXPECT_EQ(Asked(), std::vector<std::string>{kWrite});
    screen_->Close_Popup();
    // Two lines mean three arrivals within this frame: the button's pass and the closing together
    // reached the next stage three times. The restart gave a fresh log, so the earlier line is not
    // counted.
    EXPECT_EQ(Logged("NextStage: build index 1 is loading already"), 2u);
    e_->Step();
    EXPECT_EQ(ActiveScene(), "Next");
    // The answer to the pass's request finds the screen gone and is dropped.
    bridge_->AnswerLatest(PermissionAnswer::Grant);
    // Several frames give a late answer time to do harm: it must neither load the scene again nor
    // record a failure.
    e_->Step(3);
    EXPECT_EQ(Logged(kNextLoaded), 1u);
    EXPECT_EQ(e_->engine().FailureCount(), 0u);
}

// Closing advances the count as a given-up permission would: from 0 to 1, which asks for Camera,
// then to 2, where nothing is left to ask.
TEST_F(RequestPermissionTest, ClosingThePopupSkipsThePermissionBeingAsked) {
    Start("Unlimite", {"Write", "Camera"});
    screen_->Close_Popup();
    EXPECT_EQ(Asked(), std::vector<std::string>{kCamera});
    screen_->Close_Popup();
    e_->Step();
    // Under this policy a skipped refusal leaves the screen waiting.
    EXPECT_EQ(Asked().size(), 1u);
    EXPECT_EQ(ActiveScene(), "Permission");
    // The button starts over at the first permission, so the screen is not stuck after everything
    // was skipped.
    screen_->On_Check_Button();
    EXPECT_EQ(Asked().back(), kWrite);
}

TEST(AndroidPermissionCheckCallbackTest, EachEventRunsItsActionAndARefusalForGoodFallsBack) {
    std::vector<std::string> ran;
    // `what` is captured by value because the returned action outlives this call, while `ran` is
    // shared by reference so that all actions write to one list.
    auto record = [&](std::string what) {
        return [&ran, what](std::string name) { ran.push_back(what + " " + name); };
    };
    struct Case {
        std::unique_ptr<AndroidPermissionCheckCallback> callback;
        std::vector<std::string> expected;
    };
    // The three cases give all actions, no action for a refusal for good, and none at all. In the
    // second, the "never" event runs the denied action, hence "denied p" twice.
    Case cases[] = {
        {std::make_unique<AndroidPermissionCheckCallback>(record("granted"), record("denied"),
                                                          record("never")),
         {"granted p", "denied p", "never p"}},
        {std::make_unique<AndroidPermissionCheckCallback>(record("granted"), record("denied")),
         {"granted p", "denied p", "denied p"}},
        {std::make_unique<AndroidPermissionCheckCallback>(), {}},
    };
    for (Case& c : cases) {
        ran.clear();
        EXPECT_EQ(c.callback->javaInterface(), engine::kPermissionCallbackInterface);
        for (const char* event : {engine::kPermissionGrantedEvent, engine::kPermissionDeniedEvent,
                                  engine::kPermissionNeverEvent}) {
            // Invoke reports success even for the callback without actions, so an event that runs
            // nothing is still accepted.
            EXPECT_TRUE(c.callback->Invoke(event, {"p"})) << event;
        }
        EXPECT_EQ(ran, c.expected);
    }
}

// The quit button ends the process for real: run in a child process.
TEST(RequestPermissionDeathTest, QuitOnTheDialogEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, engine::test::SafeDeathTestStyle());
    // The exit codes tell the outcomes apart: 0 is the button's own exit, 7 means no dialog button
    // was found, and 8 means the click returned. The required stderr text rules out an exit with 0
    // before the dialog was up.
    EXPECT_EXIT(
        {
            TestEngine e;
            auto& bridge =
                e.Replace<engine::PermissionBridge>(std::make_unique<ScriptedPermissionBridge>());
            bridge.QueueAnswers({PermissionAnswer::Never});
            e.LoadScene("Permission");
            e.Step();
            e.scenes().Find("Permission")->FindComponent<RequestPermission>()->On_Check_Button();
            e.Step(2);
            auto* quit = e.scenes().Find("NativeDialog/Panel/Buttons/종료");
            if (!quit)
                std::_Exit(7);
            std::fprintf(stderr, "the dialog is up\n");
            quit->FindComponent<engine::Button>()->onClick.Invoke();
            std::fprintf(stderr, "still running\n");
            std::_Exit(8);
        },
        ::testing::ExitedWithCode(0), "the dialog is up");
}

}  // namespace
}  // namespace app
