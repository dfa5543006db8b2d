#pragma once
// The signature of a product file ("T" record): its bytes as they stand.

#include <cstdint>
#include <vector>

namespace bin {
class istream;
}

namespace tdb {

class Signature_t {
public:
    Signature_t() = default;
    Signature_t(const Signature_t&) = default;
    Signature_t& operator=(const Signature_t&) = default;
    virtual ~Signature_t() = default;

    // Replaces the bytes with the body of the next record, which must be a
    // "T" record (glo::Exception_t). Does nothing on a failed stream; a
    // record the stream cannot deliver whole is left unread.
    virtual void Read(bin::istream& product);

    const std::vector<std::uint8_t>& GetBytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace tdb
