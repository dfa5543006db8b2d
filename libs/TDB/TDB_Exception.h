#pragma once
// The exceptions of the installed-map catalogue.

#include "GLO_Exception.h"

#include <string>

namespace tdb {

class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message = std::wstring());
};

// An installed product or family that cannot be used as installed. It names
// the product (or family, or the info.xml of a product folder); the message
// stays empty.
class BadProductInstallation_t : public Exception_t {
public:
    BadProductInstallation_t(const char* file, unsigned line, const std::wstring& productName);

    const std::wstring& GetProductName() const { return m_productName; }

private:
    std::wstring m_productName;
};

// Neither the registry nor any product folder holds a map product.
class NoProductsInstalled_t : public Exception_t {
public:
    NoProductsInstalled_t(const char* file, unsigned line);
};

}  // namespace tdb
