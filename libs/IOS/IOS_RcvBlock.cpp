/*
 * Checks a block's length, then its sum; only success is remembered. The block 6, 1, 48, 201
 * passes: 4 - 3 matches the size byte 1, and the sum 256 is 0 in one byte.
 */
#include "IOS_RcvBlock.h"

#include "GLO_Exception.h"
#include "IOS_Exception.h"

namespace ios {

void RcvBlock_t::Validate() {
    if (m_checked) {
        return;
    }
    GLO_ASSERT(!m_bytes.empty());
    if (m_bytes.size() < MinSize || m_bytes.size() > MaxSize || m_bytes[1] != m_bytes.size() - 3) {
        throw BadRcvBlock_t(__FILE__, __LINE__, m_bytes.front());
    }
    std::uint8_t sum = 0;
    for (const std::uint8_t byte : m_bytes) {
        sum = static_cast<std::uint8_t>(sum + byte);
    }
    if (sum != 0) {
        throw BadRcvBlock_t(__FILE__, __LINE__, m_bytes.front());
    }
    m_checked = true;
}

}  // namespace ios
