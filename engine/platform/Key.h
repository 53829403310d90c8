#pragma once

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

}  // namespace engine
