#pragma once
// The directory of installed map products: every installed product whose
// product file reads and checks well, by product id, and the built-in
// product "No Map" under id 0. One per process, built on first use and only
// read afterwards.

#include "GLO_Exception.h"
#include "GLO_NonCopyable.h"
#include "TDB_InstalledProducts.h"
#include "TDB_Product.h"

#include <cstdint>
#include <map>

namespace tdb {

class ProductDir_t : public glo::NonCopyable_t {
public:
    // No installed product has the number asked for. Message:
    // "Product <number> not found.\n".
    class ProductNotFound_t : public glo::Exception_t {
    public:
        ProductNotFound_t(const char* file, unsigned line, std::uint32_t product);
        ProductNotFound_t(const ProductNotFound_t&) = default;
    };

    using Products_t = std::map<std::uint32_t, Product_t>;

    // The process's directory over the installed-products view. With nothing
    // installed: tdb::NoProductsInstalled_t. A build that throws is tried
    // again on the next call.
    static const ProductDir_t& Instance();

    // Reads and checks the product file of every installed product. A product
    // whose file cannot be opened or read, names another product id, or fails
    // its check is left out (and noted in the debug trace), so one damaged
    // product does not hide the others. No product at all:
    // tdb::NoProductsInstalled_t.
    explicit ProductDir_t(const InstalledProductsImpl_t::Products_t& installed);

    // A product left out is installed all the same: asked for, it is
    // tdb::BadProductInstallation_t naming it as its installation does, so
    // that every caller tells it as the damaged installation it is, never as
    // a product that is not there. ProductNotFound_t when no product of the
    // id is installed.
    const Product_t& GetProduct(std::uint32_t id) const;
    const Products_t& GetProducts() const { return m_products; }

    // The integrity check of a product file of format 4 or newer, or of any
    // that carries a signature: the signature must be 20 bytes (glo::Assert_t)
    // and its bytes 0 to 3 the CRC-32 of the file without its last 23 bytes,
    // little-endian (tdb::BadProductInstallation_t). It guards against damage,
    // not against a forged file.
    static void CheckProductFile(const Product_t& product);

private:
    Products_t m_products;
    // The products left out, by id: the name their installation gives.
    std::map<std::uint32_t, std::wstring> m_leftOut;
};

}  // namespace tdb
