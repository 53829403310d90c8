// The popups: the data manager's version and quit popups, drawn from the
// kept object over every scene, and the general yes/no popup of a scene
// (its channel and its controller, with the controller's own version
// request against the content server on loopback).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Script/AudioManager.h"
#include "app/Script/DataManager.h"
#include "app/Script/FuntionVowel.h"
#include "app/Script/Popup_supervision.h"
#include "engine/net/HttpClient.h"
#include "engine/platform/Key.h"
#include "engine/platform/System.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSystem.h"
#include "tests/harness/AssetsOverlay.h"
#include "tests/harness/TestEngine.h"
#include "tools/content-server/ContentServer.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using engine::SceneObject;
using engine::test::TestEngine;
using engine::test::TestEngineOptions;
using Kind = FuntionVowel::state;

// Creates the missing parent folders first, since opening a stream does not. Binary mode keeps the
// text byte for byte.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Also hidden objects: from the active root down.
SceneObject* Object(TestEngine& e, const std::string& path) {
    // Splits at the first slash: "DataManager/Popups/BackPopup/NO" finds "DataManager" through the
    // scene manager, which also reaches the object kept across scenes, then "Popups/BackPopup/NO"
    // below it. A missing root gives null.
    const auto slash = path.find('/');
    SceneObject* root = e.scenes().Find(path.substr(0, slash));
    return slash == std::string::npos || !root ? root : root->Find(path.substr(slash + 1));
}

engine::System& System(TestEngine& e) {
    return e.engine().Require<engine::System>();
}

// Counts the entries named "btn" in the audio manager's list. They add up over a test, so three
// handled presses give 3.
size_t ClicksPlayed() {
    size_t n = 0;
    for (const auto& s : AudioManager::Main().sounds)
        n += s->name == "btn";
    return n;
}

// The version service on loopback, for the popups' version replies.
class PopupServiceTest : public ::testing::Test {
  protected:
    // Starts the server but no engine: the engine takes the server's address as an option, so the
    // derived fixtures launch it afterwards.
    void SetUp() override {
        root_ = engine::test::MakeTempDir("pomlaro-popup-content");
        tools::ContentServerOptions o;
        o.root = root_;
        server_ = std::make_unique<tools::ContentServer>(o);
        server_->Start();
    }
    void TearDown() override {
        // The engine goes first so that it makes no request to a stopping server, and the folder
        // goes last because the server reads its replies from it.
        engine_.reset();
        server_.reset();
        fs::remove_all(root_);
    }

    std::string root_;
    std::unique_ptr<tools::ContentServer> server_;
    std::unique_ptr<TestEngine> engine_;
};

// The data manager's popups, from the start scene on.
class DataManagerPopupTest : public PopupServiceTest {
  protected:
    // Called by the tests themselves, after they have written the replies they want, because the
    // start scene may ask for them as soon as it runs.
    void Launch(engine::ReachabilityOverride net) {
        TestEngineOptions o;
        o.reachability = net;
        o.serviceHost = server_->BaseUrl();
        engine_ = std::make_unique<TestEngine>(o);
        ASSERT_TRUE(engine_->LoadScene("Start"));
        dm_ = engine_->scenes().Find("DataManager")->FindComponent<DataManager>();
        ASSERT_NE(dm_, nullptr);
    }

    // Starts online against a version service that reports a newer version,
    // and runs until the version popup shows.
    void ShowVersionPopup() {
        // The data manager's replies lie in folder 41, apart from those in folder 39 that the
        // controller's own request reads further down.
        WriteFile(fs::path(root_) / "service/41/version.json",
                  R"({"Version": 25, "upDataURL": "https://store.example/new"})");
        WriteFile(fs::path(root_) / "service/41/list.json", R"([{"use": true}])");
        Launch(engine::ReachabilityOverride::Online);
        ASSERT_TRUE(engine_->StepUntil([&] { return dm_->version_Popup->isActive(); }));
        engine_->Step();
    }

    // Starts offline and opens the main screen once the start has moved on.
    void OpenMain() {
        // Offline, the start goes on to Intro without stopping at the version popup.
        Launch(engine::ReachabilityOverride::Offline);
        ASSERT_TRUE(
            engine_->StepUntil([&] { return engine_->scenes().ActiveScene().name() == "Intro"; }));
        engine_->scenes().LoadScene("Main");
        engine_->Step(3);
        ASSERT_EQ(engine_->scenes().ActiveScene().name(), "Main");
    }

    // A press and release at the centre of the object as it is drawn.
    void ClickOn(SceneObject* o) {
        // Goes through the real pointer path, unlike invoking onClick, so a button that is covered
        // or drawn elsewhere would not react. An object without a canvas has no rectangle.
        const auto rect = engine_->engine().Require<engine::UiSystem>().ScreenRect(*o);
        ASSERT_TRUE(rect) << o->Path() << " is not on a canvas";
        engine_->Click(rect->x + rect->width / 2, rect->y + rect->height / 2);
    }

    DataManager* dm_ = nullptr;
};

TEST_F(DataManagerPopupTest, VersionPopupYesOpensTheStorePageOfTheReplyAndQuits) {
    ShowVersionPopup();
    auto* question = Object(*engine_, "DataManager/Popups/version_Popup/Panel/Text")
                         ->FindComponent<engine::Text>();
    EXPECT_EQ(question->text, "<b>최신 버전이 있습니까 받으시겠습니까?</b>");
    ClickOn(Object(*engine_, "DataManager/Popups/version_Popup/YES"));
    // The address comes from upDataURL in the reply that ShowVersionPopup wrote.
    EXPECT_EQ(System(*engine_).OpenedUrls(), std::vector<std::string>{"https://store.example/new"});
    EXPECT_EQ(System(*engine_).QuitCount(), 1);
    EXPECT_EQ(ClicksPlayed(), 1u);
}

TEST_F(DataManagerPopupTest, VersionPopupNoQuitsWithoutTheStore) {
    ShowVersionPopup();
    ClickOn(Object(*engine_, "DataManager/Popups/version_Popup/NO"));
    EXPECT_TRUE(System(*engine_).OpenedUrls().empty());
    // Declining quits as well; the two answers differ in whether the store page is opened.
    EXPECT_EQ(System(*engine_).QuitCount(), 1);
}

TEST_F(DataManagerPopupTest, QuitPopupOverTheMainScreenNoHidesItAndTheBackKeyBringsItBack) {
    OpenMain();
    auto& renderer = engine_->engine().Require<engine::Renderer>();
    // The middle of the screen, inside the popup's panel but clear of its text.
    const int x = 960, y = 700;
    // Taken before the popup opens, to be compared once it has closed again.
    const engine::Pixel under = renderer.CaptureFrame().value().At(x, y);

    engine_->PressKey(engine::Key::Escape);
    engine_->Step();
    SceneObject* popup = dm_->BackPopup.Get();
    ASSERT_TRUE(popup->isActive());
    EXPECT_EQ(renderer.CaptureFrame().value().At(x, y), (engine::Pixel{255, 255, 255, 255}));
    // Were the scene already white at this point, the check for the white panel would pass without
    // any popup.
    EXPECT_NE(under, (engine::Pixel{255, 255, 255, 255}));
    EXPECT_EQ(Object(*engine_, "DataManager/Popups/BackPopup/Panel/Text")
                  ->FindComponent<engine::Text>()
                  ->text,
              "<b>정말 종료하시겠습니까?</b>");

    ClickOn(Object(*engine_, "DataManager/Popups/BackPopup/NO"));
    EXPECT_FALSE(popup->isActive());
    EXPECT_FALSE(dm_->BackPopupShown());
    EXPECT_EQ(System(*engine_).QuitCount(), 0);
    // The old colour is back, so the popup has gone from the picture and not just from the flags.
    EXPECT_EQ(renderer.CaptureFrame().value().At(x, y), under);

    // Closing with "NO" must leave the back key working, so the same popup opens a second time
    // before "YES" is tried.
    engine_->PressKey(engine::Key::Escape);
    engine_->Step();
    EXPECT_TRUE(popup->isActive());
    ClickOn(Object(*engine_, "DataManager/Popups/BackPopup/YES"));
    EXPECT_EQ(System(*engine_).QuitCount(), 1);
}

TEST_F(DataManagerPopupTest, TheQuitPopupTakesThePointerFromTheSceneBelow) {
    OpenMain();
    auto& ui = engine_->engine().Require<engine::UiSystem>();
    engine_->PressKey(engine::Key::Escape);
    engine_->Step();
    // Over a unit tile of the main screen, outside the panel: the blocker's.
    EXPECT_EQ(ui.ControlAt({100, 100}), nullptr);
    SceneObject* yes = Object(*engine_, "DataManager/Popups/BackPopup/YES");
    const auto rect = ui.ScreenRect(*yes);
    ASSERT_TRUE(rect);
    // The popup's own buttons lie above the blocker and still receive the pointer. The point is 5
    // units in from the corner, which keeps it inside the button.
    EXPECT_EQ(ui.ControlAt({rect->x + 5, rect->y + 5}), yes->FindComponent<engine::Button>());
}

TEST_F(DataManagerPopupTest, AButtonOfAnyOtherNameOnlyPlaysTheClick) {
    Launch(engine::ReachabilityOverride::Offline);
    engine_->Step();
    // The handlers choose their action by the name of the object passed in, and "Maybe" matches
    // neither answer.
    SceneObject* other = engine_->scenes().CreateObject("Maybe");
    dm_->VersionButton(other);
    dm_->BackPopupEvent(other);
    // A null object is accepted too and still plays the click: one call of VersionButton and two
    // of BackPopupEvent make the 3 counted below.
    dm_->BackPopupEvent(nullptr);
    EXPECT_EQ(ClicksPlayed(), 3u);
    EXPECT_EQ(System(*engine_).QuitCount(), 0);
    EXPECT_TRUE(System(*engine_).OpenedUrls().empty());
}

// A scene with the general popup: the channel on an object of its own, the
// popup object with its question and the buttons "Yes", "NO" and "Later",
// and the controller, to which the scene gives the channel.
const char* kProbeScene = R"({"objects": [
  {"name": "Controller", "components": [
    {"type": "FuntionVowel", "PS": "Channel", "Popup": "Channel", "Popup_choice": "RePlay_Popup"}]},
  {"name": "Channel", "components": [
    {"type": "Popup_supervision", "MyText": "Canvas/Popup/Text", "Popup_onoff": "Canvas/Popup"}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "Popup", "children": [
      {"name": "Text", "components": [{"type": "Text"}]},
      {"name": "Yes", "components": [{"type": "Button", "onClick": [
        {"target": "Channel", "component": "Popup_supervision", "operation": "Popup_Event",
         "argument": {"object": "Canvas/Popup/Yes"}}]}]},
      {"name": "NO", "components": [{"type": "Button", "onClick": [
        {"target": "Channel", "component": "Popup_supervision", "operation": "Popup_Event",
         "argument": {"object": "Canvas/Popup/NO"}}]}]},
      {"name": "Later", "components": [{"type": "Button", "onClick": [
        {"target": "Channel", "component": "Popup_supervision", "operation": "Popup_Event",
         "argument": {"object": "Canvas/Popup/Later"}}]}]}
    ]}
  ]}
]})";

// Runs the probe scene in which the controller fills the channel and the channel's buttons run
// what was added. The scene file exists in an overlay of the assets, so the app's own scenes stay
// as they are. Launch can be called again within a test to start over with a new engine.
class GeneralPopupTest : public PopupServiceTest {
  protected:
    void SetUp() override {
        // The base comes first, since Launch needs the address of a running server.
        PopupServiceTest::SetUp();
        assets_ = std::make_unique<engine::test::AssetsOverlay>(
            std::map<std::string, std::string>{{"scenes/PopupProbe.json", kProbeScene}});
        Launch(server_->BaseUrl());
    }

    void Launch(const std::string& host) {
        // The old engine is destroyed before the new one is built. Until they are fetched again
        // below, controller_ and channel_ point into the destroyed one.
        engine_.reset();
        TestEngineOptions o;
        o.assetsRoot = assets_->root();
        o.serviceHost = host;
        o.reachability = engine::ReachabilityOverride::Online;
        engine_ = std::make_unique<TestEngine>(o);
        ASSERT_TRUE(engine_->LoadScene("PopupProbe"));
        // Gives the components a frame to start before the tests use them.
        engine_->Step();
        controller_ = engine_->scenes().Find("Controller")->FindComponent<FuntionVowel>();
        channel_ = engine_->scenes().Find("Channel")->FindComponent<Popup_supervision>();
    }

    // Invokes the handlers without the pointer, so it also works while the popup is hidden.
    void Press(const std::string& name) {
        Object(*engine_, "Canvas/Popup/" + name)->FindComponent<engine::Button>()->onClick.Invoke();
    }
    std::string Question() { return channel_->MyText->text; }
    SceneObject* PopupObject() { return Object(*engine_, "Canvas/Popup"); }
    // The closing quote is part of the prefix, so a scene whose name merely begins the same is not
    // counted.
    size_t Loads(const std::string& scene) {
        size_t n = 0;
        for (const auto& line : engine_->log().Lines())
            n += line.text.starts_with("Loaded scene \"" + scene + "\"");
        return n;
    }

    std::unique_ptr<engine::test::AssetsOverlay> assets_;
    FuntionVowel* controller_ = nullptr;
    Popup_supervision* channel_ = nullptr;
};

TEST_F(GeneralPopupTest, EachKindSetsItsQuestionAndYesRunsItsAction) {
    struct Case {
        Kind kind;
        // No value marks a kind that has no question; filling with it leaves the text empty and
        // adds no handler.
        std::optional<std::string> question;
    };
    const Case cases[] = {
        {Kind::Version_Popup, "최신 버전이 있습니까 받으시겠습니까?"},
        {Kind::Back_Popup, "정말 종료하시겠습니까?"},
        {Kind::DownLoad_Popup, "다운로드 하시겠습니까?"},
        {Kind::delete_Popup, std::nullopt},
        {Kind::ontheanvil_Popup, "준비중입니다."},
        {Kind::RePlay_Popup, "다시 하시겠습니까?"},
        {Kind::Ani_Popup, std::nullopt},
        {Kind::Ebook_Popup, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // A new engine for each kind, so that handlers, quit count and log start from nothing.
        Launch(server_->BaseUrl());
        controller_->Popup_choice = c.kind;
        controller_->popup_On();
        EXPECT_EQ(FuntionVowel::Question(c.kind), c.question);
        EXPECT_EQ(Question(), c.question.value_or(""));
        EXPECT_EQ(channel_->request.size(), c.question ? 1u : 0u);
        // The popup's object is not shown or hidden by filling it.
        EXPECT_TRUE(PopupObject()->isActive());
        // Forgets what was asked so far, so the counts below show what "Yes" itself requested.
        server_->ClearRequests();
        // A Ref turns empty once its object is destroyed. After a replay the popup's scene is
        // gone, and a plain pointer could not be tested for that.
        const engine::Ref<SceneObject> popup(PopupObject());
        Press("Yes");
        engine_->Step(2);
        EXPECT_EQ(System(*engine_).QuitCount(), c.kind == Kind::Back_Popup ? 1 : 0);
        EXPECT_EQ(engine_->log().Count("Quit"), c.kind == Kind::Back_Popup ? 1u : 0u);
        EXPECT_EQ(Loads("content_Scene"), c.kind == Kind::RePlay_Popup ? 1u : 0u);
        if (c.kind == Kind::RePlay_Popup) {
            EXPECT_FALSE(popup) << "the popup's scene has gone";
        } else {
            // Among the kinds that keep the scene, "Yes" hides the popup for ontheanvil_Popup
            // alone; the others leave it on screen.
            EXPECT_EQ(popup->isActive(), c.kind != Kind::ontheanvil_Popup);
        }
        if (c.kind == Kind::Version_Popup) {
            // The request travels in the background, so frames are stepped until the server has
            // seen it.
            ASSERT_TRUE(engine_->StepUntil(
                [&] { return server_->RequestCount("/service/version.aspx") == 1; }));
            EXPECT_EQ(server_->Requests().front().query, "appid=39");
        } else {
            EXPECT_EQ(server_->RequestCount("/service/version.aspx"), 0u);
        }
    }
}

// Each fill adds another handler, while the question is simply replaced by the same text. One
// "Yes" after two fills therefore quits twice.
TEST_F(GeneralPopupTest, TwoFillsRunTheActionTwice) {
    controller_->Popup_choice = Kind::Back_Popup;
    controller_->popup_On();
    controller_->popup_On();
    EXPECT_EQ(Question(), "정말 종료하시겠습니까?");
    Press("Yes");
    EXPECT_EQ(System(*engine_).QuitCount(), 2);
    EXPECT_EQ(engine_->log().Count("Quit"), 2u);
}

TEST_F(GeneralPopupTest, NoHidesThePopupAndKeepsTheHandlers) {
    controller_->Popup_choice = Kind::Back_Popup;
    controller_->popup_On();
    Press("NO");
    EXPECT_FALSE(PopupObject()->isActive());
    EXPECT_EQ(System(*engine_).QuitCount(), 0);
    // A later "Yes" still runs what was added.
    Press("Yes");
    EXPECT_EQ(System(*engine_).QuitCount(), 1);
    // Neither answer removes the handler: one fill leaves one entry after both "NO" and "Yes".
    EXPECT_EQ(channel_->request.size(), 1u);
}

TEST_F(GeneralPopupTest, YesWithoutHandlersAndOtherNamesDoNothing) {
    // With nothing added, running the empty list must be harmless.
    Press("Yes");
    Press("Later");
    channel_->Popup_Event(nullptr);
    EXPECT_TRUE(PopupObject()->isActive());
    EXPECT_EQ(System(*engine_).QuitCount(), 0);
    // This kind's "Yes" would hide the popup, so its staying shown proves that "Later" did not run
    // the handler that was added.
    controller_->Popup_choice = Kind::ontheanvil_Popup;
    controller_->popup_On();
    Press("Later");
    EXPECT_TRUE(PopupObject()->isActive());
}

TEST(PopupRequestTest, HandlersRunInTheOrderAddedAndOneAddedTwiceRunsTwice) {
    std::vector<int> ran;
    Popup_supervision::Request request;
    // The same request object is added twice, which shows that the list neither merges duplicates
    // nor sorts: adding one, two, one runs 1, 2, 1.
    const Popup_supervision::Request one([&] { ran.push_back(1); });
    request += one;
    request += Popup_supervision::Request([&] { ran.push_back(2); });
    request += one;
    request();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 1}));
    EXPECT_TRUE(Popup_supervision::Request().empty());
}

TEST_F(GeneralPopupTest, AHandlerOfAControllerThatIsGoneDoesNothing) {
    controller_->Popup_choice = Kind::Back_Popup;
    controller_->popup_On();
    // The channel lives on another object and keeps the handler, so the handler itself has to
    // notice that its controller is gone. The step that follows lets the destruction take effect.
    engine_->scenes().Destroy(&controller_->object());
    engine_->Step();
    Press("Yes");
    EXPECT_EQ(System(*engine_).QuitCount(), 0);
}

// The controller's own version request and what each reply does.
struct VersionCase {
    const char* name;
    std::optional<std::string> body;  // nothing: no reply file (404)
    std::optional<int> status;        // a fault rule's status
    // Whether the reply must fill the popup: a version of 2 does, while 1, 0 and unreadable
    // replies do not.
    bool fills;
};

// Found by GoogleTest through the argument's type; failure messages then show the case's name
// instead of its raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

// The base fixture is already a test class, so the parameter is mixed in through
// WithParamInterface rather than TestWithParam, which would bring in a second one.
class PopupVersionTest : public GeneralPopupTest,
                         public ::testing::WithParamInterface<VersionCase> {};

TEST_P(PopupVersionTest, ANewerVersionFillsThePopupOfTheConfiguredKind) {
    const VersionCase& c = GetParam();
    if (c.body)
        WriteFile(fs::path(root_) / "service/39/version.json", *c.body);
    // The rule makes the server answer with the given status even though a good reply file exists,
    // so the status alone has to stop the fill.
    if (c.status) {
        tools::FaultRule rule;
        rule.path = "/service/version.aspx";
        rule.status = *c.status;
        server_->SetRule(rule);
    }
    // Deliberately not Version_Popup: the question that appears must be that of the configured
    // kind, not the one about a new version.
    controller_->Popup_choice = Kind::ontheanvil_Popup;
    // The address ends at "appid="; the number is appended when the request is made, as the query
    // checked below shows.
    EXPECT_EQ(controller_->AppInfoUrl(), server_->BaseUrl() + "/service/version.aspx?appid=");
    controller_->Version_funtion();
    auto& http = engine_->engine().Require<engine::HttpClient>();
    ASSERT_TRUE(engine_->StepUntil([&] { return !http.HasTransfersInFlight(); }));
    // The end of the transfer is not yet the end of its handling, so a few more frames let the
    // reply reach the controller.
    engine_->Step(3);
    // With no request recorded, at(0) throws and the test fails instead of reading past the end.
    EXPECT_EQ(server_->Requests().at(0).query, "appid=39");
    EXPECT_EQ(Question(), c.fills ? "준비중입니다." : "");
    EXPECT_EQ(channel_->request.size(), c.fills ? 1u : 0u);
    EXPECT_EQ(engine_->log().Count("Version"), c.fills ? 1u : 0u);
    EXPECT_EQ(engine_->engine().FailureCount(), 0u);
}

// A number given as text counts like a number, while 2.5 is refused for not being whole. "NotJson"
// lacks its closing brace. "Empty" writes a file without content, whereas "NotFound" writes none.
// The last function turns the case names into test names, which must be made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Replies, PopupVersionTest,
    ::testing::Values(VersionCase{"Two", R"({"Version": 2})", {}, true},
                      VersionCase{"TwoAsText", R"({"Version": "2", "upDataURL": "u"})", {}, true},
                      VersionCase{"One", R"({"Version": 1})", {}, false},
                      VersionCase{"Zero", R"({"Version": 0})", {}, false},
                      VersionCase{"NotWhole", R"({"Version": 2.5})", {}, false},
                      VersionCase{"NoVersion", R"({"upDataURL": "u"})", {}, false},
                      VersionCase{"NotJson", R"({"Version": 2)", {}, false},
                      VersionCase{"Empty", "", {}, false},
                      VersionCase{"NotFound", std::nullopt, {}, false},
                      VersionCase{"ServerError", R"({"Version": 2})", 500, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GeneralPopupTest, AVersionRequestThatFindsNoServerDoesNothing) {
    // The address is kept while the server still runs; the engine is then launched again against
    // it with nobody listening.
    const std::string host = server_->BaseUrl();
    server_->Stop();
    Launch(host);
    // A kind that has a question, so a popup filled by mistake would show in the text checked
    // below.
    controller_->Popup_choice = Kind::RePlay_Popup;
    controller_->Version_funtion();
    auto& http = engine_->engine().Require<engine::HttpClient>();
    ASSERT_TRUE(engine_->StepUntil([&] { return !http.HasTransfersInFlight(); }));
    engine_->Step(3);
    EXPECT_EQ(Question(), "");
    EXPECT_FALSE(engine_->LogContains("Version"));
}

}  // namespace
}  // namespace app
