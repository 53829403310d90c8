#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace engine {

// An event with any number of listeners, called in the order they were
// added. Adding returns an id that removes the listener again. Raising works
// on a copy, so listeners may add or remove listeners while it runs.
template <class... Args>
class PlayerEvent {
  public:
    using Listener = std::function<void(Args...)>;
    using Id = uint64_t;

    Id Add(Listener listener) {
        const Id id = ++lastId_;
        listeners_.emplace_back(id, std::move(listener));
        return id;
    }
    // False when no listener has this id.
    bool Remove(Id id) {
        for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
            if (it->first == id) {
                listeners_.erase(it);
                return true;
            }
        }
        return false;
    }
    void Clear() { listeners_.clear(); }
    bool HasListeners() const { return !listeners_.empty(); }
    size_t ListenerCount() const { return listeners_.size(); }

    void Raise(Args... args) const {
        auto copy = listeners_;
        for (auto& [id, listener] : copy) {
            if (listener)
                listener(args...);
        }
    }

  private:
    std::vector<std::pair<Id, Listener>> listeners_;
    Id lastId_ = 0;
};

}  // namespace engine
