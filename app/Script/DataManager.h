#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppSettings.h"
#include "app/Script/PrefArray.h"
#include "app/Script/ScreenCommon.h"
#include "app/Script/Singleton.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TypeRegistry.h"

namespace app {

class AudioList;

// The platforms of the per-platform tables.
enum class Platform { Android, iOS };

// One unit of the unit list: "BookNum", "Url", "Path" and "use". A key that
// the service's element lacks holds no text (nullopt).
using BookRecord = std::map<std::string, std::optional<std::string>, std::less<>>;

// An entry of a unit list record as text; nothing when the record lacks it.
inline std::optional<std::string> RecordEntry(const BookRecord& record, std::string_view key) {
    const auto it = record.find(key);
    return it == record.end() ? std::nullopt : it->second;
}

// The one long-lived component: holds the state that the screens share,
// restores the unit arrays, asks the version and unit-list services at
// start, loads scenes, and every frame toggles the quit popup on the back
// key and applies the mute flag to the listener volume. It lives on the
// object "DataManager" of the start scene, which survives every load.
class DataManager : public Singleton<DataManager> {
  public:
    // Which chapter video to play.
    enum class _media { Media_chapter_1 = 0, Media_chapter_2 = 1, Media_chapter_3 = 2 };

    static constexpr int kUnitCount = screen::kUnitCount;
    // A stored unit array longer than this is damaged.
    static constexpr size_t kStoredArrayLimitBytes = 1024;

    // Shown when the service reports a newer app version.
    engine::Ref<engine::SceneObject> version_Popup;
    int32_t Book_num = 0;
    int32_t Scene_num = 0;
    int32_t Unit_num = 0;

  private:
    std::map<Platform, int32_t> AppVer{{Platform::Android, kAppVersion},
                                       {Platform::iOS, kAppVersion}};
    std::map<Platform, int32_t> AppID{{Platform::Android, 41}, {Platform::iOS, 46}};
    // Filled from the build's settings in OnCreated.
    std::map<Platform, std::string> MarketURL;
    std::string marketURL;
    std::string AppInfoURL;
    std::string BundleInfoURL;

  public:
    PrefArray PA;
    std::vector<BookRecord> BookListData;
    _media Mediastate = _media::Media_chapter_1;
    // The start scene's clip list; gives the popups their click.
    engine::Ref<app::AudioList> AudioList;
    // Per unit, index 0 is unit 1.
    std::vector<int32_t> UseUnit = std::vector<int32_t>(kUnitCount, 0);
    std::vector<int32_t> UnitVer = std::vector<int32_t>(kUnitCount, 1);
    std::vector<int32_t> DownLoadState = std::vector<int32_t>(kUnitCount, 0);

  private:
    bool versioncheck = false;
    bool BackPopupState = false;
    bool unitListRead_ = false;

  public:
    // The quit popup, a child of the kept object so it works in every scene.
    engine::Ref<engine::SceneObject> BackPopup;
    bool isMute = false;

    // Starts loading the scene and returns at once.
    void GoToLoad(std::string Scene);

    // The version popup's buttons: "YES" opens the store page and quits,
    // "NO" quits; any other name only plays the click.
    void VersionButton(engine::SceneObject* G);
    // The quit popup's buttons: "YES" quits, "NO" hides the popup so that
    // the next back key shows it again; any other name only plays the click.
    void BackPopupEvent(engine::SceneObject* G);

    // Read-only views of the private state, for the popups and tests.
    const std::string& MarketUrl() const { return marketURL; }
    bool VersionCheckPassed() const { return versioncheck; }
    bool BackPopupShown() const { return BackPopupState; }
    // Whether the unit-list service gave a usable list in this run. Without
    // one the main screen follows its offline rules.
    bool UnitListRead() const { return unitListRead_; }
    const std::string& AppInfoUrl() const { return AppInfoURL; }
    const std::string& BundleInfoUrl() const { return BundleInfoURL; }

    static void Reflect(engine::TypeBuilder<DataManager>& t);

  protected:
    void OnCreated() override;
    void Start() override;
    void Update() override;
    // The back key arrives as input, and the mute flag changes only in
    // frames that run: neither needs frames of its own.
    engine::UpdateNeed FramesNeeded() const override { return engine::UpdateNeed::WhenFramesRun; }

  private:
    Platform CURRENT_PLATFORM() const { return Platform::Android; }

    engine::Routine StartSequence();
    engine::Routine Load(std::string Scene);
    void GoIntroScene();
    // The popups' click: played, not waited for.
    void PlayClick();
    void LoadData();
    // Records the units whose folders are complete as on the device again,
    // after the store lost that.
    void RestoreUnitsOnTheDevice();
    void MakeUnitFolders();
    // A unit whose stored state is neither 0 nor 1, or whose folder was not
    // a folder, is not on the device; each is logged once.
    void SettleUnknownStates();
    // Partial downloads of units that are on the device have nothing left
    // to finish: they go at start.
    void DiscardPartialsOfStoredUnits();
    engine::Routine AppVersionCheck();
    engine::Routine BookListCheck();

    // Units whose folder had a file in its place at start.
    std::vector<int> notAFolder_;
};

}  // namespace app
