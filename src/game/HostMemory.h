// Reading and writing the game's memory. Host fields are neither aligned nor typed for
// us, so every access is a byte copy; pointer chains stop at the first null.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace brassvane {

template <typename T>
T ReadHost(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
void WriteHost(std::uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

inline std::uint8_t* ReadHostPointer(const std::uint8_t* at) {
    return ReadHost<std::uint8_t*>(at);
}

// Reads the pointer stored in `variable`, then the pointer at each offset of the object
// reached so far. Null when the variable is unresolved or any pointer on the way is null.
inline std::uint8_t* FollowHostChain(const std::uint8_t* variable,
                                     std::initializer_list<std::ptrdiff_t> offsets) {
    if (variable == nullptr)
        return nullptr;
    std::uint8_t* object = ReadHostPointer(variable);
    for (std::ptrdiff_t offset : offsets) {
        if (object == nullptr)
            return nullptr;
        object = ReadHostPointer(object + offset);
    }
    return object;
}

}  // namespace brassvane
