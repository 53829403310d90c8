#include "app/Permission/Scripts/RequestPermission.h"

#include <exception>
#include <memory>

#include "app/Permission/Scripts/AndroidPermissionCheckCallback.h"
#include "app/Permission/Scripts/PermissionItem.h"
#include "app/Script/ScreenCommon.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"
#include "engine/platform/JavaInterop.h"
#include "engine/platform/NativeDialog.h"
#include "engine/platform/Permissions.h"
#include "engine/platform/Screen.h"
#include "engine/platform/System.h"
#include "engine/storage/PreferenceStore.h"

namespace app {

namespace {

constexpr const char* kSaveKey = "IsPermissionSave";
constexpr const char* kAllGranted = "모든 퍼미션 확인 완료...";
constexpr const char* kAllGrantedAgain = "모든 퍼미션 확인 완료..";
constexpr const char* kMissing = "권한이 없습니다, 권한 승인을 해주세요";

// The app's page in the system settings, and the flag that opens it as a task of its own.
constexpr const char* kDetailsSettings = "android.settings.APPLICATION_DETAILS_SETTINGS";
constexpr const char* kDefaultCategory = "android.intent.category.DEFAULT";
constexpr int32_t kNewTaskFlag = 0x10000000;

// Marks in the store that the screen was shown, on the first start only.
engine::Result<void> StoreFirstStartMark() {
    engine::PreferenceStore& prefs = engine::prefs();
    const engine::Result<bool> marked = prefs.HasKey(kSaveKey);
    if (!marked)
        return marked.error();
    if (*marked)
        return engine::Ok();
    if (engine::Result<void> set = prefs.SetString(kSaveKey, "F"); !set)
        return set;
    return prefs.Save();
}

// The intent that opens the app's page in the system settings; the Uri it
// names is released once the intent holds it.
engine::Result<engine::JavaObject> AppDetailsIntent(engine::JavaInterop& java,
                                                    const engine::JavaObject& activity) {
    const engine::Result<std::string> packageName = java.CallText(activity, "getPackageName", {});
    if (!packageName)
        return packageName.error();
    const engine::Result<engine::JavaObject> uri = java.CallStaticObject(
        "android.net.Uri", "fromParts", "android.net.Uri",
        {std::string("package"), *packageName, engine::JavaNull{"java.lang.String"}});
    if (!uri)
        return uri.error();
    return java.NewObject("android.content.Intent", {std::string(kDetailsSettings), &*uri});
}

}  // namespace

std::string AndroidPermissionName(PermissionType type) {
    switch (type) {
        case PermissionType::Write:
            return "android.permission.WRITE_EXTERNAL_STORAGE";
        case PermissionType::Camera:
            return "android.permission.CAMERA";
        case PermissionType::Location:
            return "android.permission.ACCESS_FINE_LOCATION";
        case PermissionType::Mic:
            return "android.permission.RECORD_AUDIO";
        case PermissionType::Bluetooth:
            return "android.permission.BLUETOOTH";
    }
    return {};
}

void RequestPermission::Reflect(engine::TypeBuilder<RequestPermission>& t) {
    t.Field("mPermissionAskType", &RequestPermission::mPermissionAskType)
        .Field("LandscapePopup", &RequestPermission::LandscapePopup)
        .Field("PortraitPopup", &RequestPermission::PortraitPopup)
        .Field("LandscapeHowToContents", &RequestPermission::LandscapeHowToContents)
        .Field("PortraitHowToContents", &RequestPermission::PortraitHowToContents)
        .Field("_AndroidPermissionType", &RequestPermission::_AndroidPermissionType)
        .Field("_AndroidTitleText", &RequestPermission::_AndroidTitleText)
        .Field("_AndroidContentText", &RequestPermission::_AndroidContentText)
        .Field("_IosPermissionType", &RequestPermission::_IosPermissionType)
        .Field("_IosTitleText", &RequestPermission::_IosTitleText)
        .Field("_IosContentText", &RequestPermission::_IosContentText)
        .Field("m_LandscapeItems", &RequestPermission::m_LandscapeItems)
        .Field("m_PortraitItems", &RequestPermission::m_PortraitItems)
        .Field("m_IconSprite", &RequestPermission::m_IconSprite)
        .Operation("CallPermission", &RequestPermission::CallPermission)
        .Operation("On_Check_Button", &RequestPermission::On_Check_Button)
        .Operation("RequestPermission_Check", &RequestPermission::RequestPermission_Check)
        .Operation("PermissionSetting", &RequestPermission::PermissionSetting)
        .Operation("Close_Popup", &RequestPermission::Close_Popup);
}

void RequestPermission::OnCreated() {
    if (const engine::Result<void> stored = StoreFirstStartMark(); !stored) {
        // Nothing reads the mark; the screen works without it.
        engine::log::Error(std::string("cannot store \"") + kSaveKey +
                           "\": " + stored.error().Text());
    }
    mPermissionType = &_AndroidPermissionType;
    m_TitleText = &_AndroidTitleText;
    m_ContentText = &_AndroidContentText;
    WantedPermissions.clear();
    for (PermissionType type : *mPermissionType)
        WantedPermissions.push_back(AndroidPermissionName(type));
    if (mPermissionAskType == PermissionAskType::OneMoreAsk)
        m_IsCheckOneAsk.assign(WantedPermissions.size(), false);
    first_Check = true;
}

void RequestPermission::Start() {
    CallPermission();
}

// An empty list counts as all granted.
bool RequestPermission::AllGranted() const {
    engine::PermissionBridge& bridge = engine::permissions();
    bool all = true;
    // Every permission is asked about, also after a missing one.
    for (const auto& name : WantedPermissions)
        all = bridge.IsGranted(name) && all;
    return all;
}

// first_Check lets only the first call act: it either moves on or opens the popup. Later calls
// just log the state.
void RequestPermission::CallPermission() {
    if (AllGranted()) {
        engine::log::Info(kAllGranted);
        if (first_Check) {
            first_Check = false;
            NextStage();
        }
        return;
    }
    engine::log::Info(kMissing);
    if (!first_Check)
        return;
    first_Check = false;
    OpenPopup();
}

void RequestPermission::OpenPopup() {
    const engine::Screen& s = engine::screen();
    engine::log::Info(std::string("screen : ") + engine::ScreenOrientationName(s.orientation()));
    // Size decides the layout, and the orientation is only logged. A square screen gets the
    // portrait set.
    const bool landscape = s.width() > s.height();
    const auto& rows = landscape ? m_LandscapeItems : m_PortraitItems;
    for (size_t j = 0; j < WantedPermissions.size(); ++j)
        FillRow(rows, j);
    const auto& pages = landscape ? LandscapeHowToContents : PortraitHowToContents;
    if (pages.size() < 2) {
        engine::log::Error("RequestPermission on " + object().Path() +
                           ": the how-to pages need two entries");
    }
    if (!pages.empty())
        screen::Show(pages[0].Get(), true);
    if (pages.size() > 1)
        screen::Show(pages[1].Get(), false);
    // Shown last, when its rows and pages are ready.
    screen::Show((landscape ? LandscapePopup : PortraitPopup).Get(), true);
}

void RequestPermission::FillRow(const std::vector<engine::Ref<PermissionItem>>& rows, size_t j) {
    PermissionItem* row = j < rows.size() ? rows[j].Get() : nullptr;
    if (!row || j >= m_TitleText->size() || j >= m_ContentText->size()) {
        // A scene with fewer rows or texts than permissions: the row stays out.
        engine::log::Error("RequestPermission on " + object().Path() + ": no row, title or " +
                           "description for permission " + std::to_string(j));
        return;
    }
    // The icon list is indexed by the permission's enum value and not by the row: a permission
    // whose value is 3 takes m_IconSprite[3] even in row 0.
    const auto icon = static_cast<size_t>((*mPermissionType)[j]);
    if (icon >= m_IconSprite.size()) {
        engine::log::Error("RequestPermission on " + object().Path() + ": no icon for " +
                           WantedPermissions[j]);
    }
    // Without an icon the row still appears, with an empty picture name; only a missing row or
    // text keeps it out.
    row->Setting(icon < m_IconSprite.size() ? m_IconSprite[icon] : std::string(),
                 "<b>" + (*m_TitleText)[j] + "</b> : " + (*m_ContentText)[j]);
    row->object().SetActive(true);
}

void RequestPermission::On_Check_Button() {
    engine::log::Info("권한 체크 버튼");
    // The pass restarts at the first permission, but m_IsCheckOneAsk is kept: in OneMoreAsk mode a
    // permission refused in an earlier pass is skipped at its next refusal.
    wantedPermissions_Count = 0;
    RequestPermission_Check();
}

void RequestPermission::WantedPermissionCheck() {
    if (!AllGranted()) {
        engine::log::Info(kMissing);
        return;
    }
    engine::log::Info(kAllGrantedAgain);
    NextStage();
}

bool RequestPermission::IsCurrent(int32_t count) const {
    return count >= 0 && static_cast<size_t>(count) < WantedPermissions.size();
}

void RequestPermission::RequestPermission_Check() {
    WantedPermissionCheck();
    if (IsCurrent(wantedPermissions_Count)) {
        // The answer may come after this screen has gone; then it is dropped.
        const auto to =
            [self = engine::Ref<RequestPermission>(this)](void (RequestPermission::*handler)()) {
                // The permission name in the answer is ignored: the handlers go by
                // wantedPermissions_Count as it stands when the answer comes.
                return [self, handler](std::string) {
                    if (auto* s = self.Get())
                        (s->*handler)();
                };
            };
        auto callback = std::make_shared<AndroidPermissionCheckCallback>(
            to(&RequestPermission::OnGranted), to(&RequestPermission::OnDenied),
            to(&RequestPermission::OnDeniedForGood));
        engine::permissions().Request({WantedPermissions[wantedPermissions_Count]},
                                      std::move(callback));
    } else if (mPermissionAskType == PermissionAskType::OneMoreAsk) {
        // Past the end, OneMoreAsk moves on even with permissions missing. If the check above
        // moved on already, NextStage ignores this second call. In Unlimite mode nothing more
        // happens here.
        NextStage();
    }
}

void RequestPermission::OnGranted() {
    // With two permissions, the grant of the first sets the count to 1 and the check then requests
    // the second.
    ++wantedPermissions_Count;
    RequestPermission_Check();
}

void RequestPermission::OnDenied() {
    // A late answer may find the count past the last permission: there is
    // nothing to ask again then, and the pass decides what follows.
    const bool current = IsCurrent(wantedPermissions_Count);
    if (mPermissionAskType == PermissionAskType::OneMoreAsk && current) {
        auto flag = m_IsCheckOneAsk.begin() + wantedPermissions_Count;
        // Second refusal of the same permission: it is given up and the pass goes on. With three
        // permissions, a second refusal at count 2 makes it 3, and the check then moves to the
        // next scene.
        if (*flag) {
            ++wantedPermissions_Count;
            RequestPermission_Check();
            return;
        }
        *flag = true;
    }
    if (current)
        engine::permissions().RequestUserPermission(WantedPermissions[wantedPermissions_Count]);
    // The count is unchanged, so a permission still in range is requested again; in Unlimite mode
    // this repeats for as long as plain refusals come.
    RequestPermission_Check();
}

void RequestPermission::OnDeniedForGood() {
    // The count stays and no request follows, so the pass stops here; the dialog's single button
    // ends the app.
    engine::NativeDialog dialog;
    dialog.SetTitle("앱 권한 허용을 거절하셨습니다.")
        .SetMessage(
            "'거부 및 다시묻지 않음'을 체크후셨을 경우\n"
            "[앱정보] - [권한]에서 권한을 허용할 수 있습니다.")
        .AddButton("종료", [] {
            engine::System& system = engine::system();
            system.Quit();
            system.CollectMemory();
            // At once: the quit is not waited for.
            system.ExitProcess(0);
        });
    dialog.Show();
}

void RequestPermission::Close_Popup() {
    // Passes over the current permission and asks for the next one; the popup itself is not hidden
    // here.
    ++wantedPermissions_Count;
    RequestPermission_Check();
}

void RequestPermission::PermissionSetting() {
    if (const engine::Result<void> opened = OpenSettingsPage(); !opened) {
        engine::log::Error("exception in RequestPermission.PermissionSetting: " +
                           opened.error().Text());
    }
}

engine::Result<void> RequestPermission::OpenSettingsPage() {
    engine::JavaInterop& java = engine::java();
    engine::Result<engine::JavaObject> activity = java.CurrentActivity();
    if (!activity)
        return activity.error();
    engine::Result<engine::JavaObject> intent = AppDetailsIntent(java, *activity);
    if (!intent)
        return intent.error();
    on_PermissionSetting = true;
    // Both return the intent itself; the extra handles go at once.
    const engine::JavaType intentType = engine::JavaType::Object("android.content.Intent");
    if (const auto added =
            java.Call(*intent, "addCategory", intentType, {std::string(kDefaultCategory)});
        !added) {
        return added.error();
    }
    if (const auto flagged = java.Call(*intent, "setFlags", intentType, {kNewTaskFlag}); !flagged)
        return flagged.error();
    const auto started =
        java.Call(*activity, "startActivity", engine::JavaType::Void(), {&*intent});
    if (!started)
        return started.error();
    return engine::Ok();
}

void RequestPermission::OnFocusChanged(bool hasFocus) {
    // The settings page coming to the front takes the focus away.
    if (hasFocus || !on_PermissionSetting)
        return;
    on_PermissionSetting = false;
    RequestPermission_Check();
}

void RequestPermission::NextStage() {
    // One pass can arrive here twice, as when RequestPermission_Check finds everything granted and
    // its list done in OneMoreAsk mode. Nothing here clears the flag, so this object requests the
    // scene once.
    if (nextStageRequested_) {
        engine::log::Info("NextStage: build index 1 is loading already");
        return;
    }
    nextStageRequested_ = true;
    engine::Scenes().LoadScene(1);
}

}  // namespace app
