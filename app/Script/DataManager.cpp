#include "app/Script/DataManager.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <utility>

#include "app/AppSettings.h"
#include "app/Script/AudioList.h"
#include "app/Script/AudioManager.h"
#include "app/Script/TextFileReader.h"
#include "app/Script/UnitDownload.h"
#include "app/Script/UnitListReply.h"
#include "app/Script/VersionReply.h"
#include "engine/audio/AudioListener.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"
#include "engine/net/HttpClient.h"
#include "engine/net/Reachability.h"
#include "engine/platform/Input.h"
#include "engine/platform/Screen.h"
#include "engine/platform/System.h"
#include "engine/storage/PreferenceStore.h"
#include "engine/storage/Storage.h"

namespace app {

namespace {

// Has the length that LoadData demands of a stored array, so code that indexes by unit number
// stays in range.
std::vector<int32_t> Filled(int32_t value) {
    return std::vector<int32_t>(DataManager::kUnitCount, value);
}

// The array of every unit stored under `key`, or the store's failure to
// read it; a text that is not such an array throws PrefArray::FormatError.
engine::Result<std::vector<int32_t>> StoredUnitArray(PrefArray& arrays, const char* key) {
    const engine::Result<std::string> text = engine::prefs().GetString(key);
    if (!text)
        return text.error();
    // Eleven cells take at most 131 bytes: a longer text is not one the app
    // wrote, and is not split at all.
    if (text->size() > DataManager::kStoredArrayLimitBytes) {
        throw PrefArray::FormatError("it is " + std::to_string(text->size()) +
                                     " bytes long, more than the limit of " +
                                     std::to_string(DataManager::kStoredArrayLimitBytes));
    }
    engine::Result<std::vector<int32_t>> stored = arrays.LoadArray(key);
    if (stored && stored->size() != static_cast<size_t>(DataManager::kUnitCount)) {
        throw PrefArray::FormatError("it holds " + std::to_string(stored->size()) +
                                     " values instead of " +
                                     std::to_string(DataManager::kUnitCount));
    }
    return stored;
}

// The content version of a unit whose folder is complete: four files, among
// them a well-formed info file and every file it lists; nothing otherwise.
std::optional<int32_t> VersionOfCompleteUnit(int unit) {
    engine::Storage& files = engine::storage();
    const std::string folder = screen::UnitFolder(unit);
    const std::string info = folder + "/BundleInfo.txt";
    if (!files.DirectoryExists(folder))
        return std::nullopt;
    const auto listed = files.ListFiles(folder);
    if (!listed || listed->size() != screen::kCompleteUnitFileCount || !files.FileExists(info))
        return std::nullopt;
    try {
        // An info file longer than a download may bring was not downloaded.
        std::error_code ec;
        const auto size = std::filesystem::file_size(info, ec);
        if (ec || size > settings().contentMaxInfoFileBytes)
            return std::nullopt;
        const auto contents = download::CheckInfoFile(TextFileReader(info), nullptr);
        if (!contents)
            return std::nullopt;
        for (const auto& name : contents->files) {
            if (!files.FileExists(folder + "/" + name))
                return std::nullopt;
        }
        return contents->version;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The usable reply of a finished service request, or nothing; a failed
// request or an unusable reply is logged at error level with its reason.
template <class Reply>
std::optional<Reply> ReadReply(const engine::HttpRequest& request, const char* service) {
    std::string why;
    std::optional<Reply> reply;
    if (const auto& failed = request.error()) {
        why = failed->Text();
    } else {
        reply = Reply::Read(request.text(), &why);
    }
    if (!reply)
        engine::log::Error(std::string("the ") + service + " service failed: " + why);
    return reply;
}

}  // namespace

void DataManager::Reflect(engine::TypeBuilder<DataManager>& t) {
    t.Field("version_Popup", &DataManager::version_Popup)
        .Field("Book_num", &DataManager::Book_num)
        .Field("Scene_num", &DataManager::Scene_num)
        .Field("Unit_num", &DataManager::Unit_num)
        .Field("Mediastate", &DataManager::Mediastate)
        .Field("AudioList", &DataManager::AudioList)
        .Field("UseUnit", &DataManager::UseUnit)
        .Field("UnitVer", &DataManager::UnitVer)
        .Field("DownLoadState", &DataManager::DownLoadState)
        .Field("BackPopup", &DataManager::BackPopup)
        .Field("isMute", &DataManager::isMute)
        .Operation("GoToLoad", &DataManager::GoToLoad)
        .Operation("VersionButton", &DataManager::VersionButton)
        .Operation("BackPopupEvent", &DataManager::BackPopupEvent)
        .RoutineMethod("Load", &DataManager::Load);
}

void DataManager::OnCreated() {
    const AppSettings& s = settings();
    MarketURL = {{Platform::Android, s.StorePage("Android")}, {Platform::iOS, s.StorePage("iOS")}};
    AppInfoURL = s.serviceHost + "/service/version.aspx?appid=";
    BundleInfoURL = s.serviceHost + "/service/list.aspx?appid=";
}

void DataManager::Start() {
    StartRoutine("StartSequence", StartSequence());
}

void DataManager::Update() {
    if (engine::input().GetKeyDown(engine::Key::Escape)) {
        // Each press flips the state, so a second Escape closes the popup again.
        BackPopupState = !BackPopupState;
        screen::Show(BackPopup.Get(), BackPopupState);
    }
    // Set every frame, so a change of isMute takes effect without a call. It acts on the listener
    // and leaves each sound's own volume alone.
    engine::AudioListener::SetVolume(isMute ? 0.0f : 1.0f);
}

void DataManager::GoToLoad(std::string Scene) {
    // The name is moved into the routine's own parameter, because the routine is still using it
    // after this call has returned.
    StartRoutine("Load", Load(std::move(Scene)));
}

void DataManager::GoIntroScene() {
    GoToLoad("Intro");
}

void DataManager::PlayClick() {
    if (!AudioList) {
        engine::log::Error("DataManager: no AudioList for the click sound");
        return;
    }
    // The list must hold a clip named "btn": GetAudioClip throws for a name it lacks.
    AudioManager::Main().PlayNewSoundClip(AudioList->GetAudioClip("btn"), "btn", 1.0f, false,
                                          false);
}

// The pressed control is told by its object name, so renaming "YES" or "NO" in the scene disables
// its action and leaves just the click sound.
void DataManager::VersionButton(engine::SceneObject* G) {
    PlayClick();
    if (!G)
        return;
    // The app quits at once; the click is not waited for.
    if (G->name() == "YES") {
        engine::system().OpenURL(marketURL);
        engine::system().Quit();
    } else if (G->name() == "NO") {
        engine::system().Quit();
    }
}

void DataManager::BackPopupEvent(engine::SceneObject* G) {
    PlayClick();
    if (!G)
        return;
    if (G->name() == "YES") {
        engine::system().Quit();
    } else if (G->name() == "NO") {
        // The state is cleared together with the popup; otherwise the next Escape would flip it
        // from true to false and show nothing.
        BackPopupState = false;
        screen::Show(BackPopup.Get(), false);
    }
}

engine::Routine DataManager::Load(std::string Scene) {
    engine::system().CollectMemory();
    auto op = engine::Scenes().LoadSceneAsync(Scene);
    co_await op;
    // An operation that is not done after the wait falls through to the direct load of the same
    // scene below.
    if (op->isDone()) {
        co_await engine::WaitEndOfFrame{};
        co_return;
    }
    engine::Scenes().LoadScene(Scene);
}

engine::Routine DataManager::StartSequence() {
    engine::screen().SetSleepTimeout(engine::SleepTimeout::NeverSleep);
    marketURL = MarketURL[CURRENT_PLATFORM()];
    engine::Scenes().KeepAcrossLoads(&object());
    MakeUnitFolders();
    LoadData();
    DiscardPartialsOfStoredUnits();

    if (engine::reachability().Status() == engine::NetworkReachability::NotReachable) {
        GoToLoad("Intro");
        co_return;
    }
    // The version request goes out as its check starts; what the intro
    // plays is read while the services answer.
    engine::RoutineHandle versionCheck = StartRoutine("AppVersionCheck", AppVersionCheck());
    engine::Scenes().Prefetch("Intro");
    co_await versionCheck;
    co_await StartRoutine("BookListCheck", BookListCheck());
    if (versioncheck)
        GoToLoad("Intro");
}

void DataManager::MakeUnitFolders() {
    engine::Storage& files = engine::storage();
    // Without its folder a unit cannot be downloaded; the rest still works.
    const auto cannotCreate = [](const engine::Error& error) {
        engine::log::Error("cannot create the unit folder: " + error.Text());
    };
    for (int n = 1; n <= kUnitCount; ++n) {
        const std::string path = screen::UnitFolder(n);
        if (!files.DirectoryExists(path) && files.Exists(path)) {
            // A file (or a broken link) where the folder belongs: kept
            // aside, and the unit is fetched again into a new folder.
            const auto aside = files.MoveAside(path, "not-a-folder");
            if (!aside) {
                cannotCreate(aside.error());
                continue;
            }
            notAFolder_.push_back(n);
            engine::log::Error("the unit folder \"" + path +
                               "\" is not a folder: it was moved to \"" + *aside + "\", and unit " +
                               std::to_string(n) + " is taken as not on the device");
        }
        if (!files.DirectoryExists(path)) {
            if (const auto made = files.CreateDirectory(path); !made)
                cannotCreate(made.error());
        }
    }
}

void DataManager::DiscardPartialsOfStoredUnits() {
    for (int n = 1; n <= kUnitCount; ++n) {
        // Only units recorded as downloaded are cleared; partial files of other units stay. The
        // size test guards the index, as n - 1 could lie past the end of a shorter array.
        if (static_cast<size_t>(n - 1) < DownLoadState.size() && DownLoadState[n - 1] == 1)
            engine::http().DiscardPartialDownloads(screen::UnitFolder(n));
    }
}

void DataManager::LoadData() {
    struct Entry {
        const char* key;
        std::vector<int32_t>& array;
        int32_t fallback;
    };
    bool lost = false;
    bool stateMissing = false;
    for (Entry e : {Entry{"Use", UseUnit, 0}, Entry{"Version", UnitVer, 1},
                    Entry{"DownLoadState", DownLoadState, 0}}) {
        // Why the stored array cannot be used, when it cannot.
        std::optional<std::string> unreadable;
        try {
            const engine::Result<bool> present = PA.KeyState(e.key);
            if (!present) {
                unreadable = present.error().Text();
            } else if (!*present) {
                for (auto& cell : e.array)
                    cell = e.fallback;
                stateMissing = stateMissing || &e.array == &DownLoadState;
                continue;
            } else if (engine::Result<std::vector<int32_t>> stored = StoredUnitArray(PA, e.key);
                       !stored) {
                unreadable = stored.error().Text();
            } else {
                e.array = std::move(stored).value();
            }
        } catch (const std::exception& error) {
            unreadable = error.what();
        }
        if (unreadable) {
            // Only damaged storage gets here: start from the defaults.
            engine::log::Error(std::string("cannot read the stored unit array \"") + e.key +
                               "\", using the defaults: " + *unreadable);
            e.array = Filled(e.fallback);
            lost = lost || &e.array == &DownLoadState;
        }
    }
    // A store made afresh, found empty or missing, or a lost
    // "DownLoadState", no longer knows which units are on the device; their
    // folders still do.
    if (lost || engine::prefs().recreated() || stateMissing)
        RestoreUnitsOnTheDevice();
    SettleUnknownStates();
}

void DataManager::SettleUnknownStates() {
    for (int unit : notAFolder_) {
        const size_t i = static_cast<size_t>(unit - 1);
        if (i < DownLoadState.size())
            DownLoadState[i] = 0;
    }
    for (size_t i = 0; i < DownLoadState.size(); ++i) {
        const int32_t state = DownLoadState[i];
        if (state == 0 || state == 1)
            continue;
        // Only 0 and 1 are ever stored: the unit is fetched again when tapped.
        DownLoadState[i] = 0;
        engine::log::Error("unit " + std::to_string(i + 1) + " has the stored state " +
                           std::to_string(state) +
                           ", neither 0 nor 1: it is taken as not on the device");
    }
}

void DataManager::RestoreUnitsOnTheDevice() {
    bool restored = false;
    for (int unit = 1; unit <= kUnitCount; ++unit) {
        const size_t i = static_cast<size_t>(unit - 1);
        if (DownLoadState[i] == 1)
            continue;
        const auto version = VersionOfCompleteUnit(unit);
        if (!version)
            continue;
        // It was offered when it was downloaded, so it opens offline too.
        UseUnit[i] = 1;
        UnitVer[i] = *version;
        DownLoadState[i] = 1;
        restored = true;
        engine::log::Info("unit " + std::to_string(unit) +
                          " is complete on the device: it is recorded as downloaded again");
    }
    if (!restored)
        return;
    for (auto [key, array] : {std::pair{"Use", &UseUnit}, std::pair{"Version", &UnitVer},
                              std::pair{"DownLoadState", &DownLoadState}}) {
        // A failure is logged by SaveArray; the arrays hold for this run.
        static_cast<void>(PA.SaveArray(key, *array));
    }
}

engine::Routine DataManager::AppVersionCheck() {
    auto request = engine::http().Get(AppInfoURL + std::to_string(AppID[CURRENT_PLATFORM()]),
                                      settings().ServiceRequestOptions());
    co_await request;
    // The reply is read before Release, since ReadReply takes the text and the error from the
    // request.
    const std::optional<VersionReply> reply = ReadReply<VersionReply>(*request, "version");
    request->Release();
    if (!reply) {
        GoIntroScene();
        co_return;
    }
    // Checked whatever version is reported. marketURL is the address that the version popup's
    // "YES" opens, and a refused address leaves the earlier one in force.
    if (VersionReply::IsStoreAddress(reply->upDataURL)) {
        marketURL = reply->upDataURL;
    } else {
        // The address goes to the system's URL handler: only store pages and
        // web pages, never a file or an app link from the network.
        engine::log::Error("the version service's \"upDataURL\" is not a store page, keeping " +
                           marketURL + ": " + engine::LogExcerpt(reply->upDataURL));
    }
    // Only a strictly higher number opens the popup: with the app at 12, a reply of 12 passes and
    // 13 offers the update.
    if (reply->version > AppVer[CURRENT_PLATFORM()]) {
        engine::log::Info("the version service reports version " + std::to_string(reply->version) +
                          ", newer than this app's " + std::to_string(AppVer[CURRENT_PLATFORM()]) +
                          ": the version popup offers the update");
        screen::Show(version_Popup.Get(), true);
        versioncheck = false;
    } else {
        versioncheck = true;
    }
}

engine::Routine DataManager::BookListCheck() {
    auto request = engine::http().Get(BundleInfoURL + std::to_string(AppID[CURRENT_PLATFORM()]),
                                      settings().ServiceRequestOptions());
    co_await request;
    std::optional<UnitListReply> reply = ReadReply<UnitListReply>(*request, "unit-list");
    request->Release();
    if (!reply) {
        GoIntroScene();
        co_return;
    }
    for (size_t i = 0; i < reply->records.size(); ++i) {
        // Cells past the eleventh unit have no meaning; their records are kept.
        if (i < UseUnit.size())
            UseUnit[i] = reply->use[i];
        BookListData.push_back(std::move(reply->records[i]));
    }
    unitListRead_ = true;
    // A failure is logged by SaveArray; the flags hold for this run.
    static_cast<void>(PA.SaveArray("Use", UseUnit));
}

}  // namespace app
