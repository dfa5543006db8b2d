#pragma once
// A fixed table of value pairs that translates in both directions: device
// protocol codes to database values and back, symbol codes, colour names.

#include <cstddef>
#include <utility>
#include <vector>

namespace glo {

template <typename A, typename B>
class TwoWayLookupTable_t : public std::vector<std::pair<A, B>> {
public:
    using Pair_t = std::pair<A, B>;
    using Base_t = std::vector<Pair_t>;
    using const_iterator = typename Base_t::const_iterator;

    TwoWayLookupTable_t(const Pair_t* pairs, std::size_t count) : Base_t(pairs, pairs + count) {}
    template <std::size_t N>
    explicit TwoWayLookupTable_t(const Pair_t (&pairs)[N]) : TwoWayLookupTable_t(pairs, N) {}
    virtual ~TwoWayLookupTable_t() = default;

    // Duplicates are allowed on either side: the first pair in table order wins.
    const_iterator FindFirst(const A& left) const {
        for (auto it = this->cbegin(); it != this->cend(); ++it) {
            if (it->first == left) {
                return it;
            }
        }
        return this->cend();
    }

    const_iterator FindRight(const B& right) const {
        for (auto it = this->cbegin(); it != this->cend(); ++it) {
            if (it->second == right) {
                return it;
            }
        }
        return this->cend();
    }
};

}  // namespace glo
