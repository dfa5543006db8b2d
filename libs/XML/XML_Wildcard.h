#pragma once
// The roots of bound documents and the elements that stand in extension
// points: reference counted, with their namespace, prefix and schema
// location. Generated root classes derive from xml::Wildcard_t; elements that
// no registered module knows become xml::UnknownWildcard_t.

#include "GLO_Exception.h"
#include "GLO_SmartPtr.h"
#include "XML_OptXercesString.h"
#include "XML_SchemaMap.h"
#include "XML_XercesFwd.h"

#include <memory>
#include <string>
#include <vector>

namespace xml {

class IStream_t;
class OStream_t;

class Wildcard_t : public glo::RefCounter_t {
public:
    // For writing: namespace (none when empty), schema location written for
    // it (none when empty), prefix (unprefixed when empty).
    Wildcard_t(const OptXercesString_t& namespaceUri, const OptXercesString_t& schemaLocation,
               const OptXercesString_t& prefix);
    // For reading: namespace and prefix of the element, no schema location.
    explicit Wildcard_t(const xercesc::DOMElement* element);
    Wildcard_t(const Wildcard_t&) = default;
    Wildcard_t& operator=(const Wildcard_t&) = default;
    ~Wildcard_t() override;

    // The local name of the root element.
    virtual std::wstring GetElementName() const = 0;
    // This root as a complete document, with the schema locations of this
    // root and of every extension root written inside it.
    virtual void Write(OStream_t& stream) const;
    // This root as the last child of an element of a document being written.
    virtual void WriteInto(xercesc::DOMElement* parent) const;
    // Fills the root's element with its children and attributes.
    virtual void WriteContent(xercesc::DOMElement* element) const = 0;

    const OptXercesString_t& GetNamespaceUri() const { return m_namespace; }
    const OptXercesString_t& GetSchemaLocation() const { return m_schemaLocation; }
    const OptXercesString_t& GetPrefix() const { return m_prefix; }

private:
    OptXercesString_t m_namespace;
    OptXercesString_t m_schemaLocation;
    OptXercesString_t m_prefix;
};

// The counted pointer through which roots are held.
class WildcardPtr_t : public glo::SmartPtr_t<Wildcard_t> {
public:
    WildcardPtr_t(Wildcard_t* pointer = nullptr) : glo::SmartPtr_t<Wildcard_t>(pointer) {}

    // Whether the root is of that class.
    template <typename Root_t>
    bool Is() const {
        return dynamic_cast<const Root_t*>(GetUnchecked()) != nullptr;
    }
    // The root as that class: an empty pointer is a failed check, another
    // class std::bad_cast.
    template <typename Root_t>
    Root_t& As() const {
        GLO_ASSERT(!IsNull());
        return dynamic_cast<Root_t&>(*GetUnchecked());
    }
};

using Wildcards_t = std::vector<WildcardPtr_t>;

namespace impl {
class KeptElement_t;
}

// An element that no registered module binds. It keeps a copy of the element
// (with the namespace declarations in scope where it was read), so that an
// extension element is written back unchanged when its document is
// rewritten. As a document of its own it writes nothing.
class UnknownWildcard_t : public Wildcard_t {
public:
    explicit UnknownWildcard_t(const xercesc::DOMElement* element);
    UnknownWildcard_t(const UnknownWildcard_t& other);
    UnknownWildcard_t& operator=(const UnknownWildcard_t&) = delete;
    ~UnknownWildcard_t() override;

    // "".
    std::wstring GetElementName() const override;
    void Write(OStream_t& stream) const override;
    // Appends the kept copy.
    void WriteInto(xercesc::DOMElement* parent) const override;
    void WriteContent(xercesc::DOMElement* element) const override;

    // The kept copy.
    const xercesc::DOMElement* GetElement() const;

private:
    std::unique_ptr<impl::KeptElement_t> m_kept;
};

// The factory of one bound root class, built from (element, stream).
template <typename Root_t>
class WildcardFactory_t : public WildcardFactoryBase_t {
public:
    WildcardPtr_t Create(const xercesc::DOMElement* element, const IStream_t& stream) const override {
        return WildcardPtr_t(new Root_t(element, stream));
    }
};

// One bound object per element child of the node, in document order, chosen
// through the stream's registry.
Wildcards_t ReadWildcards(const xercesc::DOMNode* node, const IStream_t& stream);
Wildcards_t ReadWildcards(const xercesc::DOMElement* element, const IStream_t& stream);
// Writes every entry into the parent, in order; an empty entry is a failed check.
void WriteWildcards(const Wildcards_t& wildcards, xercesc::DOMElement* parent);

}  // namespace xml
