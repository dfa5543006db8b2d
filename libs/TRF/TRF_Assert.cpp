/*
 * Joins message, file and line into one text at construction, which what() later returns.
 */
#include "TRF_Assert.h"

namespace trf {

Assert_t::Assert_t(const char* message, const char* file, unsigned line)
    : m_message(message), m_file(file), m_line(static_cast<std::uint16_t>(line)) {
    m_text = std::string(message) + "\nAt " + file + ":" + std::to_string(m_line);
}

}  // namespace trf
