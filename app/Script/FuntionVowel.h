#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/Script/Popup_supervision.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/core/TypeRegistry.h"

namespace app {

// The controller of the small yes/no popup: puts the question of its
// configured kind into the popup channel, with the action that "Yes" runs,
// and asks the version service itself. Its public operations are for the
// scene's buttons.
class FuntionVowel : public engine::Component {
  public:
    // The popup kinds. Kinds without a question leave the channel alone.
    enum class state {
        Version_Popup = 0,
        Back_Popup = 1,
        DownLoad_Popup = 2,
        delete_Popup = 3,
        ontheanvil_Popup = 4,
        RePlay_Popup = 5,
        Ani_Popup = 6,
        Ebook_Popup = 7,
    };

  private:
    // The channel whose popup ontheanvil_Popup hides; set by the scene.
    engine::Ref<Popup_supervision> PS;

  public:
    state Popup_choice = state::Version_Popup;

  private:
    // The service host followed by "/service/version.aspx?appid=".
    std::string AppInfoURL;
    int32_t AppVer = 1;
    int32_t AppID = 39;
    // The channel that popup_On fills; set by the scene.
    engine::Ref<Popup_supervision> Popup;

  public:
    // The question of a kind; nothing for the kinds that popup_On skips.
    static std::optional<std::string_view> Question(state kind);

    void popup_On();
    // Starts the version request and returns.
    void Version_funtion();
    // Loads "content_Scene".
    void RePlay_Popup();
    // Quits the app.
    void Back_Popup();
    // Hides the channel's popup.
    void ontheanvil_Popup();
    void DownLoad_Popup();

    const std::string& AppInfoUrl() const { return AppInfoURL; }

    static void Reflect(engine::TypeBuilder<FuntionVowel>& t);

  protected:
    void OnCreated() override;

  private:
    // The controller's own version request; every failure ends it silently.
    engine::Routine Version_funtions();
    // The kind's action on this controller, for the channel.
    Popup_supervision::Request ActionOf(state kind);
};

}  // namespace app
