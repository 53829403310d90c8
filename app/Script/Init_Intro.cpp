/*
 * Runs the intro screen as two routines that start together and do not wait for each other. One
 * steps through the sounds and pictures on fixed waits; the other sees to it that a copy of the
 * video lies in the data folder and hands it to the player. A failed copy is logged and leaves the
 * screen without its video, while the timer still brings up the start button. "Main" is opened by
 * that button after its click, or by the A key.
 */
#include "app/Script/Init_Intro.h"

#include <exception>
#include <memory>
#include <utility>

#include "app/Script/AudioList.h"
#include "app/Script/AudioManager.h"
#include "app/Script/ScreenCommon.h"
#include "app/video/MoviePlayerCtrl.h"
#include "engine/assets/AssetSource.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"
#include "engine/net/FileUrl.h"
#include "engine/net/HttpClient.h"
#include "engine/platform/Input.h"
#include "engine/storage/Storage.h"

namespace app {

void Init_Intro::Reflect(engine::TypeBuilder<Init_Intro>& t) {
    t.Field("AudioList", &Init_Intro::AudioList)
        .Field("m_srcVideo", &Init_Intro::m_srcVideo)
        .Field("Movie", &Init_Intro::Movie)
        .Field("Button", &Init_Intro::Button)
        .Field("Intro_Image", &Init_Intro::Intro_Image)
        .Field("Logo_Anim", &Init_Intro::Logo_Anim)
        .Operation("GoMain", &Init_Intro::GoMain)
        .RoutineMethod("LoadVideoFromAssets", &Init_Intro::LoadVideoFromAssets)
        .RoutineMethod("FlashTimer", &Init_Intro::FlashTimer);
}

void Init_Intro::Start() {
    // The timer counts from here, however long the copy takes.
    StartRoutine("FlashTimer", FlashTimer());
    // Looping is switched off before the routine below can load the clip.
    if (m_srcVideo)
        m_srcVideo->isLoop = false;
    StartRoutine("LoadVideoFromAssets", LoadVideoFromAssets(kIntroVideo));
}

void Init_Intro::Update() {
    if (engine::input().GetKeyDown(engine::Key::A))
        engine::Scenes().LoadScene("Main");
}

void Init_Intro::GoMain() {
    screen::PlayClickThen(*this, AudioList.Get(), [] { engine::Scenes().LoadScene("Main"); });
}

void Init_Intro::PlayClip(const std::string& name, bool loop) {
    if (!AudioList) {
        engine::log::Error("Init_Intro: no AudioList for the clip \"" + name + "\"");
        return;
    }
    // An exception let through here would end FlashTimer at its first clip, before the start
    // button is shown.
    try {
        AudioManager::Main().PlayNewSoundClip(AudioList->GetAudioClip(name), name, 1.0f, loop,
                                              false, nullptr);
    } catch (const std::exception& e) {
        engine::log::Error(std::string("Init_Intro: ") + e.what());
    }
}

// The waits add up: the sound at 0.05 s, the pictures in place of the movie at 7.6 s, the button
// and the music at 7.95 s.
engine::Routine Init_Intro::FlashTimer() {
    co_await engine::WaitSeconds{0.05};
    PlayClip("Pomlaro_MovieIntro", false);
    co_await engine::WaitSeconds{7.55};
    screen::Show(Movie.Get(), false);
    screen::Show(Intro_Image.Get(), true);
    screen::Show(Logo_Anim.Get(), true);
    co_await engine::WaitSeconds{0.35};
    screen::Show(Button.Get(), true);
    PlayClip("intro_bgm", true);
}

namespace {

void CopyFailed(const std::string& why) {
    engine::log::Error("the intro video could not be copied: " + why);
}

}  // namespace

// The name is taken by value, so the routine's frame owns it across the wait.
engine::Routine Init_Intro::LoadVideoFromAssets(std::string fileName) {
    auto& files = engine::storage();
    const engine::AssetSource& assets = engine::Engine::Current().assets();
    const std::string asset = "media/" + fileName;
    const std::string destination = engine::Storage::Join(files.paths().dataDir, fileName);
    // A file of that name is trusted as it is: it only ever appears whole.
    if (!files.FileExists(destination)) {
        // Packaged as a file, it is fetched through its file URL; inside an
        // archive (as in a phone's package) it is read from there.
        if (const std::string source = assets.FilePath(asset); !source.empty()) {
            // Declared outside the try block, because the wait and the reading of its bytes come
            // after it.
            std::shared_ptr<engine::HttpRequest> request;
            try {
                request = engine::http().Get(engine::FileUrl(source));
            } catch (const std::exception& e) {
                CopyFailed(e.what());
                co_return;
            }
            co_await request;
            // The bytes of a failed request are never written. WriteCopy logs its own failure, so
            // the lines below log only the request's.
            const bool written = !request->error() && WriteCopy(destination, request->bytes());
            if (const auto& failed = request->error())
                CopyFailed(failed->Text());
            // Released before the outcome is looked at, so that both ways out have let go of the
            // request.
            request->Release();
            if (!written)
                co_return;
        } else {
            const engine::Result<std::vector<uint8_t>> bytes = assets.Read(asset);
            if (!bytes) {
                CopyFailed(bytes.error().Text());
                co_return;
            }
            if (!WriteCopy(destination, *bytes))
                co_return;
        }
    }
    // Reached with an earlier copy or with one just written whole; each failure above has returned
    // already.
    if (m_srcVideo)
        m_srcVideo->LoadVideo(destination, nullptr, nullptr);
}

bool Init_Intro::WriteCopy(const std::string& destination, const std::vector<uint8_t>& bytes) {
    // Staged and renamed: a copy cut short never stands under the name.
    if (const auto written = engine::storage().WriteAllBytes(destination, bytes); !written) {
        CopyFailed(written.error().Text());
        return false;
    }
    return true;
}

}  // namespace app
