// What SDL and ALSA write of their own accord lands in the log at debug
// level, not on standard error.
#include <SDL.h>
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/platform/LibraryLogs.h"

namespace {

TEST(LibraryLogsTest, SdlAndAlsaMessagesAreDebugLines) {
    engine::Engine engine{engine::EngineConfig{}};
    auto log = std::make_shared<engine::MemoryLogSink>();
    engine.log().AddSink(log);
    engine::RouteLibraryLogs();
    // Of what SDL logs, only what passes its priorities is written at all.
    SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "no sound device here");
    // ALSA reports a device that does not exist through its error handler.
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "no-such-pomlaro-device", SND_PCM_STREAM_PLAYBACK, 0) == 0)
        snd_pcm_close(pcm);
    bool sdl = false;
    bool alsa = false;
    for (const auto& line : log->Lines()) {
        EXPECT_EQ(line.level, engine::LogLevel::Debug) << line.text;
        sdl = sdl || line.text == "SDL: no sound device here";
        alsa = alsa || line.text.rfind("ALSA: ", 0) == 0;
    }
    EXPECT_TRUE(sdl);
    EXPECT_TRUE(alsa);
}

}  // namespace
