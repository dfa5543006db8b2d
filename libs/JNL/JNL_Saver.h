#pragma once
// Restores a variable on every way out of a scope: made from the variable, it
// remembers its address and value and writes the value back when destroyed.

namespace utl {

template <typename T>
class Saver_t {
public:
    explicit Saver_t(T& variable) : m_variable(variable), m_saved(variable) {}
    Saver_t(const Saver_t&) = delete;
    Saver_t& operator=(const Saver_t&) = delete;
    virtual ~Saver_t() { m_variable = m_saved; }

private:
    T& m_variable;
    T m_saved;
};

}  // namespace utl
