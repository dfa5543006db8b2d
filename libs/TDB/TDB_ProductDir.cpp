/*
 * Builds the per-process map from product id to product out of the installed-products view and
 * answers lookups from it. The constructor sends each installed record through ReadProduct, which
 * parses the product file, compares the ids and has CheckProductFile go over the bytes a second
 * time. A record that throws on the way goes to m_leftOut instead of m_products, and GetProduct
 * consults both to tell a damaged installation from an absent one.
 */
#include "TDB_ProductDir.h"

#include "BIN_FileStream.h"
#include "GLO_NumericCast.h"
#include "TDB_Exception.h"
#include "impl/TDB_Crc32.h"
#include "pc/TDB_FileFacts.h"
#include "pc/impl/TDB_CatalogueSources.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tdb {

namespace {

// The signature record closes the file: 3 bytes of header, 20 of body.
constexpr std::uint32_t kSignatureRecordSize = 23;
constexpr std::size_t kSignatureSize = 20;
constexpr std::uint16_t kFirstSignedMajorFormat = 4;

// A product file is opened only when it is a regular file: a device or pipe
// planted under its name must not stall the catalogue.
// Answers the file's size.
std::uint64_t OpenProductFile(const std::wstring& path, const std::wstring& name, bin::ifstream& in) {
    pc::FileFacts_t facts;
    if (!pc::Examine(path, facts) || !facts.regular) {
        throw BadProductInstallation_t(__FILE__, __LINE__, name);
    }
    in.open(path);
    if (!in.is_open() || in.fail()) {
        throw BadProductInstallation_t(__FILE__, __LINE__, name);
    }
    return facts.size;
}

Product_t ReadProduct(std::uint32_t id, const InstalledProduct_t& installed) {
    bin::ifstream in;
    OpenProductFile(installed.productFilePath, installed.name, in);
    Product_t product(installed);
    product.Read(in);
    in.close();
    // The expected id comes from the installation; on a mismatch the product would be filed under
    // a number it does not carry.
    if (product.GetId() != id) {
        throw BadProductInstallation_t(__FILE__, __LINE__, installed.name);
    }
    // Comes after the close because the check opens the same file again with a stream of its own.
    ProductDir_t::CheckProductFile(product);
    return product;
}

}  // namespace

ProductDir_t::ProductNotFound_t::ProductNotFound_t(const char* file, unsigned line, std::uint32_t product)
    : glo::Exception_t(file, line, std::wstring(), std::string()) {
    AppendMessage(L"Product " + std::to_wstring(product) + L" not found.\n");
}

const ProductDir_t& ProductDir_t::Instance() {
    static const ProductDir_t directory(InstalledProductsImpl_t::Get().GetProductMap());
    return directory;
}

ProductDir_t::ProductDir_t(const InstalledProductsImpl_t::Products_t& installed) {
    // Tests what is installed, not what can be read: if every installed product is damaged, the
    // directory is still built and holds the "No Map" product.
    if (installed.empty()) {
        throw NoProductsInstalled_t(__FILE__, __LINE__);
    }
    for (const auto& [id, record] : installed) {
        try {
            // ReadProduct finishes before the map is touched, so a throw leaves no half-read entry
            // behind.
            m_products.emplace(id, ReadProduct(id, record));
        } catch (const glo::Exception_t& error) {
            impl::NoteLeftOut(L"product " + std::to_wstring(id) + L" (" + record.productFilePath + L")", error);
            m_leftOut.emplace(id, record.name);
        }
    }
    m_products.emplace(0, Product_t::NoMap());
}

const Product_t& ProductDir_t::GetProduct(std::uint32_t id) const {
    const auto found = m_products.find(id);
    if (found != m_products.end()) {
        return found->second;
    }
    const auto leftOut = m_leftOut.find(id);
    if (leftOut != m_leftOut.end()) {
        throw BadProductInstallation_t(__FILE__, __LINE__, leftOut->second);
    }
    throw ProductNotFound_t(__FILE__, __LINE__, id);
}

void ProductDir_t::CheckProductFile(const Product_t& product) {
    const std::vector<std::uint8_t>& signature = product.GetSignature().GetBytes();
    // The format version divided by 100 is the major format: 399 gives 3 and may go unsigned, 400
    // gives 4 and may not.
    if (product.GetFormatVersion() / 100 < kFirstSignedMajorFormat && signature.empty()) {
        return;
    }
    GLO_ASSERT(signature.size() == kSignatureSize);

    bin::ifstream in;
    std::uint32_t size = 0;
    glo::NarrowToUInt(OpenProductFile(product.GetProductFilePath(), product.GetName(), in), size, __FILE__,
                      __LINE__);
    // Guards the unsigned subtraction below: a size of 22 less 23 would wrap to 4294967295.
    if (size < kSignatureRecordSize) {
        throw BadProductInstallation_t(__FILE__, __LINE__, product.GetName());
    }

    impl::Crc32_t crc;
    // A file of 100023 bytes leaves 100000 to sum, read as 65536 and then 34464. One of exactly 23
    // bytes leaves none: the chunk is empty and the loop does not run.
    std::uint32_t left = size - kSignatureRecordSize;
    std::vector<std::uint8_t> chunk(std::min<std::uint32_t>(left, 64 * 1024));
    while (left > 0) {
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(left, chunk.size()));
        in.read(chunk.data(), count);
        if (in.fail()) {
            throw BadProductInstallation_t(__FILE__, __LINE__, product.GetName());
        }
        crc.Add(chunk.data(), count);
        left -= count;
    }
    // Bytes 78 56 34 12 (hex) give 0x12345678. Each byte is widened before its shift, since a
    // plain uint8_t would be shifted as a signed int.
    const std::uint32_t stored = std::uint32_t(signature[0]) | (std::uint32_t(signature[1]) << 8) |
                                 (std::uint32_t(signature[2]) << 16) | (std::uint32_t(signature[3]) << 24);
    if (stored != crc.GetValue()) {
        throw BadProductInstallation_t(__FILE__, __LINE__, product.GetName());
    }
}

}  // namespace tdb
