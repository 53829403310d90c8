/*
 * Ties a configured popup kind to its question and to the action that "Yes" runs, and hands both
 * to a popup channel. popup_On takes the text from Question and the bound action from ActionOf, so
 * the two switches have to agree on which kinds take part. The version request is the one path
 * that waits: it reads the reply, compares it with AppVer and, for a higher number, ends in
 * popup_On as well.
 */
#include "app/Script/FuntionVowel.h"

#include <utility>

#include "app/AppSettings.h"
#include "app/Script/ScreenCommon.h"
#include "app/Script/VersionReply.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"
#include "engine/net/HttpClient.h"
#include "engine/platform/System.h"

namespace app {

void FuntionVowel::Reflect(engine::TypeBuilder<FuntionVowel>& t) {
    // The two channel references are private; the scene supplies them.
    t.Field("PS", &FuntionVowel::PS)
        .Field("Popup_choice", &FuntionVowel::Popup_choice)
        .Field("Popup", &FuntionVowel::Popup)
        .Operation("popup_On", &FuntionVowel::popup_On)
        .Operation("Version_funtion", &FuntionVowel::Version_funtion)
        .Operation("RePlay_Popup", &FuntionVowel::RePlay_Popup)
        .Operation("Back_Popup", &FuntionVowel::Back_Popup)
        .Operation("ontheanvil_Popup", &FuntionVowel::ontheanvil_Popup)
        .Operation("DownLoad_Popup", &FuntionVowel::DownLoad_Popup);
}

// Only the fixed part is built here; Version_funtions appends AppID for each request, so this has
// to run before the first one.
void FuntionVowel::OnCreated() {
    AppInfoURL = settings().serviceHost + "/service/version.aspx?appid=";
}

std::optional<std::string_view> FuntionVowel::Question(state kind) {
    switch (kind) {
        case state::Version_Popup:
            return "최신 버전이 있습니까 받으시겠습니까?";
        case state::Back_Popup:
            return "정말 종료하시겠습니까?";
        case state::DownLoad_Popup:
            return "다운로드 하시겠습니까?";
        case state::ontheanvil_Popup:
            return "준비중입니다.";
        case state::RePlay_Popup:
            return "다시 하시겠습니까?";
        case state::delete_Popup:
        case state::Ani_Popup:
        case state::Ebook_Popup:
            break;
    }
    // Reached by the kinds without a question and by a value outside the enum.
    return std::nullopt;
}

Popup_supervision::Request FuntionVowel::ActionOf(state kind) {
    void (FuntionVowel::*action)() = nullptr;
    switch (kind) {
        case state::Version_Popup:
            action = &FuntionVowel::Version_funtion;
            break;
        case state::Back_Popup:
            action = &FuntionVowel::Back_Popup;
            break;
        case state::DownLoad_Popup:
            action = &FuntionVowel::DownLoad_Popup;
            break;
        case state::ontheanvil_Popup:
            action = &FuntionVowel::ontheanvil_Popup;
            break;
        case state::RePlay_Popup:
            action = &FuntionVowel::RePlay_Popup;
            break;
        default:
            // An empty request; popup_On has already returned for these kinds, as Question gives
            // them no text.
            return {};
    }
    // The channel may outlive this controller: a gone controller does nothing.
    engine::Ref<FuntionVowel> self(this);
    return Popup_supervision::Request([self, action] {
        if (FuntionVowel* c = self.Get())
            (c->*action)();
    });
}

// Popup_choice is read at the call, so changing it later leaves the action already handed to the
// channel as it was.
void FuntionVowel::popup_On() {
    const auto question = Question(Popup_choice);
    if (!question)
        return;
    Popup_supervision* channel = Popup.Get();
    if (!channel) {
        engine::log::Error("FuntionVowel on \"" + object().name() +
                           "\": popup_On without a popup channel (Popup)");
        return;
    }
    channel->Popup_Changed(std::string(*question), ActionOf(Popup_choice));
}

void FuntionVowel::Version_funtion() {
    StartRoutine("Version_funtions", Version_funtions());
}

engine::Routine FuntionVowel::Version_funtions() {
    auto request =
        engine::http().Get(AppInfoURL + std::to_string(AppID), settings().ServiceRequestOptions());
    co_await request;
    // The reply is read as it is, whatever the client reports: an unusable
    // one ends here without any effect.
    const auto version = VersionReply::ReadVersion(request->text());
    // A reported error only picks the log line: if the text still holds a readable version, the
    // comparison below goes on with it.
    if (const auto& failed = request->error()) {
        engine::log::Error("the version service failed: " + failed->Text());
    } else if (!version) {
        engine::log::Error("the version service failed: the reply has no whole-number \"Version\"");
    }
    request->Release();
    // With AppVer 1, a reply of 1 stops here and a reply of 2 goes on.
    if (!version || *version <= AppVer)
        co_return;
    // Puts up the question of Popup_choice, whichever kind that is.
    popup_On();
    engine::log::Info("Version");
}

void FuntionVowel::RePlay_Popup() {
    engine::Scenes().LoadScene("content_Scene");
}

void FuntionVowel::Back_Popup() {
    engine::system().Quit();
    engine::log::Info("Quit");
}

// Works on PS, while popup_On fills Popup: it hides the popup just filled only if the scene sets
// both to the same channel.
void FuntionVowel::ontheanvil_Popup() {
    Popup_supervision* channel = PS.Get();
    screen::Show(channel ? channel->Popup_onoff.Get() : nullptr, false);
}

void FuntionVowel::DownLoad_Popup() {}

}  // namespace app
