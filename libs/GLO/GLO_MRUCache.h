#pragma once
// A bounded cache that keeps the most recently used entries and evicts the
// least recently used one when it is full (file pages, card pages, disk image
// blocks). Not locked: a cache belongs to one object used by one thread.

#include "GLO_Exception.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace glo {

template <typename K, typename V>
class MRUCache_t {
public:
    // 64 bits: a 32-bit counter would wrap after 2^32 uses and give fresh
    // entries the lowest stamps (evicted first, or colliding with old ones).
    using Stamp_t = std::uint64_t;
    // Most recently used first; the value is the cache's own heap copy.
    using RecencyIndex_t = std::map<Stamp_t, std::pair<K, V*>, std::greater<Stamp_t>>;
    using iterator = typename RecencyIndex_t::iterator;

    explicit MRUCache_t(std::size_t capacity) : m_capacity(capacity) { GLO_ASSERT(capacity > 0); }

    MRUCache_t(const MRUCache_t&) = delete;
    MRUCache_t& operator=(const MRUCache_t&) = delete;

    virtual ~MRUCache_t() {
        // Values go in recency order, most recent first; whatever a throwing
        // deletion leaves behind goes with the indexes.
        try {
            for (auto& entry : m_recency) {
                m_keys.find(entry.second.first)->second.value.reset();
            }
        } catch (...) {
        }
    }

    // The entry of the key, or End() when absent. A found entry becomes the
    // most recently used one.
    iterator Find(const K& key) {
        auto found = m_keys.find(key);
        if (found == m_keys.end()) {
            return m_recency.end();
        }
        Slot_t& slot = found->second;
        if (slot.stamp == m_recency.begin()->first) {
            return m_recency.begin();
        }
        m_recency.erase(slot.stamp);
        slot.stamp = m_nextStamp++;
        return m_recency.emplace(slot.stamp, std::make_pair(key, slot.value.get())).first;
    }

    // Stores a copy of the value as the most recently used entry, evicting the
    // least recently used one when the cache is full. The key must be absent.
    iterator Insert(const K& key, const V& value) {
        GLO_ASSERT(m_keys.find(key) == m_keys.end());
        if (m_keys.size() >= m_capacity) {
            EvictLeastRecentlyUsed();
        }
        auto copy = std::make_unique<V>(value);
        V* pointer = copy.get();
        const Stamp_t stamp = m_nextStamp++;
        m_keys.emplace(key, Slot_t{stamp, std::move(copy)});
        return m_recency.emplace(stamp, std::make_pair(key, pointer)).first;
    }

    iterator End() { return m_recency.end(); }
    std::size_t Size() const { return m_keys.size(); }
    std::size_t GetCapacity() const { return m_capacity; }
    Stamp_t GetNextStamp() const { return m_nextStamp; }

protected:
    // Called with each value just before it is evicted.
    virtual void OnEvict(V& /*value*/) {}

private:
    struct Slot_t {
        Stamp_t stamp;
        std::unique_ptr<V> value;
    };

    void EvictLeastRecentlyUsed() {
        auto oldest = std::prev(m_recency.end());
        auto slot = m_keys.find(oldest->second.first);
        OnEvict(*slot->second.value);
        // For a shared-pointer value this releases only the cache's reference.
        m_keys.erase(slot);
        m_recency.erase(oldest);
    }

    std::map<K, Slot_t> m_keys;
    RecencyIndex_t m_recency;
    Stamp_t m_nextStamp = 0;
    std::size_t m_capacity;
};

}  // namespace glo
