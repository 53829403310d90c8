#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/Permissions.h"

namespace engine {

// A bridge played by a test: permissions granted or not as set, every
// request recorded; answers given by the test (or queued beforehand) are
// delivered at the start of the next frame. A granted answer makes the
// permission granted.
class ScriptedPermissionBridge : public PermissionBridge {
  public:
    struct Record {
        std::vector<std::string> permissions;
        std::shared_ptr<JavaProxy> callback;
        uint64_t frame = 0;
        bool answered = false;
    };

    bool IsGranted(const std::string& permission) override;
    void Request(const std::vector<std::string>& permissions,
                 std::shared_ptr<JavaProxy> callback) override;
    void RequestUserPermission(const std::string& permission) override;

    void SetGranted(const std::string& permission, bool granted);
    // Answers the request made `index`-th (from 0), for its first permission.
    void AnswerRequest(size_t index, PermissionAnswer answer);
    // Answers the latest request.
    void AnswerLatest(PermissionAnswer answer);
    // Answers for requests still to come, used in order.
    void QueueAnswers(std::vector<PermissionAnswer> answers);

    const std::vector<Record>& Requests() const { return requests_; }
    size_t PendingCount() const;
    // The permissions asked for through the engine's own request, in order.
    const std::vector<std::string>& UserPermissionRequests() const { return direct_; }
    // How often IsGranted was asked about each permission.
    size_t GrantedChecks(const std::string& permission) const;

    void BeginFrame() override;

  private:
    struct Due {
        size_t index;
        PermissionAnswer answer;
    };

    std::map<std::string, bool> granted_;
    std::map<std::string, size_t> checks_;
    std::vector<Record> requests_;
    std::vector<PermissionAnswer> queued_;
    std::vector<Due> due_;
    std::vector<std::string> direct_;
};

}  // namespace engine
