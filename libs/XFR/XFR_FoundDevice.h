#pragma once
// A GPS unit that the serial search found on a port.

#include "IOA_ProductData.h"
#include "IOA_Protocols.h"

#include <string>

namespace xfr {

struct FoundDevice_t {
    std::wstring portName;
    std::wstring unitName;
    ioa::Protocols_t protocols;
    ioa::ProductData_t productData;
};

}  // namespace xfr
