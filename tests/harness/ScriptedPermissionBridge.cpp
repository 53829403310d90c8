/*
 * Holds back permission answers until a frame begins. Request stores the callback in requests_,
 * and an answer, given by the test or taken from queued_, becomes an entry in due_ that names the
 * request by its index. BeginFrame then delivers those entries through the stored callbacks. The
 * indexes stay valid because requests_ only grows.
 */
#include "tests/harness/ScriptedPermissionBridge.h"

#include <stdexcept>

#include "engine/core/Engine.h"

namespace engine {

namespace {

// Without a current engine the frame is 0, so a request can be recorded outside a running one.
uint64_t CurrentFrame() {
    auto* e = Engine::TryCurrent();
    return e ? e->time().frameCount : 0;
}

}  // namespace

bool ScriptedPermissionBridge::IsGranted(const std::string& permission) {
    ++checks_[permission];
    auto it = granted_.find(permission);
    return it != granted_.end() && it->second;
}

void ScriptedPermissionBridge::Request(const std::vector<std::string>& permissions,
                                       std::shared_ptr<JavaProxy> callback) {
    requests_.push_back({permissions, std::move(callback), CurrentFrame(), false});
    // One request uses up one queued answer, the oldest. The request was pushed just above, so its
    // index is size() - 1.
    if (!queued_.empty()) {
        due_.push_back({requests_.size() - 1, queued_.front()});
        queued_.erase(queued_.begin());
    }
}

void ScriptedPermissionBridge::RequestUserPermission(const std::string& permission) {
    direct_.push_back(permission);
}

void ScriptedPermissionBridge::SetGranted(const std::string& permission, bool granted) {
    granted_[permission] = granted;
}

void ScriptedPermissionBridge::AnswerRequest(size_t index, PermissionAnswer answer) {
    if (index >= requests_.size())
        throw std::out_of_range("no permission request " + std::to_string(index));
    due_.push_back({index, answer});
}

void ScriptedPermissionBridge::AnswerLatest(PermissionAnswer answer) {
    if (requests_.empty())
        throw std::out_of_range("no permission request to answer");
    AnswerRequest(requests_.size() - 1, answer);
}

void ScriptedPermissionBridge::QueueAnswers(std::vector<PermissionAnswer> answers) {
    queued_.insert(queued_.end(), answers.begin(), answers.end());
}

size_t ScriptedPermissionBridge::PendingCount() const {
    size_t n = 0;
    for (const auto& r : requests_)
        n += r.answered ? 0 : 1;
    return n;
}

size_t ScriptedPermissionBridge::GrantedChecks(const std::string& permission) const {
    auto it = checks_.find(permission);
    return it == checks_.end() ? 0 : it->second;
}

void ScriptedPermissionBridge::BeginFrame() {
    // The list is taken out first: an answer added from inside a callback goes into the emptied
    // due_ and waits for the next frame, instead of changing the vector this loop walks.
    auto due = std::move(due_);
    due_.clear();
    for (const Due& d : due) {
        // Copies: an answer may make new requests, which grow the list.
        Record record = requests_[d.index];
        // Marked in the stored record, not the copy, and before the callback runs, so PendingCount
        // called from there no longer counts it.
        requests_[d.index].answered = true;
        if (record.permissions.empty() || !record.callback)
            continue;
        const std::string& permission = record.permissions.front();
        // Set before the callback, so that code asking IsGranted inside it already sees the grant.
        // Other answers leave the stored state as it was.
        if (d.answer == PermissionAnswer::Grant)
            granted_[permission] = true;
        Answer(*record.callback, permission, d.answer);
    }
}

}  // namespace engine
