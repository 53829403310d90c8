#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Keys the app reads. Escape is also the Android back key.
enum class Key {
    Unknown,
    Escape,
    Return,
    Space,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
};

// The letter key for 'a'..'z' or 'A'..'Z', else Unknown.
Key KeyForLetter(char c);

// The key of a name as scripts write it: "Escape" (also "Back"), "Return"
// (also "Enter"), "Space", or one letter; any case. Nothing for others.
std::optional<Key> KeyNamed(std::string_view name);
// The key's name as KeyNamed reads it ("Escape", "Return", "Space", "A").
std::string KeyName(Key key);

}  // namespace engine
