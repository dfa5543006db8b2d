#pragma once
// The file-transfer interface of mass-storage style devices (mass-storage
// units, Windows Mobile devices, Symbian phones), and the guard that ends a
// begun transfer on every way out.

#include "DVX_DeviceDescription.h"
#include "GLO_NonCopyable.h"

#include <string>

namespace dvx {

class MSTORTransferIntf_t {
public:
    virtual ~MSTORTransferIntf_t() = default;

    // Direction 0 towards the unit, 1 from it.
    virtual void BeginTransfer(VorlixDeviceFileIntf_t& description, int direction) = 0;
    virtual void EndTransfer() = 0;
    // The path under which the host reaches a folder of the unit.
    virtual std::wstring MakeDevicePath(const std::wstring& folder) = 0;

protected:
    MSTORTransferIntf_t() = default;
    MSTORTransferIntf_t(const MSTORTransferIntf_t&) = default;
    MSTORTransferIntf_t& operator=(const MSTORTransferIntf_t&) = default;
};

// Holds a transfer whose BeginTransfer has been called and calls its
// EndTransfer when it goes. A failure of EndTransfer passes on, except while
// another exception is already leaving the scope: that one is not replaced.
class EndTransferGuard_t : public glo::NonCopyable_t {
public:
    explicit EndTransferGuard_t(MSTORTransferIntf_t& transfer);
    ~EndTransferGuard_t() noexcept(false);

private:
    MSTORTransferIntf_t& m_transfer;
    int m_uncaught;
};

}  // namespace dvx
