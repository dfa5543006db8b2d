#pragma once
// The directory of installed map products.

#include "GLO_Exception.h"

#include <cstdint>

namespace tdb {

class ProductDir_t {
public:
    // No installed product has the number asked for. Message:
    // "Product <number> not found.\n".
    class ProductNotFound_t : public glo::Exception_t {
    public:
        ProductNotFound_t(const char* file, unsigned line, std::uint32_t product);
        ProductNotFound_t(const ProductNotFound_t&) = default;
    };
};

}  // namespace tdb
