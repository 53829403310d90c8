/*
 * Connects the Java permission result events to C++ actions. The constructor stores the actions
 * and registers one handler per event name; a handler takes the first argument as the permission
 * name and calls the matching method, which runs its action or does nothing when there is none to
 * run.
 */
#include "app/Permission/Scripts/AndroidPermissionCheckCallback.h"

#include "engine/platform/Permissions.h"

namespace app {

namespace {

// The permission name that an event carries; empty when the bridge gave none.
std::string FirstArgument(const std::vector<std::string>& args) {
    return args.empty() ? std::string() : args.front();
}

}  // namespace

AndroidPermissionCheckCallback::AndroidPermissionCheckCallback(
    Action onGrantedCallback, Action onDeniedCallback, Action onDeniedAndDontAskAgainCallback)
    : engine::JavaProxy(engine::kPermissionCallbackInterface) {
    if (onGrantedCallback)
        OnPermissionGrantedAction = std::move(onGrantedCallback);
    if (onDeniedCallback)
        OnPermissionDeniedAction = std::move(onDeniedCallback);
    if (onDeniedAndDontAskAgainCallback)
        OnPermissionDeniedAndDontAskAgainAction = std::move(onDeniedAndDontAskAgainCallback);
    // The handlers hold a bare this, so the object must stay alive and in place while events can
    // arrive. They look up the action at the time of the event, so one assigned later takes
    // effect.
    Define(engine::kPermissionGrantedEvent, [this](const std::vector<std::string>& args) {
        OnPermissionGranted(FirstArgument(args));
    });
    Define(engine::kPermissionDeniedEvent, [this](const std::vector<std::string>& args) {
        OnPermissionDenied(FirstArgument(args));
    });
    Define(engine::kPermissionNeverEvent, [this](const std::vector<std::string>& args) {
        OnPermissionDeniedAndDontAskAgain(FirstArgument(args));
    });
}

void AndroidPermissionCheckCallback::OnPermissionGranted(std::string permissionName) {
    if (OnPermissionGrantedAction)
        OnPermissionGrantedAction(std::move(permissionName));
}

void AndroidPermissionCheckCallback::OnPermissionDenied(std::string permissionName) {
    if (OnPermissionDeniedAction)
        OnPermissionDeniedAction(std::move(permissionName));
}

void AndroidPermissionCheckCallback::OnPermissionDeniedAndDontAskAgain(std::string permissionName) {
    if (OnPermissionDeniedAndDontAskAgainAction) {
        OnPermissionDeniedAndDontAskAgainAction(std::move(permissionName));
    } else if (OnPermissionDeniedAction) {
        // With only a denied action set, both kinds of refusal end up in it and cannot be told
        // apart there.
        OnPermissionDeniedAction(std::move(permissionName));
    }
}

}  // namespace app
