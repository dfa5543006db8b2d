#include "DVX_MSTORTransfer.h"

#include <exception>

namespace dvx {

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
