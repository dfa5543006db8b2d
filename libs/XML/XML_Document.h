#pragma once
// A bound document as read from a stream.

#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "XML_Wildcard.h"

namespace xml {

class IStream_t;

class Document_t : public glo::NonCopyable_t {
public:
    // Parses and validates the stream and replaces root and code page. A
    // failed parse keeps both; when only building the bound objects fails,
    // the code page is already the new one.
    void Read(const IStream_t& stream);

    // Empty before the first read.
    const WildcardPtr_t& GetRoot() const { return m_root; }
    // The code page of the encoding declared by the last document read.
    const glo::Optional_t<int>& GetCodePage() const { return m_codePage; }

private:
    WildcardPtr_t m_root;
    glo::Optional_t<int> m_codePage;
};

}  // namespace xml
