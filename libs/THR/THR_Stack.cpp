/*
 * Turns a pop beyond the stack's contents into this library's own exception: RaiseBadStack passes
 * the requested size and the current bytes on, and the constructor makes the message text from
 * them.
 */
#include "THR_Stack.h"

namespace thr {

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : glo::Exception_t(file, line, message) {}

BadStackException_t::BadStackException_t(const char* file, unsigned line, std::size_t requested,
                                         const std::vector<std::uint8_t>& bytes)
    : Exception_t(file, line, dio::DescribeBadStack(requested, bytes)) {}

void Stack_t::RaiseBadStack(std::size_t requested, const char* file, unsigned line) const {
    throw BadStackException_t(file, line, requested, GetBytes());
}

}  // namespace thr
