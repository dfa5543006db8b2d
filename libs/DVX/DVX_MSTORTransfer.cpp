#include "DVX_MSTORTransfer.h"

#include <exception>

namespace dvx {

MSTORException_t::MSTORException_t(const char* file, unsigned line)
    : glo::CommunicationsError_t(file, line, std::wstring()) {}

MSTORTroubleCommunicating_t::MSTORTroubleCommunicating_t(const char* file, unsigned line, const std::wstring& detail)
    : MSTORException_t(file, line), m_detail(detail) {}

MSTORFileNotFound_t::MSTORFileNotFound_t(const char* file, unsigned line) : MSTORException_t(file, line) {}

MSTORBadStream_t::MSTORBadStream_t(const char* file, unsigned line) : MSTORException_t(file, line) {}

EndTransferGuard_t::EndTransferGuard_t(MSTORTransferIntf_t& transfer)
    : m_transfer(transfer), m_uncaught(std::uncaught_exceptions()) {}

EndTransferGuard_t::~EndTransferGuard_t() noexcept(false) {
    try {
        m_transfer.EndTransfer();
    } catch (...) {
        if (std::uncaught_exceptions() == m_uncaught) {
            throw;
        }
    }
}

}  // namespace dvx
