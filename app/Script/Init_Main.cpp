/*
 * Drives the unit list: it marks which units can be used or are on the device, and turns a press
 * into opening, downloading, updating or removing a unit. A press is checked when it comes and
 * again after its click, then goes by the unit's DownLoadState to book_Button_Event, UpdateUnit or
 * file_thenum_examine. A download runs from BeginDownload through the info file and the files it
 * lists to RecordOnDevice, or to ReportFailure and SettleUnitState. The routines look at
 * stopRequested_ once a frame, and downloadsStarted_ tells one download from the next.
 */
#include "app/Script/Init_Main.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "app/AppSettings.h"
#include "app/Script/AudioList.h"
#include "app/Script/AudioManager.h"
#include "app/Script/ChapterRecords.h"
#include "app/Script/DataManager.h"
#include "app/Script/ScreenCommon.h"
#include "app/Script/Sound.h"
#include "app/Script/UnitDownload.h"
#include "app/Script/UnitRemoval.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"
#include "engine/net/HttpClient.h"
#include "engine/net/Reachability.h"
#include "engine/storage/FreeSpace.h"
#include "engine/storage/Storage.h"
#include "engine/ui/Button.h"
#include "engine/ui/ProgressBar.h"
#include "engine/ui/Text.h"

namespace app {

namespace {

using screen::kUnitCount;
using screen::Show;
// Any status other than NotReachable counts as online; whether the content host answers shows only
// in the request itself.
bool Online() {
    return engine::reachability().Status() != engine::NetworkReachability::NotReachable;
}

// A null object gives null, so a lookup under UnitButton(i) needs no check for a missing button
// first.
engine::SceneObject* Child(engine::SceneObject* o, std::string_view name) {
    return o ? o->Find(name) : nullptr;
}

// The first child of the first child: the inner panel of an overlay.
engine::SceneObject* InnerPanel(engine::SceneObject* overlay) {
    // The child count is checked at both levels before GetChild, so an overlay without an inner
    // panel gives null.
    if (!overlay || overlay->childCount() == 0)
        return nullptr;
    engine::SceneObject* first = overlay->GetChild(0);
    return first->childCount() > 0 ? first->GetChild(0) : nullptr;
}

// This only switches a button on; a button that Child_Setting passes over keeps the state the
// scene gave it.
void EnableButton(engine::SceneObject* o) {
    if (!o)
        return;
    if (auto* b = o->FindComponent<engine::Button>())
        b->pressable = true;
}

// A unit button without a "DownLoadBar" leads to a null bar here; the download then runs without
// showing its progress.
void ResetBar(engine::ProgressBar* bar) {
    if (bar)
        bar->SetCurrentValue(0);
}

void FillBar(engine::ProgressBar* bar, float fill) {
    if (bar)
        bar->SetFillAmount(fill);
}

// The unit number in a button's name: the text after the first "_", up to
// the next "_".
std::optional<int> UnitNumberOf(const engine::SceneObject* G) {
    if (!G)
        return std::nullopt;
    // The range is checked here once, so callers can subtract one and use the result as an index:
    // unit 11 becomes index 10.
    const auto n = screen::NumberInName(G->name(), 1);
    if (!n || *n < 1 || *n > kUnitCount)
        return std::nullopt;
    return *n;
}

// An index outside the array reads as 0, which for UseUnit means not usable and for DownLoadState
// not on the device.
template <class Array>
int32_t Cell(const Array& a, int index) {
    return index >= 0 && static_cast<size_t>(index) < a.size() ? a[static_cast<size_t>(index)] : 0;
}

// A write outside the array is dropped; the array never grows.
template <class Array>
void SetCell(Array& a, int index, int32_t value) {
    if (index >= 0 && static_cast<size_t>(index) < a.size())
        a[static_cast<size_t>(index)] = value;
}

// Counts a running download for as long as the routine's frame lives.
struct DownloadCount {
    // Shared with the component, so the count is still there for the destructor should the
    // routine's frame outlast the screen.
    std::shared_ptr<int> count;
    explicit DownloadCount(std::shared_ptr<int> c) : count(std::move(c)) { ++*count; }
    ~DownloadCount() { --*count; }
    // A copy would count down twice for one count up.
    DownloadCount(const DownloadCount&) = delete;
    DownloadCount& operator=(const DownloadCount&) = delete;
};

// Releases the request it watches when the routine's frame goes, also when
// the routine is stopped or its screen unloaded mid-transfer.
struct RequestRelease {
    // A reference to the routine's own variable, so it follows each new request put there; after a
    // reset there is nothing left to release.
    std::shared_ptr<engine::HttpRequest>& request;
    ~RequestRelease() {
        if (request)
            request->Release();
    }
};

}  // namespace

Init_Main::Init_Main() = default;

// The names given to RoutineMethod are the ones StartRoutine is called with below; a name changed
// in one place must be changed in the other.
void Init_Main::Reflect(engine::TypeBuilder<Init_Main>& t) {
    t.Field("AudioList", &Init_Main::AudioList)
        .Field("UnitButtonList", &Init_Main::UnitButtonList)
        .Field("DownLoading_Img", &Init_Main::DownLoading_Img)
        .Field("Re_DownLoading_Img", &Init_Main::Re_DownLoading_Img)
        .Field("Internet", &Init_Main::Internet)
        .Field("RemovePopup", &Init_Main::RemovePopup)
        .Operation("book_button_click", &Init_Main::book_button_click)
        .Operation("Internet_Event", &Init_Main::Internet_Event)
        .Operation("DownLoading_Event", &Init_Main::DownLoading_Event)
        .Operation("StopOrCloseDownload", &Init_Main::StopOrCloseDownload)
        .Operation("AskToRemoveUnit", &Init_Main::AskToRemoveUnit)
        .Operation("RemoveUnitEvent", &Init_Main::RemoveUnitEvent)
        .RoutineMethod("book_Button_Event", &Init_Main::book_Button_Event)
        .RoutineMethod("DownLoadBundle", &Init_Main::DownLoadBundle);
}

void Init_Main::Start() {
    StartRoutine(StartUp());
}

// Without a DataManager the buttons stay as the scene set them, and a press on a unit does
// nothing. The wait at the end also makes this function a coroutine.
engine::Routine Init_Main::StartUp() {
    DM = screen::FindDataManager("Init_Main");
    if (DM)
        Child_Setting();
    co_await engine::WaitNextFrame{};
}

// Takes the index counted from 0, while Unit_num, the folders and the log count units from 1: unit
// 3 is index 2. Null also stands for a button that was left unassigned.
engine::SceneObject* Init_Main::UnitButton(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= UnitButtonList.size())
        return nullptr;
    return UnitButtonList[static_cast<size_t>(index)].Get();
}

// Asked anew at each use, since the connection can come or go: a press may fall under other rules
// than those the list was drawn by.
bool Init_Main::UsesOnlineRules() const {
    return Online() && DM && DM->UnitListRead();
}

void Init_Main::Child_Setting() {
    if (!DM)
        return;
    // Online, the unit list's records decide which pictures appear. Otherwise the UseUnit array
    // alone decides.
    if (UsesOnlineRules()) {
        // Records past the buttons have nothing to switch on.
        const size_t count = std::min(DM->BookListData.size(), UnitButtonList.size());
        for (size_t i = 0; i < count; ++i) {
            // The value is compared as text, and a record without "use" is passed over like one
            // that says "false".
            if (RecordEntry(DM->BookListData[i], "use").value_or("") != "true")
                continue;
            engine::SceneObject* button = UnitButton(static_cast<int>(i));
            if (!button)
                continue;
            const int index = static_cast<int>(i);
            Show(Child(button, "Unit_Image"), true);
            // The picture needs only the record's "use", but the button can be pressed only if
            // UseUnit also holds 1. A unit may therefore be seen and not yet be open to a press.
            if (Cell(DM->UseUnit, index) == 1)
                EnableButton(button);
            Show(Child(button, "existence"), Cell(DM->DownLoadState, index) == 1);
            ShowWatchedStars(index);
        }
        // In the background: a tap does not wait for it.
        StartRoutine(updates_.Check(
            DM, [this](int index) { Show(Child(UnitButton(index), "UpdateMark"), true); }));
    } else {
        // Without the online rules the records are not looked at: a unit with 1 in UseUnit gets
        // both its picture and its button.
        const int count = static_cast<int>(DM->UseUnit.size());
        for (int i = 0; i < count; ++i) {
            if (Cell(DM->UseUnit, i) != 1)
                continue;
            engine::SceneObject* button = UnitButton(i);
            if (!button)
                continue;
            EnableButton(button);
            Show(Child(button, "Unit_Image"), true);
            if (Cell(DM->DownLoadState, i) == 1)
                Show(Child(button, "existence"), true);
            ShowWatchedStars(i);
        }
    }
}

// The work runs after the click, not during the press. Whatever it relies on can have changed by
// then, so the callers check their state again inside it.
void Init_Main::PlayClick(std::function<void()> work) {
    screen::PlayClickThen(*this, AudioList.Get(), std::move(work));
}

void Init_Main::book_button_click(engine::SceneObject* G) {
    const auto n = UnitNumberOf(G);
    if (!n) {
        engine::log::Error("book_button_click: no unit number 1 to 11 in the name \"" +
                           (G ? G->name() : std::string()) + "\"");
        return;
    }
    if (!DM)
        return;
    // Checked before Unit_num is written, so an ignored press does not change which unit counts as
    // the current one.
    if (PressesIgnored()) {
        engine::log::Info(
            "book_button_click: a unit is downloading or opening; the press on unit " +
            std::to_string(*n) + " is ignored");
        return;
    }
    const int index = *n - 1;
    engine::log::Info(std::to_string(index));
    DM->Unit_num = *n;
    engine::log::Info(std::to_string(DM->Unit_num));
    // The button is kept as a Ref, because the work runs later and passes it on to the routine as
    // a value.
    engine::Ref<engine::SceneObject> button(G);
    PlayClick([this, index, button] {
        // Two presses within one click: the first one's work wins, or the
        // second would download or open over it.
        if (PressesIgnored()) {
            engine::log::Info(
                "book_button_click: a unit is downloading or opening; the press on unit " +
                std::to_string(index + 1) + " is ignored");
            return;
        }
        // The state is read now, not at the press. 0 fetches the unit, and 1 opens it, with a
        // waiting update taken first when the online rules hold. So unit 4 with an update waiting
        // opens with its old content when there is no connection. Any other value does nothing.
        const int32_t state = Cell(DM->DownLoadState, index);
        if (state == 0) {
            StartRoutine(std::string_view("book_Button_Event"), engine::Value(button));
        } else if (state == 1 && updates_.Find(index) && UsesOnlineRules()) {
            StartRoutine(UpdateUnit(index));
        } else if (state == 1) {
            file_thenum_examine();
        }
    });
}

void Init_Main::Internet_Event(engine::SceneObject*) {
    PlayClick([this] { Show(Internet.Get(), false); });
}

void Init_Main::StopOrCloseDownload(engine::SceneObject*) {
    // The control does what it showed when it was pressed, to the download
    // it showed: a close must not stop a download that a tap on a unit
    // started while the click played, nor a stop close the overlay of the
    // failure that came meanwhile.
    const bool stop = Downloading();
    // The count serves as the download's identity. If it is 4 at the press and a new download
    // makes it 5 while the click plays, the work below is dropped.
    const uint64_t download = downloadsStarted_;
    PlayClick([this, stop, download] {
        if (download != downloadsStarted_)
            return;
        // The press and the present state must agree before anything is done. A stop only raises
        // the flag; the running routine sees it within a frame and does its own tidying, so the
        // overlay is not touched here.
        if (stop && Downloading()) {
            stopRequested_ = true;
        } else if (!stop && !Downloading()) {
            // The failure may stand on either overlay, depending on whether it was a first fetch
            // or a re-fetch, so both are hidden.
            Show(DownLoading_Img.Get(), false);
            Show(Re_DownLoading_Img.Get(), false);
            ClearFailedBar();
        }
    });
}

void Init_Main::ClearFailedBar() {
    // The failed unit's bar goes back to how it was before the download.
    if (engine::SceneObject* bar = failedBar_.Get()) {
        ResetBar(bar->FindComponent<engine::ProgressBar>());
        Show(bar, false);
    }
    // Forgotten once cleared, so a second call finds nothing to do and cannot hide the bar of a
    // later download.
    failedBar_.Reset();
}

void Init_Main::AskToRemoveUnit(engine::SceneObject* G) {
    const auto n = UnitNumberOf(G);
    if (!n || !DM)
        return;
    const int index = *n - 1;
    if (Cell(DM->DownLoadState, index) != 1) {
        // Nothing of it to free, and the hold's release clicks nothing: a
        // slow press on a unit to get is a tap.
        book_button_click(G);
        return;
    }
    if (PressesIgnored()) {
        engine::log::Info("AskToRemoveUnit: a unit is downloading or opening; unit " +
                          std::to_string(*n) + " is not removed");
        return;
    }
    PlayClick([this, index] {
        if (PressesIgnored())
            return;
        // Stays 0 if the folder cannot be counted: the popup still asks, since the size is only
        // information.
        uint64_t bytes = 0;
        if (const auto counted = removal::FolderBytes(screen::UnitFolder(index + 1))) {
            bytes = *counted;
        } else {
            engine::log::Error("AskToRemoveUnit: " + counted.error().Text());
        }
        engine::SceneObject* popup = RemovePopup.Get();
        if (!popup) {
            engine::log::Error("AskToRemoveUnit: no RemovePopup");
            return;
        }
        if (auto* size = Child(popup, "Panel/Size"); size && size->FindComponent<engine::Text>()) {
            size->FindComponent<engine::Text>()->text =
                std::to_string(index + 1) + "단원 · " + removal::MegabytesText(bytes);
        }
        // The popup's answer carries no unit number, so the index is kept here for
        // RemoveUnitEvent. It is set only when there is a popup to answer.
        removalAsked_ = index;
        engine::log::Info("unit " + std::to_string(index + 1) + " takes " + std::to_string(bytes) +
                          " bytes on the device; asked to remove it");
        Show(popup, true);
    });
}

void Init_Main::RemoveUnitEvent(engine::SceneObject* G) {
    // The name is copied at the press, so the work after the click does not need the pressed
    // object.
    const std::string name = G ? G->name() : std::string();
    PlayClick([this, name] {
        // Taken and cleared in one step: if the answer is pressed twice, the second call finds -1
        // and removes nothing.
        const int index = std::exchange(removalAsked_, -1);
        Show(RemovePopup.Get(), false);
        // Any name other than "Yes" counts as a refusal and only closes the popup.
        if (name == "Yes" && index >= 0)
            RemoveUnit(index);
    });
}

// False means that nothing was changed. Once the new state is saved the result is true, even if
// some files or marks could not be cleared; those failures are logged and the remaining steps
// still run.
bool Init_Main::RemoveUnit(int index) {
    if (!DM || index < 0 || index >= kUnitCount)
        return false;
    const int unit = index + 1;
    // Asked again at the last moment, because emptying the folder would take files away from under
    // a running transfer.
    if (Downloading()) {
        engine::log::Info("a download runs; unit " + std::to_string(unit) + " is not removed");
        return false;
    }
    if (Cell(DM->DownLoadState, index) != 1)
        return false;
    // Recorded first: should the removal stop half way, the unit is not on
    // the device, and a tap fetches it again.
    if (auto refused = SaveCell(DM->DownLoadState, index, "DownLoadState", 0)) {
        engine::log::Error("unit " + std::to_string(unit) +
                           " is not removed: its state could not be saved: " + *refused);
        return false;
    }
    const std::string folder = screen::UnitFolder(unit);
    if (const auto removed = removal::EmptyFolder(folder)) {
        engine::log::Info("unit " + std::to_string(unit) + " removed: " + std::to_string(*removed) +
                          " entries of " + folder);
    } else {
        engine::log::Error(
            "unit " + std::to_string(unit) +
            " is not on the device, but not every file went: " + removed.error().Text());
    }
    // Downloads keep the bytes of a broken transfer to resume from; those kept for this folder
    // must not outlive the unit.
    engine::http().DiscardPartialDownloads(folder);
    // What an update fetched or kept for the unit goes with it.
    const std::string updates = update::UpdateFolder(unit);
    if (engine::storage().DirectoryExists(updates)) {
        if (const auto emptied = removal::EmptyFolder(updates); !emptied) {
            engine::log::Error(
                "unit " + std::to_string(unit) +
                ": its update folder could not be emptied: " + emptied.error().Text());
        }
    }
    engine::http().DiscardPartialDownloads(updates);
    // Left in place, the waiting update would send a press on the unit to UpdateUnit once it had
    // been fetched again.
    updates_.Forget(index);
    Show(Child(UnitButton(index), "UpdateMark"), false);
    if (const engine::Result<void> forgotten = records::ForgetUnit(unit); !forgotten) {
        engine::log::Error(
            "unit " + std::to_string(unit) +
            ": its chapters' places and marks could not be cleared: " + forgotten.error().Text());
    }
    Show(Child(UnitButton(index), "existence"), false);
    // Comes after the state was set to 0, which is what makes it hide the stars.
    ShowWatchedStars(index);
    return true;
}

void Init_Main::DownLoading_Event(engine::SceneObject* G) {
    engine::Ref<engine::SceneObject> target(G);
    PlayClick([this, target] {
        // BeginDownload and UpdateUnit set the flag to false and hide the panel, so the first
        // press during a download opens it.
        DownLoadingState = !DownLoadingState;
        engine::SceneObject* o = target.Get();
        if (o && o->childCount() > 0)
            Show(o->GetChild(0), DownLoadingState);
    });
}

engine::Routine Init_Main::book_Button_Event(engine::SceneObject* G) {
    const auto n = UnitNumberOf(G);
    if (!n || !DM) {
        engine::log::Error(
            "book_Button_Event: no unit number 1 to 11 in the pressed button's name");
        co_return;
    }
    ClickBook = *n;
    engine::log::Info(std::to_string(ClickBook));
    DM->Unit_num = *n;
    if (UsesOnlineRules()) {
        // The routine takes the index from 0, so unit 5 is passed as 4. It runs on its own under
        // its name, and this one ends here.
        StartRoutine(std::string_view("DownLoadBundle"), engine::Value(*n - 1));
        co_return;
    }
    // A usable unit that is not on the device can only bring up the connection notice here. A unit
    // that is not usable gets no answer.
    if (Cell(DM->UseUnit, *n - 1) == 1) {
        if (Cell(DM->DownLoadState, *n - 1) != 1) {
            Show(Internet.Get(), true);
        } else {
            file_thenum_examine();
        }
    }
    co_await engine::WaitNextFrame{};
}

// Works on the unit in DM->Unit_num, which must be set before the call. True means only that the
// unit is being opened; a re-fetch that was started returns false as well.
bool Init_Main::file_thenum_examine() {
    if (!DM)
        return false;
    const int unit = DM->Unit_num;
    if (unit < 1 || unit > kUnitCount) {
        engine::log::Error("file_thenum_examine: Unit_num " + std::to_string(unit) +
                           " is not a unit number");
        return false;
    }
    const std::string folder = screen::UnitFolder(unit);
    engine::log::Info(folder);
    auto& files = engine::storage();
    if (!files.DirectoryExists(folder))
        return false;
    const auto listed = files.ListFiles(folder);
    if (!listed) {
        // Nothing here can make up for it: the unit neither opens nor is fetched.
        engine::Engine::ReportFailure("file_thenum_examine: " + listed.error().Text());
        return false;
    }
    const size_t count = listed->size();
    engine::log::Info(std::to_string(count));
    engine::SceneObject* button = UnitButton(unit - 1);
    // Only the number of files is compared, and it must match exactly: one file more or fewer
    // counts as incomplete.
    if (count == screen::kCompleteUnitFileCount) {
        Show(Child(button, "existence"), true);
        OpenUnit();
        return true;
    }
    if (UsesOnlineRules()) {
        engine::log::Info("안돼");
        engine::log::Info(std::to_string(unit));
        Show(Child(button, "existence"), false);
        if (Cell(DM->DownLoadState, unit - 1) == 1) {
            // Changed in memory only; BeginDownload writes the 0 to the store. Since a re-fetch
            // needs a 1 here, a second call does not start another.
            SetCell(DM->DownLoadState, unit - 1, 0);
            Show(InnerPanel(Re_DownLoading_Img.Get()), false);
            Show(Re_DownLoading_Img.Get(), true);
            // Raised before the routine starts, because BeginDownload reads it to choose the
            // overlay and then lowers it.
            refetching_ = true;
            StartRoutine(std::string_view("DownLoadBundle"), engine::Value(unit - 1));
        }
        return false;
    }
    // The unit is incomplete and cannot be fetched now, so the user is told about the connection.
    Show(Internet.Get(), true);
    return false;
}

// What one download knows as it goes.
struct Init_Main::DownloadRun {
    // Counted from 0 for the arrays and buttons; unit is one higher and goes into folder and file
    // names.
    int index = 0;
    int unit = 0;
    engine::Ref<engine::SceneObject> bar;
    engine::Ref<engine::SceneObject> overlay;
    std::string folder;
    std::string base;
    // Empty until ReadInfoFile has accepted the info file.
    download::BundleContents contents;
    // Once this is set the download is over: every later step is skipped until the failure is
    // reported.
    std::optional<download::Failure> failure;

    // Looked up at each use, because only the Ref is kept across the waits. Null when the unit has
    // no bar.
    engine::ProgressBar* progressBar() const {
        return bar ? bar->FindComponent<engine::ProgressBar>() : nullptr;
    }
    // Replaces the whole failure, so AtFile and FromRequest, which add to it, may only be called
    // afterwards.
    void Fail(download::Failure::Cause cause, std::string detail) {
        download::Failure f;
        f.cause = cause;
        f.unit = unit;
        f.detail = std::move(detail);
        failure = std::move(f);
    }
    // The failure came at file `i` of the info file's list.
    void AtFile(size_t i) {
        failure->file = contents.files[i];
        // Counted from 1 for the report: index 0 in a list of 12 is place 1 of 12.
        failure->place = i + 1;
        failure->count = contents.files.size();
    }
    // The failure is the request's.
    void FromRequest(const engine::HttpRequest& request) {
        // Copied out now, because the request is released soon after the failure is noted.
        failure->http = request.failure();
        failure->status = request.status();
    }
};

engine::Routine Init_Main::DownLoadBundle(int32_t index) {
    if (!DM || index < 0 || index >= kUnitCount) {
        engine::log::Error("DownLoadBundle: no unit index " + std::to_string(index));
        co_return;
    }
    // Counted only after the index has been accepted. The count falls again on each way out, also
    // when the frame is destroyed in the middle of a wait.
    const DownloadCount running(downloadsRunning_);
    DownloadRun run = BeginDownload(index);

    std::shared_ptr<engine::HttpRequest> request;
    // Declared after request and therefore destroyed before it, so the pointer it refers to is
    // still alive.
    RequestRelease releaseOnExit{request};
    // BeginDownload has already failed if the state could not be stored; nothing is requested
    // then.
    if (!run.failure)
        request = RequestInfoFile(run);
    if (request) {
        while (!request->isDone() && !stopRequested_)
            co_await engine::WaitEndOfFrame{};
        // Still unfinished after the loop can only mean a stop. A transfer that finished in the
        // same frame as the stop counts as finished, and the stop then takes effect at the first
        // listed file.
        if (!request->isDone()) {
            run.Fail(download::Failure::Cause::Stopped, "");
            run.failure->file = download::InfoFileName(run.unit);
        } else if (const auto& failed = request->error()) {
            run.Fail(download::CauseOfRequestFailure(request->failure()), failed->Text());
            run.failure->file = download::InfoFileName(run.unit);
            run.FromRequest(*request);
        }
        request->Release();
        request.reset();
    }
    if (!run.failure)
        ReadInfoFile(run);

    // Each file streams into the staging folder and is renamed into the unit
    // folder only when its transfer ended well.
    const size_t N = run.contents.files.size();
    // A failure in an earlier step leaves the list empty as well as ending the loop.
    for (size_t i = 0; !run.failure && i < N; ++i) {
        if (!stopRequested_) {
            if (!RoomForNextFile(run)) {
                run.AtFile(i);
                break;
            }
            request = RequestFile(run, i);
            while (!request->isDone() && !stopRequested_) {
                ShowProgress(run, i, request->progress());
                co_await engine::WaitEndOfFrame{};
            }
        }
        // The pointer is null when the stop came between two files, and the request unfinished
        // when it came during one. Both are reported as a stop at this file.
        if (!request || !request->isDone()) {
            run.Fail(download::Failure::Cause::Stopped, "");
            run.AtFile(i);
            break;
        }
        TakeFile(run, i, *request);
        if (run.failure)
            break;
        co_await engine::WaitNextFrame{};
        request->Release();
        request.reset();
    }
    // Runs only after the loop has gone through the whole list. It can fail itself, which is why
    // the failure is tested again below.
    if (!run.failure)
        RecordOnDevice(run);

    if (run.failure) {
        ReportFailure(run);
        // The partial file of a stopped transfer goes with its request.
        if (request)
            request->Release();
        co_await engine::WaitNextFrame{};
        StopRoutine("DownLoadBundle");
        if (run.failure->cause != download::Failure::Cause::Stopped)
            engine::log::Info("다운로드에 실패하였습니다.네트워크 에러");
        // BeginDownload set the state to 0 and RecordOnDevice may have stored only one of its two
        // values, so memory and marks are read back from the store.
        SettleUnitState(index);
        ShowOverlayState(run.overlay.Get(), &*run.failure);
        // The bar stays on screen as far as it got, until the overlay is closed or another
        // download begins; both go through ClearFailedBar.
        failedBar_ = run.bar;
        co_return;
    }

    Show(DownLoading_Img.Get(), false);
    Show(Re_DownLoading_Img.Get(), false);
    DM->Scene_num = 1;
    OpenUnit();
    co_await engine::WaitNextFrame{};
}

// Puts the screen into its downloading state and returns the record the other steps work on. It
// goes on after a failed store, so that the overlay is up to show that failure.
Init_Main::DownloadRun Init_Main::BeginDownload(int index) {
    DownloadRun run;
    run.index = index;
    run.unit = index + 1;
    run.folder = screen::UnitFolder(run.unit);
    // The unit counts as absent before its first file is touched, so a download cut short by the
    // app's end is not taken for a complete unit at the next start.
    StoreCell(run, DM->DownLoadState, "DownLoadState", 0);
    // A stop left over from an earlier download would end this one at once.
    stopRequested_ = false;
    // From here on, a stop or close pressed for the previous download no longer matches and is
    // dropped.
    ++downloadsStarted_;

    // One overlay at a time: a re-fetch shows the re-download overlay that
    // file_thenum_examine put up, any other download the download overlay.
    DownLoadingState = false;
    Show(InnerPanel(DownLoading_Img.Get()), false);
    // Remembered in the run, so that a failure appears on the overlay that was shown. refetching_
    // is read twice before it is lowered.
    run.overlay.Reset(refetching_ ? Re_DownLoading_Img.Get() : DownLoading_Img.Get());
    Show(refetching_ ? DownLoading_Img.Get() : Re_DownLoading_Img.Get(), false);
    refetching_ = false;
    // Set before the overlay is shown, so the text of an earlier failure does not appear first.
    ShowOverlayState(run.overlay.Get(), nullptr);
    Show(run.overlay.Get(), true);
    // A tap on a unit replaces a failure's overlay as its close would.
    ClearFailedBar();

    engine::SceneObject* button = UnitButton(index);
    Show(Child(button, "existence"), false);
    ShowWatchedStars(index);
    run.bar.Reset(Child(button, "DownLoadBar"));
    engine::log::Info(run.bar ? run.bar->name() : std::string("(no DownLoadBar)"));
    ResetBar(run.progressBar());
    // Must come after ClearFailedBar: on a new try of the same unit both are the same bar, and the
    // other order would hide it again.
    Show(run.bar.Get(), true);
    engine::log::Info(run.folder + "/BundleInfo.txt");
    return run;
}

// Each null result comes with run.failure set, so the caller needs to test only one of them for
// the reason.
std::shared_ptr<engine::HttpRequest> Init_Main::RequestInfoFile(DownloadRun& run) {
    using Cause = download::Failure::Cause;
    const size_t at = static_cast<size_t>(run.index);
    // The list may hold fewer records than there are units. Units are matched to records by
    // position, index 0 to the first record.
    if (at >= DM->BookListData.size()) {
        run.Fail(Cause::NoRecord,
                 "the list has " + std::to_string(DM->BookListData.size()) + " records");
        return nullptr;
    }
    const auto base = download::ContentBase(DM->BookListData[at]);
    if (!base) {
        run.Fail(Cause::NoRecord, "its record has no \"Url\" or no \"Path\"");
        return nullptr;
    }
    run.base = *base;
    // The folder is made at start; a folder removed since is made again.
    if (const auto made = engine::storage().CreateDirectory(run.folder); !made) {
        run.Fail(Cause::LocalFile, made.error().Text());
        return nullptr;
    }
    if (!RoomForNextFile(run)) {
        run.failure->file = download::InfoFileName(run.unit);
        return nullptr;
    }
    // Its location comes from the unit list: http or https only, and a
    // transfer that trickles ends. It is read whole: its size is limited.
    return engine::http().Download(download::InfoFileUrl(run.base, run.unit),
                                   run.folder + "/BundleInfo.txt", settings().InfoFileOptions());
}

void Init_Main::ReadInfoFile(DownloadRun& run) {
    // The info file must name the version and the files, each a plain name
    // inside the unit folder, before anything is fetched.
    std::string why;
    // An exception from reading the file becomes a failure of this download like any other unfit
    // info file, and the overlay can show it.
    try {
        TFR = std::make_unique<TextFileReader>(run.folder + "/BundleInfo.txt");
        if (auto contents = download::CheckInfoFile(*TFR, &why))
            run.contents = std::move(*contents);
    } catch (const std::exception& e) {
        why = e.what();
    }
    // The text alone tells success from failure, whether the check filled it in or an exception
    // did.
    if (!why.empty()) {
        run.Fail(download::Failure::Cause::BadInfo, why);
        run.failure->file = download::InfoFileName(run.unit);
    }
}

std::shared_ptr<engine::HttpRequest> Init_Main::RequestFile(DownloadRun& run, size_t i) {
    // A file that breaks off keeps its bytes, and the next press goes on
    // from them; the request's progress counts them, so the bar starts there.
    // A file placed before that the host confirms unchanged is kept.
    engine::HttpOptions resumable = settings().ContentTransferOptions();
    resumable.partial = engine::PartialDownload::KeepToResume;
    // The same name makes up the address on the host and the place in the unit folder, and is the
    // key to the digest.
    const std::string& name = run.contents.files[i];
    // Checked against the info file's digest, where it gives one, before
    // it is placed.
    if (auto digest = run.contents.sha256.find(name); digest != run.contents.sha256.end())
        resumable.sha256 = digest->second;
    return engine::http().Download(download::ContentFileUrl(run.base, name),
                                   run.folder + "/" + name, resumable);
}

bool Init_Main::RoomForNextFile(DownloadRun& run) {
    // A disk without even the margin free ends the download before it asks
    // for the file; the transfer then checks the file's announced length
    // with the margin before its first byte (ContentTransferOptions).
    const uint64_t margin = settings().contentFreeSpaceMarginBytes;
    const engine::Result<uint64_t> free = engine::FreeBytes(run.folder);
    // Free space that cannot be read ends the download as a local failure; it is not taken for
    // enough room.
    if (!free) {
        run.Fail(download::Failure::Cause::LocalFile, free.error().Text());
        return false;
    }
    // The file's size is not known yet, so 0 is passed and only the margin counts. With a margin
    // of 100 and 80 bytes free, the failure says that 80 are free and 100 must stay free.
    if (engine::HasRoomFor(*free, 0, margin))
        return true;
    run.Fail(download::Failure::Cause::NoSpace, std::to_string(*free) + " bytes are free, " +
                                                    std::to_string(margin) + " must stay free");
    return false;
}

// Each file takes an equal share of the bar, whatever its size. With 4 files, the third (i = 2)
// half done gives 2/4 + 1/4 × 0.5 = 0.625. It is called only from the file loop, so n is at least
// 1.
void Init_Main::ShowProgress(DownloadRun& run, size_t i, float fileProgress) {
    const float n = static_cast<float>(run.contents.files.size());
    FillBar(run.progressBar(), static_cast<float>(i) / n + (1.0f / n) * fileProgress);
}

// Judges a finished request and notes its failure in the run, but leaves releasing it to the
// caller.
void Init_Main::TakeFile(DownloadRun& run, size_t i, const engine::HttpRequest& request) {
    const size_t n = run.contents.files.size();
    if (const auto& failed = request.error()) {
        run.Fail(download::CauseOfRequestFailure(request.failure()), failed->Text());
        run.AtFile(i);
        run.FromRequest(request);
        return;
    }
    if (request.keptExisting()) {
        engine::log::Info("unit " + std::to_string(run.unit) + ": \"" +
                          engine::LogExcerpt(run.contents.files[i]) +
                          "\" is on the device and unchanged on the content host: kept");
    }
    engine::log::Info("에셋번들 다운로드 성공 : " + std::to_string(i + 1) + "번째");
    // The full share of the file is shown even if the last progress seen was lower: after the
    // third of 4 files the bar stands at 0.75.
    FillBar(run.progressBar(), static_cast<float>(i + 1) / static_cast<float>(n));
}

void Init_Main::RecordOnDevice(DownloadRun& run) {
    // Every file is in place: the unit counts as on the device once both
    // values are stored, and only then shows its mark.
    if (!StoreCell(run, DM->UnitVer, "Version", run.contents.version))
        return;
    // Stored last, because this value is what makes the unit count as present. If only the version
    // was saved, the state is still 0 and a press fetches the unit again.
    if (!StoreCell(run, DM->DownLoadState, "DownLoadState", 1))
        return;
    Show(run.bar.Get(), false);
    Show(Child(UnitButton(run.index), "existence"), true);
    ShowWatchedStars(run.index);
}

// Does what SaveCell does and also turns a refusal into the run's failure, so callers can simply
// return on false.
bool Init_Main::StoreCell(DownloadRun& run, std::vector<int32_t>& array, const char* key,
                          int32_t value) {
    if (auto refused = SaveCell(array, run.index, key, value)) {
        run.Fail(download::Failure::Cause::Store, *refused);
        return false;
    }
    return true;
}

// Gives the reason for a refusal, and nothing when it succeeded: a result that tests true means
// failure, the opposite of StoreCell.
std::optional<std::string> Init_Main::SaveCell(std::vector<int32_t>& array, int index,
                                               const char* key, int32_t value) {
    // The store takes the whole array under one key, so the change is made in a copy that carries
    // the other units' values along.
    std::vector<int32_t> next = array;
    SetCell(next, index, value);
    if (const engine::Result<void> saved = DM->PA.SaveArray(key, next); !saved)
        return std::string("\"") + key + "\": " + saved.error().Text();
    // Memory follows only once the store has accepted the array, so a refused save leaves it as it
    // was.
    array = std::move(next);
    return std::nullopt;
}

// Needs run.failure to be set. A stop is what the user asked for, so it is logged as information
// and not as an error.
void Init_Main::ReportFailure(const DownloadRun& run) {
    const std::string line = "다운로드 오류 : " + download::Describe(*run.failure);
    if (run.failure->cause == download::Failure::Cause::Stopped) {
        engine::log::Info(line);
    } else {
        engine::log::Error(line);
    }
}

// A null failure means that the download is running. The message and the stop control are shown
// then; a failure swaps them for its text and the close control.
void Init_Main::ShowOverlayState(engine::SceneObject* overlay, const download::Failure* failure) {
    if (!overlay)
        return;
    const bool failed = failure != nullptr;
    if (failed) {
        engine::SceneObject* stopped = overlay->Find("Stopped");
        if (auto* said = stopped ? stopped->FindComponent<engine::Text>() : nullptr)
            said->text = download::FailureMessage(download::KindOf(*failure));
    }
    Show(overlay->Find("Message"), !failed);
    Show(overlay->Find("Stopped"), failed);
    Show(overlay->Find("Stop/Stop"), !failed);
    Show(overlay->Find("Stop/Close"), failed);
}

void Init_Main::SettleUnitState(int index) {
    // Whichever write failed, the unit in memory and its mark now say what
    // the store holds, as the next start would read it.
    struct Stored {
        const char* key;
        std::vector<int32_t>& array;
        // The value taken when the key was never stored: version 1, and not on the device.
        int32_t missing;
    };
    // The entries are copied, but each holds a reference, so SetCell still writes into the
    // DataManager's arrays. Each key has its own try, so trouble with "Version" does not keep
    // "DownLoadState" from being read.
    for (Stored s :
         {Stored{"Version", DM->UnitVer, 1}, Stored{"DownLoadState", DM->DownLoadState, 0}}) {
        // Why the stored value cannot be read back, when it cannot.
        std::optional<std::string> unreadable;
        try {
            int32_t value = s.missing;
            const engine::Result<bool> present = DM->PA.KeyState(s.key);
            if (!present) {
                unreadable = present.error().Text();
            } else if (*present) {
                const engine::Result<std::vector<int32_t>> stored = DM->PA.LoadArray(s.key);
                if (!stored) {
                    unreadable = stored.error().Text();
                } else if (stored->size() != static_cast<size_t>(kUnitCount)) {
                    // A stored array of another length is not used for any unit; the value in
                    // memory stays.
                    continue;
                } else {
                    value = (*stored)[static_cast<size_t>(index)];
                }
            }
            // What could not be read leaves memory unchanged. A missing key, by contrast, does
            // write its default.
            if (!unreadable)
                SetCell(s.array, index, value);
        } catch (const std::exception& e) {
            unreadable = e.what();
        }
        if (unreadable) {
            engine::log::Error(std::string("DownLoadBundle: cannot read back \"") + s.key +
                               "\": " + *unreadable);
        }
    }
    Show(Child(UnitButton(index), "existence"), Cell(DM->DownLoadState, index) == 1);
    ShowWatchedStars(index);
}

void Init_Main::ShowWatchedStars(int index) {
    engine::SceneObject* stars = Child(UnitButton(index), "Watched_Dots");
    if (!stars || !DM)
        return;
    // The stars belong to a unit on the device; for any other the whole group is hidden and the
    // marks are not read.
    const bool onDevice = Cell(DM->DownLoadState, index) == 1;
    Show(stars, onDevice);
    if (!onDevice)
        return;
    // The stars show how many chapters were watched, not which: a count of 3 lights the first
    // three, whichever chapters they were.
    const int watched = records::WatchedCount(index + 1);
    for (int c = 1; c <= records::kChapterCount; ++c)
        Show(stars->Find("Star_" + std::to_string(c) + "/On"), c <= watched);
}

// Brings in the changed files of a unit that is already on the device, then opens it. Unlike
// DownLoadBundle, it opens the unit after a failure or a stop too, because the old content is
// still there.
engine::Routine Init_Main::UpdateUnit(int32_t index) {
    const update::Pending* pending = updates_.Find(index);
    const int unit = index + 1;
    const auto base = static_cast<size_t>(index) < DM->BookListData.size()
                          ? download::ContentBase(DM->BookListData[static_cast<size_t>(index)])
                          : std::nullopt;
    // Without a waiting update or an address to fetch from, the press is treated as a plain
    // request to open the unit.
    if (!pending || !base) {
        file_thenum_examine();
        co_return;
    }
    // Counted only past the fallback above, which may start a download that counts itself.
    const DownloadCount running(downloadsRunning_);
    stopRequested_ = false;
    ++downloadsStarted_;
    DownLoadingState = false;
    Show(InnerPanel(DownLoading_Img.Get()), false);
    Show(Re_DownLoading_Img.Get(), false);
    ShowOverlayState(DownLoading_Img.Get(), nullptr);
    Show(DownLoading_Img.Get(), true);
    engine::SceneObject* button = UnitButton(index);
    engine::Ref<engine::SceneObject> bar(Child(button, "DownLoadBar"));
    engine::ProgressBar* progress = bar ? bar->FindComponent<engine::ProgressBar>() : nullptr;
    ResetBar(progress);
    Show(bar.Get(), true);

    // The changed files come into the unit's update folder; the unit
    // folder is untouched until all of them are there.
    const std::vector<std::string> files = pending->changed;
    const std::string staged = update::UpdateFolder(unit);
    std::string failure;
    std::shared_ptr<engine::HttpRequest> request;
    RequestRelease releaseOnExit{request};
    engine::HttpOptions resumable = settings().ContentTransferOptions();
    resumable.partial = engine::PartialDownload::KeepToResume;
    // At least 1, so an empty list cannot lead to a division by zero. With 4 files, the second (i
    // = 1) half done gives 0.25 + 0.125 = 0.375.
    const float n = static_cast<float>(std::max<size_t>(files.size(), 1));
    for (size_t i = 0; failure.empty() && i < files.size(); ++i) {
        request = engine::http().Download(download::ContentFileUrl(*base, files[i]),
                                          engine::Storage::Join(staged, files[i]), resumable);
        while (!request->isDone() && !stopRequested_) {
            FillBar(progress, static_cast<float>(i) / n + request->progress() / n);
            co_await engine::WaitEndOfFrame{};
        }
        // A stop is noted as a failure text like any other, which ends the loop and skips the
        // Apply step.
        if (!request->isDone())
            failure = "stopped at " + files[i];
        else if (const auto& failed = request->error())
            failure = failed->Text();
        else
            engine::log::Info("새 내용 다운로드 성공 : " + std::to_string(i + 1) + "번째");
        // Reached after a stop, an error and a success alike, so no request is carried into the
        // next file.
        request->Release();
        request.reset();
        FillBar(progress, static_cast<float>(i + 1) / n);
    }
    if (failure.empty()) {
        // Only a complete set of changed files is applied; after a failure the staged ones are
        // left unused.
        if (const auto applied = updates_.Apply(index); !applied) {
            failure = applied.error().Text();
        } else {
            std::vector<int32_t> versions = DM->UnitVer;
            versions[static_cast<size_t>(index)] = pending->contents.version;
            // The changed copy goes to the store first and into memory only when it was saved.
            if (const engine::Result<void> saved = DM->PA.SaveArray("Version", versions); saved)
                DM->UnitVer = std::move(versions);
            else
                failure = saved.error().Text();
        }
    }
    // The bar and the overlay go on both outcomes, because the unit is opened next and nothing
    // waits for a close.
    Show(bar.Get(), false);
    Show(DownLoading_Img.Get(), false);
    if (failure.empty()) {
        engine::log::Info("새 내용으로 바꿈 : unit " + std::to_string(unit));
        Show(Child(button, "UpdateMark"), false);
        updates_.Forget(index);
    } else {
        // The mark and the waiting update stay, so the next press on the unit while online tries
        // again.
        engine::log::Info("새 내용을 받지 못함 : unit " + std::to_string(unit) + ": " + failure +
                          "; the unit opens as it was");
    }
    DM->Scene_num = 1;
    OpenUnit();
    co_await engine::WaitNextFrame{};
}

// The flag is raised before the load is asked for, so there is no moment in which the scene is on
// its way and the flag still down.
void Init_Main::OpenUnit() {
    openingUnit_ = true;
    engine::Scenes().LoadScene("Unit");
}

}  // namespace app
