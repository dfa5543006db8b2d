#pragma once
// An include or exclude list over 16-bit keys (map numbers, map identifiers,
// object types), each key with a set of 32 bits (levels, kinds, subtypes),
// kept by the map reader in its records.

#include <cstdint>
#include <map>

namespace mpl {

class MapFilter_t {
public:
    static constexpr std::int32_t Include = 1;
    // Any mode other than Include excludes the listed keys.
    static constexpr std::int32_t Exclude = 0;

    explicit MapFilter_t(std::int32_t mode = Include) : m_mode(mode) {}

    std::int32_t GetMode() const { return m_mode; }
    void SetMode(std::int32_t mode) { m_mode = mode; }
    void Clear() { m_entries.clear(); }
    // An entry with all 32 bits.
    void Add(std::uint16_t key) { Add(key, 0xFFFFFFFFu); }
    // The bits join those of an entry already there for the key.
    void Add(std::uint16_t key, std::uint32_t bits) { m_entries[key] |= bits; }
    bool IsEmpty() const { return m_entries.empty(); }
    const std::map<std::uint16_t, std::uint32_t>& GetEntries() const { return m_entries; }

    // An empty filter includes everything. Otherwise, in include mode only a
    // listed key whose bit (taken mod 32) is set; in exclude mode everything
    // but that.
    bool Includes(std::uint16_t key, std::uint32_t bit) const;

private:
    std::int32_t m_mode;
    std::map<std::uint16_t, std::uint32_t> m_entries;
};

}  // namespace mpl
