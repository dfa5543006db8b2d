/*
 * Reads a stream and replaces the held root when the new one compares unequal.
 */
#include "XML_Document.h"

#include "XML_IStream.h"

namespace xml {

void Document_t::Read(const IStream_t& stream) {
    WildcardPtr_t root = stream.Read(m_codePage);
    if (!(root == m_root)) {
        m_root = std::move(root);
    }
}

}  // namespace xml
