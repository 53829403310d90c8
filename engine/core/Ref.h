#pragma once

#include <memory>
#include <type_traits>

namespace engine {

// Shared by an engine object and every Ref to it. The object resets its
// token when it is destroyed, so a Ref tests empty afterwards even while it
// is still held.
class LifeToken {
  public:
    LifeToken() : alive_(std::make_shared<char>(0)) {}
    LifeToken(const LifeToken&) = delete;
    LifeToken& operator=(const LifeToken&) = delete;

    std::weak_ptr<void> Watch() const { return alive_; }
    void Expire() { alive_.reset(); }
    bool Alive() const { return alive_ != nullptr; }

  private:
    std::shared_ptr<void> alive_;
};

// A live reference to a scene object or a component. Never owns; empty once
// the target is destroyed.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) { Reset(target); }

    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) {
        ptr_ = other.ptr_;
        alive_ = other.alive_;
    }

    void Reset(T* target = nullptr) {
        ptr_ = target;
        alive_ = target ? target->LifeWatch() : std::weak_ptr<void>();
    }

    T* Get() const { return alive_.expired() ? nullptr : ptr_; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }

    friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.Get() == nullptr; }

  private:
    template <class U>
    friend class Ref;
    T* ptr_ = nullptr;
    std::weak_ptr<void> alive_;
};

}  // namespace engine
