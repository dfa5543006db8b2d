/*
 * Creates or borrows a Xerces DOM document, makes nodes in it and maps its declared encoding to a
 * code page number. The ownership flag set by the constructor decides whether the destructor
 * releases the document. New nodes belong to the document but are not in its tree until a caller
 * attaches them, and they must not be used after the document is released. Calls that create
 * something run inside impl::Translate. A null document may be held, but the methods that use it
 * check for it first.
 */
#include "XML_DomDocument.h"

#include "impl/XML_Xerces.h"

#include <map>
#include <memory>

namespace xml {

namespace {

using EncodingTable_t = std::map<std::wstring, int>;

// ISO 8859-1 stands for the Windows code page 1252, its superset.
const EncodingTable_t& GetEncodingTable() {
    // Built once, on first use. The keys are upper case and compared exactly, so "UTF-8" gives
    // 65001 while "utf-8" or a plain "UTF-16" finds nothing.
    static const EncodingTable_t s_table = {
        {L"US-ASCII", 20127},    {L"USASCII", 20127},     {L"ASCII", 20127},       {L"US_ASCII", 20127},
        {L"UTF8", 65001},        {L"UTF-8", 65001},       {L"ISO8859-1", 1252},    {L"ISO-8859-1", 1252},
        {L"ISO_8859-1", 1252},   {L"IBM-819", 1252},      {L"IBM819", 1252},       {L"LATIN1", 1252},
        {L"LATIN-1", 1252},      {L"LATIN_1", 1252},      {L"CP819", 1252},        {L"CSISOLATIN1", 1252},
        {L"ISO-IR-100", 1252},   {L"L1", 1252},           {L"UTF-16 (LE)", 1200},  {L"UTF-16LE", 1200},
        {L"IBM1200", 1200},      {L"IBM-1200", 1200},     {L"UCS-4 (LE)", 12000},  {L"UCS-4LE", 12000},
        {L"UTF-16 (BE)", 1201},  {L"UTF-16BE", 1201},     {L"UCS-4 (BE)", 12001},  {L"UCS-4BE", 12001},
        {L"WINDOWS-1252", 1252},
    };
    return s_table;
}

}  // namespace

// Prefix "a" with local name "b" gives "a:b"; an unset prefix gives "b".
std::wstring QualifiedName(const OptXercesString_t& prefix, const std::wstring& localName) {
    return prefix.IsSet() ? prefix.Get() + L":" + localName : localName;
}

DomDocument_t::DomDocument_t(xercesc::DOMDocument* document) : m_owned(false), m_document(document) {}

// By the DOM standard a document node has no owner document, so passing one here as a node leaves
// m_document null, just as a null node does.
DomDocument_t::DomDocument_t(const xercesc::DOMNode* node)
    : m_owned(false), m_document(node == nullptr ? nullptr : node->getOwnerDocument()) {}

DomDocument_t::DomDocument_t(const OptXercesString_t& namespaceUri, const OptXercesString_t& prefix,
                             const std::wstring& localName)
    : m_owned(true), m_document(nullptr) {
    const impl::XStr_t name(QualifiedName(prefix, localName));
    const impl::XStr_t uri(namespaceUri.IsSet() ? namespaceUri.Get() : std::wstring());
    m_document = impl::Translate([&] {
        // A null URI tells Xerces that there is no namespace; the last null means no document
        // type.
        return xercesc::DOMImplementation::getImplementation()->createDocument(
            namespaceUri.IsSet() ? uri.c_str() : nullptr, name, nullptr);
    });
}

DomDocument_t::~DomDocument_t() {
    if (m_owned && m_document != nullptr) {
        // An exception leaving a destructor would end the program, so it stops here.
        try {
            m_document->release();
        } catch (...) {
            // Releasing reports nothing.
        }
    }
}

xercesc::DOMDocument* DomDocument_t::Get() const {
    GLO_ASSERT(m_document != nullptr);
    return m_document;
}

DomElement_t DomDocument_t::GetRootElement() const {
    GLO_ASSERT(m_document != nullptr);
    xercesc::DOMElement* root = m_document->getDocumentElement();
    GLO_ASSERT(root != nullptr);
    return DomElement_t(root);
}

xercesc::DOMNode* DomDocument_t::CreateTextNode(const std::wstring& text) const {
    GLO_ASSERT(m_document != nullptr);
    return impl::Translate([&]() -> xercesc::DOMNode* { return m_document->createTextNode(impl::XStr_t(text)); });
}

xercesc::DOMElement* DomDocument_t::CreateElement(const OptXercesString_t& prefix,
                                                  const std::wstring& localName) const {
    GLO_ASSERT(m_document != nullptr);
    return impl::Translate([&] { return m_document->createElement(impl::XStr_t(QualifiedName(prefix, localName))); });
}

xercesc::DOMElement* DomDocument_t::CreateElementNS(const OptXercesString_t& namespaceUri,
                                                    const OptXercesString_t& prefix,
                                                    const std::wstring& localName) const {
    // By the DOM standard, elements made by createElement also have a null local name, unlike
    // those from createElementNS.
    if (!namespaceUri.IsSet()) {
        return CreateElement(prefix, localName);
    }
    GLO_ASSERT(m_document != nullptr);
    return impl::Translate([&] {
        return m_document->createElementNS(impl::XStr_t(namespaceUri.Get()),
                                           impl::XStr_t(QualifiedName(prefix, localName)));
    });
}

xercesc::DOMAttr* DomDocument_t::CreateAttribute(const std::wstring& name) const {
    GLO_ASSERT(m_document != nullptr);
    return impl::Translate([&] { return m_document->createAttribute(impl::XStr_t(name)); });
}

glo::Optional_t<int> DomDocument_t::GetCodePage() const {
    GLO_ASSERT(m_document != nullptr);
    const EncodingTable_t& table = GetEncodingTable();
    const auto found = table.find(impl::ToWide(m_document->getXmlEncoding()));
    if (found == table.end()) {
        return glo::Optional_t<int>();
    }
    return found->second;
}

}  // namespace xml
