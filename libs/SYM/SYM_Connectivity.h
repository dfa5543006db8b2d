#pragma once
// The phone connectivity layer: one object per process, built on first use,
// usable only when "ConnAPI.dll" loads.

#include "GLO_NonCopyable.h"

#include <string>
#include <vector>

namespace sym {

class Connectivity_t : public glo::NonCopyable_t {
public:
    // sym::Exception_t when the layer cannot be initialised.
    static Connectivity_t& Instance();

    // The identifiers of the connected phones; sym::Exception_t on failure.
    std::vector<std::wstring> GetPhoneIds();

private:
    Connectivity_t();
};

}  // namespace sym
