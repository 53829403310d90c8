// The desktop's permission bridge and the test double: answers in a later
// frame by event name, the modes, the kept state, and answers in order.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/platform/NativeDialog.h"
#include "engine/platform/Permissions.h"
#include "engine/storage/Storage.h"
#include "tests/engine/storage/TempFolder.h"
#include "tests/harness/ScriptedPermissionBridge.h"

namespace engine::test {
namespace {

using testing_support::TempFolder;

const std::string kWrite = "android.permission.WRITE_EXTERNAL_STORAGE";
const std::string kCamera = "android.permission.CAMERA";

// A callback that writes down each event it hears with the permission's name.
class Recorder : public JavaProxy {
  public:
    // Keeps a raw pointer to the list, which must still exist when an answer arrives, a frame or
    // more after the request.
    explicit Recorder(std::vector<std::string>* heard) : JavaProxy(kPermissionCallbackInterface) {
        for (const char* event :
             {kPermissionGrantedEvent, kPermissionDeniedEvent, kPermissionNeverEvent}) {
            // event is captured by value because the loop variable changes with each round; a
            // reference would dangle once the constructor returns.
            Define(event, [heard, event](const std::vector<std::string>& args) {
                // The first argument is the permission's name, so an entry reads
                // "OnPermissionDenied android.permission.CAMERA". at() throws if an event comes
                // without arguments.
                heard->push_back(std::string(event) + " " + args.at(0));
            });
        }
    }
};

// Runs a real engine with a storage service over a temporary folder. The tests put a bridge into
// it, make requests, run frames and then compare heard_ and the log.
class PermissionsTest : public ::testing::Test {
  protected:
    PermissionsTest() : engine_(EngineConfig{}) {
        sink_ = std::make_shared<MemoryLogSink>();
        engine_.log().AddSink(sink_);
        Paths paths;
        paths.dataDir = folder_.path();
        paths.stagingDir = folder_ / ".staging";
        auto opened = Storage::Open(paths);
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(opened.ok()) << opened.error().Text();
        storage_ = engine_.AddService(std::move(opened).value());
    }

    // Plays a new run of the program: the earlier bridge leaves the engine and a new one starts
    // over the same permissions.json. What was kept in that file therefore carries over, while
    // unused answers do not. The engine owns the bridge, so a pointer from an earlier call must
    // not be used after the next one.
    DesktopPermissionBridge* Desktop(PermissionMode mode,
                                     std::vector<PermissionAnswer> answers = {}) {
        // Null on the first call of a test, when there is no bridge to take out.
        if (bridge_)
            engine_.RemoveService(bridge_);
        DesktopPermissionSettings s;
        s.mode = mode;
        s.answers = std::move(answers);
        s.stateFile = folder_ / "permissions.json";
        s.storage = storage_;
        auto* b = engine_.AddService(std::make_unique<DesktopPermissionBridge>(std::move(s)));
        bridge_ = b;
        return b;
    }

    // Each request gets a Recorder of its own, but all of them write to heard_, so its order is
    // the order of the answers across requests.
    void Ask(PermissionBridge& bridge, const std::string& permission) {
        bridge.Request({permission}, std::make_shared<Recorder>(&heard_));
    }

    // Declared before engine_ and therefore destroyed after it: the folder is still there while
    // the engine and its services shut down.
    TempFolder folder_;
    Engine engine_;
    std::shared_ptr<MemoryLogSink> sink_;
    Storage* storage_ = nullptr;
    Service* bridge_ = nullptr;
    std::vector<std::string> heard_;
};

TEST_F(PermissionsTest, AnswersNameTheirEventsAndReadFromAList) {
    const auto answers = ParsePermissionAnswers("grant,deny,never,grant");
    ASSERT_TRUE(answers);
    EXPECT_EQ(*answers, (std::vector{PermissionAnswer::Grant, PermissionAnswer::Deny,
                                     PermissionAnswer::Never, PermissionAnswer::Grant}));
    // An empty list, an empty item at the end or in the middle, an unknown word and a wrong
    // capital are all usage errors; no part of such a list is accepted.
    for (const char* bad : {"", "grant,", "yes", "grant,,deny", "Grant"}) {
        const auto refused = ParsePermissionAnswers(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().kind, ErrorKind::Usage) << bad;
    }
    EXPECT_STREQ(PermissionEventFor(PermissionAnswer::Grant), "OnPermissionGranted");
    EXPECT_STREQ(PermissionEventFor(PermissionAnswer::Deny), "OnPermissionDenied");
    EXPECT_STREQ(PermissionEventFor(PermissionAnswer::Never), "OnPermissionDeniedAndDontAskAgain");
    EXPECT_EQ(PermissionModeNamed("ask"), PermissionMode::Ask);
    EXPECT_EQ(PermissionModeNamed("allowed"), std::nullopt);
}

TEST_F(PermissionsTest, EachModeAnswersInTheNextFrameNotDuringTheRequest) {
    struct Case {
        PermissionMode mode;
        bool granted;
        std::string event;
    };
    const Case cases[] = {
        {PermissionMode::Granted, true, "OnPermissionGranted"},
        {PermissionMode::Denied, false, "OnPermissionDenied"},
    };
    for (const Case& c : cases) {
        // The cases share heard_, so the answer of the one before must go first.
        heard_.clear();
        auto* b = Desktop(c.mode);
        EXPECT_EQ(b->IsGranted(kWrite), c.granted);
        Ask(*b, kWrite);
        // Nothing may be heard before Request has returned; the answer belongs to the next frame.
        EXPECT_TRUE(heard_.empty());
        engine_.RunFrame();
        EXPECT_EQ(heard_, std::vector<std::string>{c.event + " " + kWrite});
        // A second frame shows that an answered request is not answered again: the size stays 1.
        engine_.RunFrame();
        EXPECT_EQ(heard_.size(), 1u);
    }
}

TEST_F(PermissionsTest, AskModeTakesTheGivenAnswersInOrderThenLeavesRequestsUnanswered) {
    // The first request takes Deny and the second Grant, so a plain refusal does not stop the same
    // permission from being asked again. The camera request finds the list empty, and with no
    // dialog presenter in the engine it stays open.
    auto* b = Desktop(PermissionMode::Ask, {PermissionAnswer::Deny, PermissionAnswer::Grant});
    EXPECT_FALSE(b->IsGranted(kWrite));
    Ask(*b, kWrite);
    engine_.RunFrame();
    Ask(*b, kWrite);
    engine_.RunFrame();
    EXPECT_TRUE(b->IsGranted(kWrite));
    Ask(*b, kCamera);
    engine_.RunFrame();
    // A further frame, so that an answer that was merely late would show up in heard_.
    engine_.RunFrame();
    EXPECT_EQ(heard_, (std::vector<std::string>{"OnPermissionDenied " + kWrite,
                                                "OnPermissionGranted " + kWrite}));
    EXPECT_TRUE(sink_->Contains("no answer is left for the permission request of " + kCamera));
    EXPECT_FALSE(b->IsGranted(kCamera));
}

TEST_F(PermissionsTest, AListOfSeveralPermissionsIsAnsweredOnePermissionAtATime) {
    auto* b = Desktop(PermissionMode::Ask, {PermissionAnswer::Grant, PermissionAnswer::Never});
    // One request with two permissions uses up two answers in list order, Grant for kWrite and
    // Never for kCamera. The callback runs once for each, both in the same frame.
    b->Request({kWrite, kCamera}, std::make_shared<Recorder>(&heard_));
    engine_.RunFrame();
    EXPECT_EQ(heard_, (std::vector<std::string>{"OnPermissionGranted " + kWrite,
                                                "OnPermissionDeniedAndDontAskAgain " + kCamera}));
}

TEST_F(PermissionsTest, OnceTheAnswersRunOutEachRequestIsADialogWhoseButtonsAnswer) {
    // Keeps the dialogs it is given; the test presses their buttons.
    struct Dialogs : DialogPresenter {
        std::vector<NativeDialog> shown;
        void Present(const NativeDialog& d) override { shown.push_back(d); }
    };
    // A presenter among the engine's services is what turns requests without a given answer into
    // dialogs; the ask test above has none and gets a log line instead.
    auto* dialogs = engine_.AddService(std::make_unique<Dialogs>());
    auto* b = Desktop(PermissionMode::Ask, {PermissionAnswer::Grant});
    Ask(*b, kCamera);  // the given answer comes first
    Ask(*b, kWrite);
    Ask(*b, "android.permission.RECORD_AUDIO");
    engine_.RunFrame();
    EXPECT_EQ(heard_, std::vector<std::string>{"OnPermissionGranted " + kCamera});
    // One frame handles all three requests: the camera takes the one given answer, and the other
    // two each open a dialog without waiting for one another.
    ASSERT_EQ(dialogs->shown.size(), 2u);
    const NativeDialog& d = dialogs->shown[0];
    // Named by its title and what it is for, in the engine's drawn panel.
    EXPECT_EQ(d.title(), "저장공간");
    EXPECT_EQ(d.message(), "pomlaro 앱이 <b>저장공간</b> 권한을 요청해요.\n" +
                               engine::WordingOf(kWrite).description);
    // The raw Android name must not reach the player; the message uses the permission's wording
    // instead.
    EXPECT_EQ(d.message().find("android.permission"), std::string::npos);
    EXPECT_EQ(d.look(), DialogLook::Drawn);
    EXPECT_EQ(dialogs->shown[1].title(), "마이크");
    // Button order matters to the presses below: 0 allows, 1 denies, 2 denies and asks not to be
    // asked again.
    ASSERT_EQ(d.buttons().size(), 3u);
    EXPECT_EQ(d.buttons()[0].label, "허용");
    EXPECT_EQ(d.buttons()[1].label, "거부");
    EXPECT_EQ(d.buttons()[2].label, "다시 묻지 않음");
    EXPECT_TRUE(sink_->Contains("dialog \"저장공간\""));
    // A press answers at once: heard_ is compared below without another frame. The two dialogs
    // also answer independently, each for its own permission.
    d.buttons()[1].action();
    dialogs->shown[1].buttons()[2].action();
    EXPECT_EQ(heard_, (std::vector<std::string>{
                          "OnPermissionGranted " + kCamera, "OnPermissionDenied " + kWrite,
                          "OnPermissionDeniedAndDontAskAgain android.permission.RECORD_AUDIO"}));
    // A prompt that outlives its bridge answers nothing.
    Ask(*b, kWrite);
    engine_.RunFrame();
    // A copy, so its button actions can still be run after the bridge that made them has been
    // replaced.
    const auto late = dialogs->shown.back();
    Desktop(PermissionMode::Ask);
    late.buttons()[0].action();
    // Still the three answers from before: the late press on the allow button adds nothing.
    EXPECT_EQ(heard_.size(), 3u);
}

TEST_F(PermissionsTest, AGrantAndARefusalForGoodAreKeptForTheNextRunAPlainRefusalIsNot) {
    {
        // One answer of each kind, so the next run shows which of them reach the state file.
        auto* b = Desktop(PermissionMode::Ask, {PermissionAnswer::Grant, PermissionAnswer::Never,
                                                PermissionAnswer::Deny});
        Ask(*b, kWrite);
        Ask(*b, kCamera);
        Ask(*b, "android.permission.RECORD_AUDIO");
        engine_.RunFrame();
    }
    heard_.clear();
    // The next run has no answers left: what was kept answers by itself.
    auto* b = Desktop(PermissionMode::Ask);
    // Already true before any frame or request, as the grant comes from the state file.
    EXPECT_TRUE(b->IsGranted(kWrite));
    EXPECT_FALSE(b->IsGranted(kCamera));
    EXPECT_FALSE(b->IsGranted("android.permission.RECORD_AUDIO"));
    Ask(*b, kWrite);
    Ask(*b, kCamera);
    Ask(*b, "android.permission.RECORD_AUDIO");
    engine_.RunFrame();
    // Two entries for three requests: the microphone's plain refusal was not kept, and with no
    // answers left that request stays open.
    EXPECT_EQ(heard_, (std::vector<std::string>{"OnPermissionGranted " + kWrite,
                                                "OnPermissionDeniedAndDontAskAgain " + kCamera}));
}

TEST_F(PermissionsTest, ADamagedStateFileIsReportedAndEverythingIsAskedAgain) {
    // Text that is not JSON, JSON that is not an object, and a value that is not kept in the file.
    // Each makes the state unreadable as a whole.
    for (const char* text : {"{not json", "[1,2]", R"({"android.permission.CAMERA": "deny"})"}) {
        // Written before the bridge that is to read it, and in each round, because the grant at
        // the end of the round before would otherwise still be in the file.
        TempFolder::WriteFile(folder_ / "permissions.json", text);
        sink_->Clear();
        auto* b = Desktop(PermissionMode::Ask, {PermissionAnswer::Grant});
        EXPECT_FALSE(b->IsGranted(kCamera)) << text;
        EXPECT_TRUE(sink_->Contains("cannot read the permission state")) << text;
        // The bridge goes on working after the report: the request takes the given Grant as if no
        // file had been there.
        Ask(*b, kCamera);
        engine_.RunFrame();
        EXPECT_TRUE(b->IsGranted(kCamera)) << text;
    }
}

TEST_F(PermissionsTest, TheStateFileIsReadUpToItsLimitAndKeepsKnownNamesOnly) {
    // A granted camera padded with blanks to the size of each case.
    const std::string body = R"({"android.permission.CAMERA": "grant"})";
    // Blanks in front leave the JSON valid, so size is the one thing that varies. The body has 38
    // bytes, so a file of 16384 gets 16346 blanks. A size below 38 would wrap around in the
    // subtraction.
    const auto padded = [&](uint64_t size) { return std::string(size - body.size(), ' ') + body; };
    struct Case {
        const char* name;
        std::string text;
        bool kept;
    };
    const Case cases[] = {
        {"small", body, true},
        {"at the limit", padded(kPermissionStateLimitBytes), true},
        {"a byte over", padded(kPermissionStateLimitBytes + 1), false},
        {"100 times over", padded(100 * kPermissionStateLimitBytes), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder::WriteFile(folder_ / "permissions.json", c.text);
        sink_->Clear();
        auto* b = Desktop(PermissionMode::Ask, {PermissionAnswer::Grant});
        // A file over the limit counts for nothing, even though its JSON is valid; one byte more
        // than the limit is enough.
        EXPECT_EQ(b->IsGranted(kCamera), c.kept);
        // The report must appear for exactly the files that were not kept, so a file at the limit
        // has to pass without it.
        EXPECT_EQ(sink_->Contains("every permission is asked again: cannot read \"" +
                                  (folder_ / "permissions.json") + "\": it is longer than the " +
                                  "limit of 16384 bytes"),
                  !c.kept);
    }

    // Names that no permission has are dropped, and the next save leaves
    // them out.
    std::string junk = R"({"android.permission.CAMERA": "grant", "x": "grant", )"
                       R"("android.permission.lower": "never", "android.permission.": "grant")";
    for (int i = 0; i < 200; ++i)
        junk += ", \"junk" + std::to_string(i) + "\": \"grant\"";
    junk += "}";
    TempFolder::WriteFile(folder_ / "permissions.json", junk);
    sink_->Clear();
    auto* b = Desktop(PermissionMode::Ask, {PermissionAnswer::Grant});
    EXPECT_TRUE(b->IsGranted(kCamera));
    // The 200 names from the loop plus "x", "android.permission.lower" and "android.permission."
    // make 203. The prefix alone is not enough: what follows it may be neither empty nor in lower
    // case.
    EXPECT_TRUE(sink_->Contains("names 203 unknown permissions: they are dropped"));
    // The new grant makes the bridge save. The file then holds the camera read earlier and this
    // one, without the dropped names.
    Ask(*b, kWrite);
    engine_.RunFrame();
    EXPECT_EQ(storage_->ReadAllText(folder_ / "permissions.json").value(),
              "{\n  \"" + kCamera + "\": \"grant\",\n  \"" + kWrite + "\": \"grant\"\n}\n");
}

TEST_F(PermissionsTest, TheEnginesOwnRequestIsLoggedAndAnswersNothing) {
    auto* b = Desktop(PermissionMode::Ask, {PermissionAnswer::Grant});
    b->RequestUserPermission(kWrite);
    engine_.RunFrame();
    EXPECT_TRUE(sink_->Contains("system permission request for " + kWrite));
    // The list holds a Grant, yet this kind of request does not apply it: the permission stays
    // ungranted after a frame.
    EXPECT_FALSE(b->IsGranted(kWrite));
}

TEST_F(PermissionsTest, ACallbackWithoutTheEventIsAnEngineFailure) {
    auto* b = Desktop(PermissionMode::Granted);
    // A plain JavaProxy defines no handlers, so the answer finds no method to run. That must be
    // counted as one failure and logged, not lost.
    b->Request({kWrite}, std::make_shared<JavaProxy>("some.other.Interface"));
    engine_.RunFrame();
    EXPECT_EQ(engine_.FailureCount(), 1u);
    EXPECT_TRUE(sink_->Contains("has no OnPermissionGranted"));
}

TEST_F(PermissionsTest, AnAnswerThatRequestsAgainIsAnsweredAFrameLater) {
    auto* b = Desktop(PermissionMode::Denied);
    // Makes a new request from inside its own answer, handing args straight back as the permission
    // list.
    struct Again : JavaProxy {
        Again(PermissionBridge* b, int* count) : JavaProxy(kPermissionCallbackInterface) {
            Define(kPermissionDeniedEvent, [b, count](const std::vector<std::string>& args) {
                ++*count;
                b->Request(args, std::make_shared<Again>(b, count));
            });
        }
    };
    int count = 0;
    b->Request({kWrite}, std::make_shared<Again>(b, &count));
    for (int frame = 1; frame <= 3; ++frame) {
        engine_.RunFrame();
        // One answer per frame: 1, 2, 3. If a request made during delivery were answered in the
        // same frame, this callback would keep that frame from ending.
        EXPECT_EQ(count, frame);
    }
}

TEST_F(PermissionsTest, TheScriptedBridgeAnswersWhatTheTestSaysInTheNextFrame) {
    auto* s = engine_.AddService(std::make_unique<ScriptedPermissionBridge>());
    EXPECT_FALSE(s->IsGranted(kWrite));
    // One answer for two requests: the first takes Deny in the next frame and the second stays
    // pending, which gives the count of 1 below.
    s->QueueAnswers({PermissionAnswer::Deny});
    Ask(*s, kWrite);
    Ask(*s, kWrite);
    EXPECT_TRUE(heard_.empty());
    engine_.RunFrame();
    EXPECT_EQ(heard_, std::vector<std::string>{"OnPermissionDenied " + kWrite});
    EXPECT_EQ(s->PendingCount(), 1u);
    // The older request answered after the newer one was made.
    s->AnswerRequest(0, PermissionAnswer::Grant);
    s->AnswerLatest(PermissionAnswer::Never);
    engine_.RunFrame();
    EXPECT_EQ(heard_.back(), "OnPermissionDeniedAndDontAskAgain " + kWrite);
    // The grant holds although Never, for the same permission, was heard last.
    EXPECT_TRUE(s->IsGranted(kWrite));
    EXPECT_EQ(s->PendingCount(), 0u);
    // Counts the IsGranted calls for kWrite, the one at the start of the test and the one just
    // above. Another check in between would change the number.
    EXPECT_EQ(s->GrantedChecks(kWrite), 2u);
    s->RequestUserPermission(kCamera);
    EXPECT_EQ(s->UserPermissionRequests(), std::vector<std::string>{kCamera});
}

}  // namespace
}  // namespace engine::test
