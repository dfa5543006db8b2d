#pragma once
// Owning list of polymorphic objects, deleted in list order.

#include "GLO_NonCopyable.h"

#include <cstddef>
#include <vector>

namespace glo {

template <typename T>
class PointerVector_t : public NonCopyable_t {
public:
    using iterator = typename std::vector<T*>::iterator;
    using const_iterator = typename std::vector<T*>::const_iterator;

    PointerVector_t() = default;
    virtual ~PointerVector_t() { Clear(); }

    // Takes ownership.
    void push_back(T* element) {
        m_elements.reserve(m_elements.size() + 1);
        m_elements.push_back(element);
    }
    std::size_t size() const { return m_elements.size(); }
    bool empty() const { return m_elements.empty(); }
    T* operator[](std::size_t i) const { return m_elements[i]; }
    iterator begin() { return m_elements.begin(); }
    iterator end() { return m_elements.end(); }
    const_iterator begin() const { return m_elements.begin(); }
    const_iterator end() const { return m_elements.end(); }

    // Deletes every element; one whose destructor throws does not stop the
    // deletion of those after it.
    void Clear() noexcept {
        for (T* element : m_elements) {
            try {
                delete element;
            } catch (...) {
            }
        }
        m_elements.clear();
    }

private:
    std::vector<T*> m_elements;
};

}  // namespace glo
