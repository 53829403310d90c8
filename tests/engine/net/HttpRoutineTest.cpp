#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/net/HttpClient.h"
#include "tests/engine/net/LoopbackServer.h"
#include "tests/engine/net/TempFolder.h"
#include "tests/harness/ErrorText.h"

namespace engine::test {
namespace {

// Shared by the component and the probe service of one test.
struct Observations {
    std::shared_ptr<HttpRequest> request;
    uint64_t startedFrame = 0;
    uint64_t firstDoneFrame = 0;  // the first frame whose BeginFrame saw the request done
    uint64_t resumedFrame = 0;
    std::string text;
    bool changedWithinFrame = false;
    bool doneAtFrameStart = false;
};

// Added after the HTTP client: its BeginFrame sees what the client's did.
class DoneProbe : public Service {
  public:
    explicit DoneProbe(Observations& seen) : seen_(seen) {}
    void BeginFrame() override {
        seen_.doneAtFrameStart = seen_.request && seen_.request->isDone();
        if (seen_.doneAtFrameStart && seen_.firstDoneFrame == 0)
            seen_.firstDoneFrame = CurrentTime().frameCount;
    }
    void AfterUpdate() override {
        // A request reads the same for the whole frame.
        if (seen_.request && seen_.request->isDone() != seen_.doneAtFrameStart)
            seen_.changedWithinFrame = true;
    }

  private:
    Observations& seen_;
};

class Fetcher : public Component {
  public:
    Fetcher(std::string url, Observations& seen) : url_(std::move(url)), seen_(seen) {}

  protected:
    void Start() override { StartRoutine("Fetch", Fetch()); }

  private:
    Routine Fetch() {
        seen_.request = http().Get(url_);
        seen_.startedFrame = CurrentTime().frameCount;
        co_await seen_.request;
        seen_.resumedFrame = CurrentTime().frameCount;
        seen_.text = seen_.request->text();
        seen_.request->Release();
    }

    std::string url_;
    Observations& seen_;
};

TEST(HttpRoutineTest, AwaitingRoutineResumesInTheFirstFrameThatSawTheRequestDone) {
    LoopbackServer server;
    TempFolder folder;
    Observations seen;

    EngineConfig config;
    config.clock = ClockMode::Virtual;
    Engine engine(config);
    HttpSettings settings;
    settings.stagingDir = folder.MakeFolder("staging");
    engine.AddService(ValueOrThrow(HttpClient::Create(settings)));
    engine.AddService(std::make_unique<DoneProbe>(seen));
    engine.scenes().CreateObject("Fetcher")->AddComponent<Fetcher>(server.Url("/text"), seen);

    // Frames run back to back on the virtual clock while the transfer does
    // real I/O; bounded by wall time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.resumedFrame == 0 && std::chrono::steady_clock::now() < deadline) {
        engine.RunFrame();
    }

    ASSERT_NE(seen.resumedFrame, 0u) << "the routine never resumed";
    EXPECT_EQ(seen.startedFrame, 1u);
    EXPECT_EQ(seen.resumedFrame, seen.firstDoneFrame);
    EXPECT_GT(seen.resumedFrame, seen.startedFrame);
    EXPECT_FALSE(seen.changedWithinFrame);
    EXPECT_EQ(seen.text, LoopbackServer::kText);
    EXPECT_EQ(engine.FailureCount(), 0u);
    EXPECT_EQ(&http(), engine.Get<HttpClient>());
}

}  // namespace
}  // namespace engine::test
