#pragma once
// A Symbian phone.

#include "DVX_Device.h"

#include <cstdint>
#include <string>

namespace dvx {

class SymbianDevice_t : public Device_t {
public:
    // dvx::InvalidVorlixDeviceFile_t or sym::Exception_t.
    SymbianDevice_t(const std::wstring& phoneId);
    ~SymbianDevice_t() override;

    const std::wstring& GetName() override;
    const DataTypes_t& GetDataTypes() override;
};

}  // namespace dvx
