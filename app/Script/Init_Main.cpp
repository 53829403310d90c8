#include "app/Script/Init_Main.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "app/AppSettings.h"
#include "app/Script/AudioList.h"
#include "app/Script/AudioManager.h"
#include "app/Script/DataManager.h"
#include "app/Script/ScreenCommon.h"
#include "app/Script/Sound.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"
#include "engine/net/HttpClient.h"
#include "engine/net/Reachability.h"
#include "engine/storage/Storage.h"
#include "engine/ui/Button.h"
#include "engine/ui/ProgressBar.h"

namespace app {

namespace {

using screen::kUnitCount;
using screen::Show;

bool Online() {
    return engine::reachability().Status() != engine::NetworkReachability::NotReachable;
}

engine::SceneObject* Child(engine::SceneObject* o, std::string_view name) {
    return o ? o->Find(name) : nullptr;
}

// The first child of the first child: the inner panel of an overlay.
engine::SceneObject* InnerPanel(engine::SceneObject* overlay) {
    if (!overlay || overlay->childCount() == 0)
        return nullptr;
    engine::SceneObject* first = overlay->GetChild(0);
    return first->childCount() > 0 ? first->GetChild(0) : nullptr;
}

void EnableButton(engine::SceneObject* o) {
    if (!o)
        return;
    if (auto* b = o->GetComponent<engine::Button>())
        b->interactable = true;
}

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
    const auto n = screen::NumberInName(G->name(), 1);
    if (!n || *n < 1 || *n > kUnitCount)
        return std::nullopt;
    return *n;
}

// A record entry as text; absent when the record lacks it.
template <class Record>
std::optional<std::string> Entry(const Record& record, const std::string& key) {
    auto it = record.find(key);
    if (it == record.end())
        return std::nullopt;
    if constexpr (requires { it->second.has_value(); }) {
        return it->second;
    } else {
        return std::optional<std::string>(it->second);
    }
}

template <class Array>
int32_t Cell(const Array& a, int index) {
    return index >= 0 && static_cast<size_t>(index) < a.size() ? a[static_cast<size_t>(index)] : 0;
}

template <class Array>
void SetCell(Array& a, int index, int32_t value) {
    if (index >= 0 && static_cast<size_t>(index) < a.size())
        a[static_cast<size_t>(index)] = value;
}

// Counts a running download for as long as the routine's frame lives.
struct DownloadCount {
    std::shared_ptr<int> count;
    explicit DownloadCount(std::shared_ptr<int> c) : count(std::move(c)) { ++*count; }
    ~DownloadCount() { --*count; }
    DownloadCount(const DownloadCount&) = delete;
    DownloadCount& operator=(const DownloadCount&) = delete;
};

// Releases the request it watches when the routine's frame goes, also when
// the routine is stopped or its screen unloaded mid-transfer.
struct RequestRelease {
    std::shared_ptr<engine::HttpRequest>& request;
    ~RequestRelease() {
        if (request)
            request->Release();
    }
};

}  // namespace

Init_Main::Init_Main() = default;

void Init_Main::Reflect(engine::TypeBuilder<Init_Main>& t) {
    t.Field("AudioList", &Init_Main::AudioList)
        .Field("UnitButtonList", &Init_Main::UnitButtonList)
        .Field("DownLoading_Img", &Init_Main::DownLoading_Img)
        .Field("Re_DownLoading_Img", &Init_Main::Re_DownLoading_Img)
        .Field("Internet", &Init_Main::Internet)
        .Operation("book_button_click", &Init_Main::book_button_click)
        .Operation("Internet_Event", &Init_Main::Internet_Event)
        .Operation("DownLoading_Event", &Init_Main::DownLoading_Event)
        .RoutineMethod("book_Button_Event", &Init_Main::book_Button_Event)
        .RoutineMethod("DownLoadBundle", &Init_Main::DownLoadBundle);
}

std::string Init_Main::UnitFolder(int unitNumber) {
    return screen::UnitFolder(unitNumber);
}

bool Init_Main::IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

void Init_Main::Start() {
    StartRoutine(StartUp());
}

engine::Routine Init_Main::StartUp() {
    DM = screen::FindDataManager("Init_Main");
    if (DM)
        Child_Setting();
    co_await engine::WaitNextFrame{};
}

engine::SceneObject* Init_Main::UnitButton(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= UnitButtonList.size())
        return nullptr;
    return UnitButtonList[static_cast<size_t>(index)].Get();
}

void Init_Main::Child_Setting() {
    if (!DM)
        return;
    if (Online()) {
        // Records past the buttons have nothing to switch on.
        const size_t count = std::min(DM->BookListData.size(), UnitButtonList.size());
        for (size_t i = 0; i < count; ++i) {
            if (Entry(DM->BookListData[i], "use").value_or("") != "true")
                continue;
            engine::SceneObject* button = UnitButton(static_cast<int>(i));
            if (!button)
                continue;
            const int index = static_cast<int>(i);
            Show(Child(button, "Unit_Image"), true);
            if (Cell(DM->UseUnit, index) == 1)
                EnableButton(button);
            Show(Child(button, "existence"), Cell(DM->DownLoadState, index) == 1);
        }
    } else {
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
        }
    }
}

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
        const int32_t state = Cell(DM->DownLoadState, index);
        if (state == 0) {
            StartRoutine(std::string_view("book_Button_Event"), engine::Value(button));
        } else if (state == 1) {
            file_thenum_examine();
        }
    });
}

void Init_Main::Internet_Event(engine::SceneObject*) {
    PlayClick([this] { Show(Internet.Get(), false); });
}

void Init_Main::DownLoading_Event(engine::SceneObject* G) {
    engine::Ref<engine::SceneObject> target(G);
    PlayClick([this, target] {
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
    if (Online()) {
        StartRoutine(std::string_view("DownLoadBundle"), engine::Value(*n - 1));
        co_return;
    }
    if (Cell(DM->UseUnit, *n - 1) == 1) {
        if (Cell(DM->DownLoadState, *n - 1) != 1) {
            Show(Internet.Get(), true);
        } else {
            file_thenum_examine();
        }
    }
    co_await engine::WaitNextFrame{};
}

bool Init_Main::file_thenum_examine() {
    if (!DM)
        return false;
    const int unit = DM->Unit_num;
    if (unit < 1 || unit > kUnitCount) {
        engine::log::Error("file_thenum_examine: Unit_num " + std::to_string(unit) +
                           " is not a unit number");
        return false;
    }
    const std::string folder = UnitFolder(unit);
    engine::log::Info(folder);
    auto& files = engine::storage();
    if (!files.DirectoryExists(folder))
        return false;
    const size_t count = files.ListFiles(folder).size();
    engine::log::Info(std::to_string(count));
    engine::SceneObject* button = UnitButton(unit - 1);
    if (count == screen::kCompleteUnitFileCount) {
        Show(Child(button, "existence"), true);
        OpenUnit();
        return true;
    }
    if (Online()) {
        engine::log::Info("안돼");
        engine::log::Info(std::to_string(unit));
        Show(Child(button, "existence"), false);
        if (Cell(DM->DownLoadState, unit - 1) == 1) {
            SetCell(DM->DownLoadState, unit - 1, 0);
            Show(InnerPanel(Re_DownLoading_Img.Get()), false);
            Show(Re_DownLoading_Img.Get(), true);
            StartRoutine(std::string_view("DownLoadBundle"), engine::Value(unit - 1));
        }
        return false;
    }
    Show(Internet.Get(), true);
    return false;
}

engine::Routine Init_Main::DownLoadBundle(int32_t index) {
    if (!DM || index < 0 || index >= kUnitCount) {
        engine::log::Error("DownLoadBundle: no unit index " + std::to_string(index));
        co_return;
    }
    const DownloadCount running(downloadsRunning_);
    const int unit = index + 1;
    SetCell(DM->DownLoadState, index, 0);
    DM->PA.SaveArray("DownLoadState", DM->DownLoadState);

    DownLoadingState = false;
    Show(InnerPanel(DownLoading_Img.Get()), false);
    Show(DownLoading_Img.Get(), true);

    engine::SceneObject* button = UnitButton(index);
    Show(Child(button, "existence"), false);
    engine::Ref<engine::SceneObject> barObject(Child(button, "DownLoadBar"));
    engine::log::Info(barObject ? barObject->name() : std::string("(no DownLoadBar)"));
    auto progressBar = [&barObject]() -> engine::ProgressBar* {
        return barObject ? barObject->GetComponent<engine::ProgressBar>() : nullptr;
    };
    ResetBar(progressBar());
    Show(barObject.Get(), true);

    const std::string folder = UnitFolder(unit);
    const std::string infoPath = folder + "/BundleInfo.txt";
    engine::log::Info(infoPath);

    std::string failure;
    std::shared_ptr<engine::HttpRequest> request;
    RequestRelease releaseOnExit{request};

    std::string base;
    if (static_cast<size_t>(index) < DM->BookListData.size()) {
        const auto& record = DM->BookListData[static_cast<size_t>(index)];
        const auto url = Entry(record, "Url");
        const auto path = Entry(record, "Path");
        if (url && path) {
            base = *url + *path;
        } else {
            failure =
                "the unit list gives no \"Url\" and \"Path\" for unit " + std::to_string(unit);
        }
    } else {
        failure = "the unit list has no record for unit " + std::to_string(unit);
    }

    if (failure.empty()) {
        try {
            // The folder is made at start; a folder removed since is made again.
            engine::storage().CreateDirectory(folder);
            request =
                engine::http().Download(base + "AssetBundleInfo_" + std::to_string(unit) + ".txt",
                                        infoPath, settings().ContentTransferOptions());
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (request) {
        co_await request;
        if (!request->error().empty())
            failure = request->error();
        request->Release();
        request.reset();
    }

    // The info file must name the version and the files, each a plain name
    // inside the unit folder, before anything is fetched.
    int32_t version = 0;
    std::vector<std::string> names;
    if (failure.empty()) {
        try {
            TFR = std::make_unique<TextFileReader>(infoPath);
            const auto& sections = TFR->ReturnData;
            const auto ver = sections.find("VerSion");
            const auto files = sections.find("Files");
            std::optional<int32_t> parsed;
            if (TFR->ioFailed()) {
                failure = "the info file " + infoPath + " could not be read";
            } else if (ver == sections.end() || ver->second.empty()) {
                failure = "the info file " + infoPath + " has no \"VerSion\" record";
            } else if (!(parsed = screen::WholeNumber(ver->second.front().Value))) {
                failure = "the info file's version \"" + ver->second.front().Value +
                          "\" is not a whole number";
            } else if (files == sections.end()) {
                failure = "the info file " + infoPath + " has no \"Files\" section";
            } else {
                version = *parsed;
                for (const auto& record : files->second) {
                    if (!IsPlainFileName(record.Value)) {
                        failure = "the info file names \"" + record.Value +
                                  "\", which is not a plain file name";
                        break;
                    }
                    names.push_back(record.Value);
                }
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty())
            engine::log::Error("DownLoadBundle: " + failure);
    }

    // Each file streams into the staging folder and is renamed into the unit
    // folder only when its transfer ended well.
    const size_t N = names.size();
    for (size_t i = 0; failure.empty() && i < N; ++i) {
        const std::string localPath = folder + "/" + names[i];
        try {
            request = engine::http().Download(base + names[i], localPath,
                                              settings().ContentTransferOptions());
        } catch (const std::exception& e) {
            failure = e.what();
            break;
        }
        while (!request->isDone()) {
            FillBar(progressBar(), static_cast<float>(i) / static_cast<float>(N) +
                                       (1.0f / static_cast<float>(N)) * request->progress());
            co_await engine::WaitEndOfFrame{};
        }
        if (!request->error().empty()) {
            failure = request->error();
            break;
        }
        engine::log::Info("에셋번들 다운로드 성공 : " + std::to_string(i + 1) + "번째");
        FillBar(progressBar(), static_cast<float>(i + 1) / static_cast<float>(N));
        co_await engine::WaitNextFrame{};
        request->Release();
        request.reset();
    }

    if (!failure.empty()) {
        engine::log::Info("다운로드 오류 : " + failure);
        co_await engine::WaitNextFrame{};
        StopRoutine("DownLoadBundle");
        engine::log::Info("다운로드에 실패하였습니다.네트워크 에러");
        if (request)
            request->Release();
        co_return;
    }

    Show(barObject.Get(), false);
    Show(Child(UnitButton(index), "existence"), true);
    SetCell(DM->UnitVer, index, version);
    DM->PA.SaveArray("Version", DM->UnitVer);
    SetCell(DM->DownLoadState, index, 1);
    DM->PA.SaveArray("DownLoadState", DM->DownLoadState);
    Show(DownLoading_Img.Get(), false);
    DM->Scene_num = 1;
    OpenUnit();
    co_await engine::WaitNextFrame{};
}

void Init_Main::OpenUnit() {
    openingUnit_ = true;
    engine::Scenes().LoadScene("Unit");
}

}  // namespace app
