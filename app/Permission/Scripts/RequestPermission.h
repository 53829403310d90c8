#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Result.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TypeRegistry.h"

namespace app {

class PermissionItem;

// The permissions the screen can ask for.
enum class PermissionType : int32_t { Write = 0, Camera = 1, Location = 2, Mic = 3, Bluetooth = 4 };

// The re-ask policy after a refusal.
enum class PermissionAskType : int32_t {
    // Asked again after every refusal, until granted or refused for good.
    Unlimite = 0,
    // Asked once more; after the second refusal the next permission has its
    // turn, and after the last one the screen goes on whatever the answers.
    OneMoreAsk = 1,
};

// "android.permission.WRITE_EXTERNAL_STORAGE" and so on.
std::string AndroidPermissionName(PermissionType type);

// The first screen (build index 0): checks the runtime permissions, goes on
// to build index 1 when all are held, and otherwise opens its popup, whose
// confirm control asks for them one at a time through the permission
// bridge, asking again after a refusal by the re-ask policy. A refusal for
// good opens a dialog that only offers to quit.
class RequestPermission : public engine::Component {
  public:
    PermissionAskType mPermissionAskType = PermissionAskType::Unlimite;
    engine::Ref<engine::SceneObject> LandscapePopup;
    engine::Ref<engine::SceneObject> PortraitPopup;
    std::vector<engine::Ref<engine::SceneObject>> LandscapeHowToContents;
    std::vector<engine::Ref<engine::SceneObject>> PortraitHowToContents;
    std::vector<PermissionType> _AndroidPermissionType;
    std::vector<std::string> _AndroidTitleText;
    std::vector<std::string> _AndroidContentText;
    // For an iOS build; never read here.
    std::vector<PermissionType> _IosPermissionType;
    std::vector<std::string> _IosTitleText;
    std::vector<std::string> _IosContentText;
    // The active lists: the Android ones themselves, set when the object is
    // created.
    const std::vector<PermissionType>* mPermissionType = nullptr;
    std::vector<std::string> WantedPermissions;
    const std::vector<std::string>* m_TitleText = nullptr;
    const std::vector<std::string>* m_ContentText = nullptr;
    std::vector<engine::Ref<PermissionItem>> m_LandscapeItems;
    std::vector<engine::Ref<PermissionItem>> m_PortraitItems;
    int32_t wantedPermissions_Count = 0;
    bool first_Check = true;
    // Row icons by the type's value.
    std::vector<std::string> m_IconSprite;
    bool on_PermissionSetting = false;
    // OneMoreAsk only: set at a permission's first refusal.
    std::vector<bool> m_IsCheckOneAsk;

    // The first check, when the screen starts.
    void CallPermission();
    // The popup's confirm control: asks from the first permission.
    void On_Check_Button();
    // One pass: checks every permission, then asks for the current one.
    void RequestPermission_Check();
    // A popup control: opens the app's page in the system settings.
    void PermissionSetting();
    // A popup control: skips the permission being asked.
    void Close_Popup();

    static void Reflect(engine::TypeBuilder<RequestPermission>& t);

  protected:
    void OnCreated() override;
    void Start() override;
    void OnFocusChanged(bool hasFocus) override;

  private:
    bool AllGranted() const;
    void WantedPermissionCheck();
    void NextStage();
    void OpenPopup();
    void FillRow(const std::vector<engine::Ref<PermissionItem>>& rows, size_t j);
    bool IsCurrent(int32_t count) const;
    void OnGranted();
    void OnDenied();
    // Opens the dialog that only offers to quit.
    void OnDeniedForGood();
    // The Java calls of PermissionSetting; the flag is set once the intent
    // is made.
    engine::Result<void> OpenSettingsPage();

    bool nextStageRequested_ = false;
};

}  // namespace app
