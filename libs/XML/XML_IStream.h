#pragma once
// Where a document comes from: a local file, bytes in memory or a resource of
// the program, with the schema registry of the document kinds that may be
// read from it. A stream is passive: its source is opened and read only while
// a reader parses it.

#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "XML_SchemaMap.h"
#include "XML_XercesFwd.h"
#include "XML_XercesInit.h"

#include <cstdint>
#include <memory>
#include <string>

namespace xml {

// The largest document file that is read (bytes); a longer one fails its
// parse as a fatal error.
inline constexpr std::uint64_t MaxDocumentFileSize = 256ull * 1024 * 1024;

namespace impl {
struct InputDeleter_t {
    void operator()(xercesc::DOMLSInput* input) const;
};
}  // namespace impl

using InputPtr_t = std::unique_ptr<xercesc::DOMLSInput, impl::InputDeleter_t>;

class IStream_t : public glo::NonCopyable_t {
public:
    virtual ~IStream_t();

    // The source to parse.
    virtual xercesc::DOMLSInput* GetInputSource() const = 0;

    // Adds the entries of another registry; a namespace already present keeps
    // its entry.
    void AddSchemas(const SchemaMap_t& schemas);
    const SchemaMap_t& GetSchemas() const { return m_schemas; }

    // Parses and validates the stream, stores the code page of the declared
    // encoding and returns the bound root object.
    WildcardPtr_t Read(glo::Optional_t<int>& codePage) const;
    // The bound object of an element, chosen through the registry; an
    // unknown namespace or name gives an xml::UnknownWildcard_t. Never empty.
    WildcardPtr_t CreateWildcard(const xercesc::DOMElement* element) const;

protected:
    explicit IStream_t(const SchemaMap_t& schemas);

private:
    XercesInit_t m_xercesInit;
    SchemaMap_t m_schemas;
};

// A local file, opened when a reader parses it. Its URI in error texts is the
// full path.
class IFileStream_t : public IStream_t {
public:
    IFileStream_t(const std::wstring& path, const SchemaMap_t& schemas);
    ~IFileStream_t() override;
    xercesc::DOMLSInput* GetInputSource() const override;

private:
    InputPtr_t m_input;
};

// The bytes of a document in whatever encoding its declaration names; the
// stream keeps a copy. Its URI in error texts is "String Stream".
class IStringStream_t : public IStream_t {
public:
    IStringStream_t(const std::string& text, const SchemaMap_t& schemas);
    ~IStringStream_t() override;
    xercesc::DOMLSInput* GetInputSource() const override;

private:
    std::string m_bytes;
    InputPtr_t m_input;
};

// A resource of the resource module (win::LoadCustomResource), without a
// registry; the layer reads its schemas through it with the type "XSD".
class IResourceStream_t : public IStringStream_t {
public:
    IResourceStream_t(std::uint32_t number, const std::wstring& type);
};

}  // namespace xml
