#pragma once
// Answers every request of the parser for an outside resource (external DTD,
// entity, schema named by a location hint) with an empty source, so that
// nothing is read from a file or the network on behalf of a document
// (private).

#include <xercesc/dom/DOMLSResourceResolver.hpp>
#include <xercesc/sax/InputSource.hpp>

namespace xml::impl {

// An input source without a stream.
class EmptyInputSource_t : public xercesc::InputSource {
public:
    xercesc::BinInputStream* makeStream() const override { return nullptr; }
};

class LSResourceResolver_t : public xercesc::DOMLSResourceResolver {
public:
    ~LSResourceResolver_t() override = default;
    // A new input over an xml::impl::EmptyInputSource_t, whatever is asked.
    xercesc::DOMLSInput* resolveResource(const XMLCh* const resourceType, const XMLCh* const namespaceUri,
                                         const XMLCh* const publicId, const XMLCh* const systemId,
                                         const XMLCh* const baseURI) override;
};

}  // namespace xml::impl
