/*
 * Builds the errors' common base, keeping the file name pointer and replacing null with an empty
 * string.
 */
#include "MDR_Exception.h"

#include <utility>

namespace mdr {

Exception_t::Exception_t(const char* file, int line, std::string message)
    : m_file(file != nullptr ? file : ""), m_line(line), m_message(std::move(message)) {}

}  // namespace mdr
