#pragma once
// A bounded cache that keeps the entries used most often. It counts every
// key ever looked up, cached or not, so that an entry used again and again
// stays for the cache's whole life and a key seen for the first time can only
// displace an entry whose count is not above its own. Not locked: a cache
// belongs to one object used by one thread.

#include "GLO_Exception.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <utility>

namespace glo {

template <typename K, typename V>
class MFUCache_t {
public:
    using Values_t = std::map<K, V>;
    using iterator = typename Values_t::iterator;
    using Count_t = unsigned long;

    explicit MFUCache_t(std::size_t capacity) : m_capacity(capacity) { GLO_ASSERT(capacity > 0); }

    MFUCache_t(const MFUCache_t&) = delete;
    MFUCache_t& operator=(const MFUCache_t&) = delete;

    // The cached value or End(); the use counts, hit or miss.
    iterator Find(const K& key) {
        auto found = m_values.find(key);
        Count_t& count = m_counts[key];
        if (found != m_values.end()) {
            auto queue = m_queues.find(count);
            GLO_ASSERT(queue != m_queues.end());
            auto at = std::find(queue->second.begin(), queue->second.end(), key);
            GLO_ASSERT(at != queue->second.end());
            queue->second.erase(at);
            if (queue->second.empty()) {
                m_queues.erase(queue);
            }
            m_queues[count + 1].push_front(key);
        }
        ++count;
        return found;
    }

    // Takes the value when the key's count earns it a place: while there is
    // room, or when the count is not below the lowest cached one, whose
    // oldest key then leaves (its value destroyed, its count kept). The flag
    // tells whether the value was admitted; a key already cached keeps its value.
    std::pair<iterator, bool> Insert(const K& key, V&& value) {
        auto cached = m_values.find(key);
        if (cached != m_values.end()) {
            return {cached, false};
        }
        const Count_t count = m_counts[key];
        if (m_values.size() >= m_capacity) {
            auto lowest = m_queues.begin();
            if (count < lowest->first) {
                return {m_values.end(), false};
            }
            m_queues[count].push_front(key);
            const K victim = lowest->second.back();
            // Taken out of the indexes first: destroying the value may throw.
            lowest->second.pop_back();
            if (lowest->second.empty()) {
                m_queues.erase(lowest);
            }
            auto victimValue = m_values.find(victim);
            V leaving = std::move(victimValue->second);
            m_values.erase(victimValue);
        } else {
            m_queues[count].push_front(key);
        }
        return {m_values.emplace(key, std::move(value)).first, true};
    }

    iterator End() { return m_values.end(); }
    iterator Begin() { return m_values.begin(); }
    std::size_t Size() const { return m_values.size(); }
    std::size_t GetCapacity() const { return m_capacity; }
    // How often the key was looked up; 0 for a key never seen.
    Count_t GetCount(const K& key) const {
        auto found = m_counts.find(key);
        return found == m_counts.end() ? 0 : found->second;
    }
    // The cached keys of the lowest count, newest first; empty when nothing is cached.
    std::deque<K> LowestQueue() const { return m_queues.empty() ? std::deque<K>() : m_queues.begin()->second; }

private:
    std::size_t m_capacity;
    Values_t m_values;
    std::map<K, Count_t> m_counts;
    // Cached keys by count, lowest count first; newer keys at the front.
    std::map<Count_t, std::deque<K>> m_queues;
};

}  // namespace glo
