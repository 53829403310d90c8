#pragma once

#include <functional>
#include <string>

#include "engine/platform/JavaInterop.h"

namespace app {

// The callback of one permission request. The bridge sees it as its Java
// result interface and calls its three events by name; each runs the
// action registered for it, if any.
class AndroidPermissionCheckCallback : public engine::JavaProxy {
  public:
    using Action = std::function<void(std::string)>;

    Action OnPermissionGrantedAction;
    Action OnPermissionDeniedAction;
    Action OnPermissionDeniedAndDontAskAgainAction;

    // A missing action stays empty.
    explicit AndroidPermissionCheckCallback(Action onGrantedCallback = {},
                                            Action onDeniedCallback = {},
                                            Action onDeniedAndDontAskAgainCallback = {});

    void OnPermissionGranted(std::string permissionName);
    void OnPermissionDenied(std::string permissionName);
    // Without its own action a refusal for good runs the denied action.
    void OnPermissionDeniedAndDontAskAgain(std::string permissionName);
};

}  // namespace app
