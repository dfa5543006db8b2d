#pragma once
// Building frame bytes in tests, independently of the packet classes.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace ioatest {

using Bytes_t = std::vector<std::uint8_t>;

// The text's bytes and a zero byte.
inline Bytes_t Text(const std::string& text) {
    Bytes_t bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

inline Bytes_t Join(std::initializer_list<Bytes_t> parts) {
    Bytes_t all;
    for (const Bytes_t& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace ioatest
