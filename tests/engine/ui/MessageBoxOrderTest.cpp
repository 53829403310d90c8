// The system message box holds the frame loop while it is open, and the
// window keeps what was presented last: the box must open only once the
// screen shows the state that asked for it, never over a prompt that has
// already been answered.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/core/Routine.h"
#include "engine/platform/NativeDialog.h"
#include "engine/platform/Permissions.h"
#include "engine/render/Renderer.h"
#include "engine/storage/Storage.h"
#include "engine/ui/DrawnDialogs.h"
#include "engine/ui/UiSystem.h"
#include "tests/harness/AskingPermissions.h"
#include "tests/harness/TestEngine.h"

namespace engine::test {
namespace {

// What the screen held when a message box opened.
struct BoxOpened {
    std::string title;
    uint64_t frame = 0;
    uint64_t presents = 0;
    std::vector<DrawCommand> onScreen;  // the frame presented last
    bool drawnDialogAlive = false;      // a drawn dialog's objects still in the scenes
};

class MessageBoxOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(e_.LoadScene("Gallery"));
        // The window's presenter, with a box that records instead of
        // blocking; the drawn prompts go to the engine's own dialogs.
        e_.Replace<DialogPresenter>(std::make_unique<MessageBoxDialogs>(
            nullptr, std::make_unique<DrawnDialogs>(),
            [this](SDL_Window*, const std::string& title, const std::string&,
                   const std::vector<std::string>&) {
                auto& renderer = e_.engine().Require<Renderer>();
                boxes_.push_back({title, e_.engine().time().frameCount, renderer.presentCount(),
                                  renderer.DrawnFrame(),
                                  e_.scenes().Find(DrawnDialogs::kRootName) != nullptr});
                return 0;
            }));
        e_.Step(3);
    }

    // Presses at the middle of the object's rectangle, as a finger would.
    void Tap(const std::string& path) {
        SceneObject* o = e_.scenes().Find(path);
        ASSERT_NE(o, nullptr) << path;
        auto rect = e_.engine().Require<UiSystem>().ScreenRect(*o);
        ASSERT_TRUE(rect) << path;
        e_.Click(rect->x + rect->width / 2, rect->y + rect->height / 2);
    }

    static NativeDialog Refusal(std::vector<std::string>* pressed) {
        NativeDialog d;
        d.SetTitle("refused").SetMessage("for good").AddButton("quit", [pressed] {
            pressed->push_back("quit");
        });
        return d;
    }

    const std::vector<DrawCommand>& OnScreen() {
        return e_.engine().Require<Renderer>().DrawnFrame();
    }

    TestEngine e_;
    std::vector<BoxOpened> boxes_;
};

// As on a phone: the person refuses a permission for good in the drawn
// prompt, and the app answers with the system's box. The box must open
// over the screen as it is once the prompt has gone.
TEST_F(MessageBoxOrderTest, ABoxAskedFromADrawnPromptOpensOnlyOnceThePromptIsOffTheScreen) {
    DesktopPermissionBridge& bridge = UseAskingDesktopBridge(e_);
    std::vector<std::string> pressed;
    struct Callback : JavaProxy {
        explicit Callback(std::function<void()> never) : JavaProxy(kPermissionCallbackInterface) {
            Define(kPermissionNeverEvent,
                   [never = std::move(never)](const std::vector<std::string>&) { never(); });
        }
    };
    const std::vector<DrawCommand> withoutPrompt = OnScreen();
    bridge.Request({"android.permission.CAMERA"},
                   std::make_shared<Callback>([&pressed] { Refusal(&pressed).Show(); }));
    e_.Step(2);
    ASSERT_NE(e_.scenes().Find("NativeDialog/Panel"), nullptr);
    ASSERT_FALSE(OnScreen() == withoutPrompt) << "the prompt is on the screen";

    Tap("NativeDialog/Panel/Buttons/다시 묻지 않음");
    for (int i = 0; i < 5 && boxes_.empty(); ++i)
        e_.Step();
    ASSERT_EQ(boxes_.size(), 1u);
    const BoxOpened& box = boxes_[0];
    EXPECT_EQ(box.title, "refused");
    EXPECT_FALSE(box.drawnDialogAlive);
    EXPECT_TRUE(box.onScreen == withoutPrompt)
        << "the frame presented last before the box opened still shows the prompt ("
        << box.onScreen.size() << " drawing calls, " << withoutPrompt.size() << " without it)";
    EXPECT_EQ(pressed, std::vector<std::string>{"quit"});
}

// Where in a frame a component asks for the box.
enum class AskedIn { Update, EndOfFrameRoutine };

// Asks once, in its first frame, from the place it is told.
class AsksForABox : public Component {
  public:
    AskedIn where = AskedIn::Update;
    std::function<void()> ask;

  protected:
    void Start() override {
        if (where == AskedIn::EndOfFrameRoutine)
            StartRoutine(AskAtTheEndOfTheFrame());
    }
    void Update() override {
        if (where == AskedIn::Update && ask)
            std::exchange(ask, nullptr)();
    }

  private:
    Routine AskAtTheEndOfTheFrame() {
        co_await WaitEndOfFrame{};
        if (ask)
            std::exchange(ask, nullptr)();
    }
};

// Wherever the box is asked, it opens once what the asking work changed
// has been presented: at the end of the frame after the one that applied
// those changes, and no later.
TEST_F(MessageBoxOrderTest, ABoxOpensTheFrameAfterItWasAskedOverWhatThatFrameChanged) {
    const struct {
        const char* name;
        std::optional<AskedIn> where;  // nothing: between frames
    } cases[] = {
        {"update", AskedIn::Update},
        {"end-of-frame routine", AskedIn::EndOfFrameRoutine},
        {"between frames", std::nullopt},
    };
    std::vector<std::string> pressed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        const std::vector<DrawCommand> before = OnScreen();
        // Something on the screen that the asking frame takes away.
        NativeDialog cover;
        cover.SetTitle("cover").SetLook(DialogLook::Drawn);
        cover.Show();
        e_.Step(2);
        SceneObject* drawn = e_.scenes().Find(DrawnDialogs::kRootName);
        ASSERT_NE(drawn, nullptr);
        ASSERT_FALSE(OnScreen() == before);
        uint64_t asked = 0;
        const auto ask = [&, drawn] {
            asked = e_.engine().time().frameCount;
            e_.scenes().Destroy(drawn);
            Refusal(&pressed).Show();
        };
        if (c.where) {
            auto* asker = drawn->AddComponent<AsksForABox>();
            asker->where = *c.where;
            asker->ask = ask;
        } else {
            ask();
            ++asked;  // the next frame applies what it changed
        }
        for (int i = 0; i < 5 && boxes_.empty(); ++i)
            e_.Step();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_FALSE(boxes_[0].drawnDialogAlive);
        EXPECT_TRUE(boxes_[0].onScreen == before)
            << "the frame presented last before the box opened still shows what was taken away";
        EXPECT_EQ(boxes_[0].frame, asked + 1) << "the box waits for one present, not more";
    }
    EXPECT_EQ(pressed.size(), 3u);
}

}  // namespace
}  // namespace engine::test
