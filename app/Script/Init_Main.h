#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Script/Singleton.h"
#include "app/Script/TextFileReader.h"
#include "app/Script/UnitUpdate.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/TypeRegistry.h"

namespace engine {
class HttpRequest;
}

namespace app {

namespace download {
struct Failure;
}

class AudioList;
class DataManager;

// The main screen: one button per unit. A press on a unit whose files are on
// the device opens "Unit"; a unit that is not is downloaded file by file as
// its info file lists, behind an overlay and the unit's progress bar; without
// network the no-internet popup shows instead.
class Init_Main : public Singleton<Init_Main> {
  public:
    Init_Main();

    engine::Ref<DataManager> DM;
    engine::Ref<app::AudioList> AudioList;
    // Entry 0 is unit 1. Each button's name carries its unit number as the
    // second "_"-separated part, and it has the children "Unit_Image",
    // "existence" and "DownLoadBar".
    std::vector<engine::Ref<engine::SceneObject>> UnitButtonList;
    engine::Ref<engine::SceneObject> DownLoading_Img;
    engine::Ref<engine::SceneObject> Re_DownLoading_Img;
    engine::Ref<engine::SceneObject> Internet;
    // The popup that asks before a unit's files are removed: its "Panel/Size"
    // label names the unit and its size, its "Yes" and "NO" buttons call
    // RemoveUnitEvent.
    engine::Ref<engine::SceneObject> RemovePopup;
    // The info file of the running download.
    std::unique_ptr<TextFileReader> TFR;
    int32_t ClickBook = 0;
    bool DownLoadingState = false;

    bool Downloading() const { return *downloadsRunning_ > 0; }
    // True once a download has started or "Unit" is on its way in: further
    // presses, and the clicks of presses made before, do nothing.
    bool PressesIgnored() const { return Downloading() || openingUnit_; }
    // Online, with the unit list read in this run; otherwise the screen
    // follows its offline rules.
    bool UsesOnlineRules() const;

    static void Reflect(engine::TypeBuilder<Init_Main>& t);

    void Child_Setting();
    void book_button_click(engine::SceneObject* G);
    void Internet_Event(engine::SceneObject* G);
    void DownLoading_Event(engine::SceneObject* G);
    // The overlay's stop control: stops the running download the way a
    // failure does; once it has ended in failure, closes the overlays.
    void StopOrCloseDownload(engine::SceneObject* G);
    // A long press on a unit tile: for a unit on the device, asks whether to
    // remove it, naming its size on the device. Refused while a download
    // runs.
    void AskToRemoveUnit(engine::SceneObject* G);
    // The removal popup's buttons: "Yes" removes the unit asked about, "NO"
    // closes the popup.
    void RemoveUnitEvent(engine::SceneObject* G);
    // Removes the unit's files (the folder stays) and its chapters' records,
    // after recording it as not on the device; false when a download runs,
    // the unit is not on the device, or the store refused (nothing is
    // removed then).
    bool RemoveUnit(int index);

    engine::Routine book_Button_Event(engine::SceneObject* G);
    // Opens "Unit" when the folder of the current unit holds exactly four
    // files; otherwise fetches the unit again (online) or shows the
    // no-internet popup (offline).
    bool file_thenum_examine();
    engine::Routine DownLoadBundle(int32_t index);
    // A unit on the device with newer content: fetches the changed files
    // behind the download overlay, moves them in once all have come, and
    // opens the unit; stopped or failed, the unit opens as it was.
    engine::Routine UpdateUnit(int32_t index);

  protected:
    void Start() override;

  private:
    struct DownloadRun;

    engine::Routine StartUp();
    // Plays the click; `work` runs once it has played out.
    void PlayClick(std::function<void()> work);
    engine::SceneObject* UnitButton(int index) const;
    // Loads "Unit"; the unit in the data manager's Unit_num stays the one
    // that opens.
    void OpenUnit();

    // The steps of DownLoadBundle.
    DownloadRun BeginDownload(int index);
    std::shared_ptr<engine::HttpRequest> RequestInfoFile(DownloadRun& run);
    void ReadInfoFile(DownloadRun& run);
    // The step before each file's request: false, with a failure of its own
    // kind in `run`, when not even the free-space margin is left.
    bool RoomForNextFile(DownloadRun& run);
    std::shared_ptr<engine::HttpRequest> RequestFile(DownloadRun& run, size_t i);
    void ShowProgress(DownloadRun& run, size_t i, float fileProgress);
    void TakeFile(DownloadRun& run, size_t i, const engine::HttpRequest& request);
    void RecordOnDevice(DownloadRun& run);
    void ReportFailure(const DownloadRun& run);
    // The overlay of a download: "please wait" and a stop control while it
    // runs; the line that it stopped and a close control once it failed.
    // The overlay while a download runs, or after it ended with `failure`:
    // the message that says what happened and the close control.
    void ShowOverlayState(engine::SceneObject* overlay, const download::Failure* failure);
    // Empties and hides the bar of the download that failed last.
    void ClearFailedBar();
    void SettleUnitState(int index);
    // The tile's stars: shown while the unit is on the device, one lit per
    // chapter watched.
    void ShowWatchedStars(int index);
    // Saves the unit array under `key` with cell `index` set to `value`; the
    // array in memory changes only once the store has it. False, with the
    // failure in `run`, when the store refused.
    bool StoreCell(DownloadRun& run, std::vector<int32_t>& array, const char* key, int32_t value);
    // The same without a download: what the store said when it refused.
    std::optional<std::string> SaveCell(std::vector<int32_t>& array, int index, const char* key,
                                        int32_t value);

    // Newer content of the units on the device, looked for when the screen
    // opens online.
    update::UnitUpdates updates_;

    // Downloads under way. The banner leaves the tiles pressable, so a
    // press during a download must not start a second one over the same
    // files; the routine's frame holds a share, which outlives this screen
    // when the frame goes after it.
    std::shared_ptr<int> downloadsRunning_ = std::make_shared<int>(0);
    bool openingUnit_ = false;
    // The next download is a re-fetch: it shows the re-download overlay.
    bool refetching_ = false;
    // The stop control was pressed during the running download.
    bool stopRequested_ = false;
    // The unit index the removal popup asks about; -1 when it is not shown.
    int removalAsked_ = -1;
    // Downloads begun on this screen; the stop control's click acts only on
    // the one it was pressed for.
    uint64_t downloadsStarted_ = 0;
    // The bar of the unit whose download failed last, emptied when its
    // overlay is closed or the next download begins.
    engine::Ref<engine::SceneObject> failedBar_;
};

}  // namespace app
