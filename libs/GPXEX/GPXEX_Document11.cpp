/*
 * Holds a GPX 1.1 root and carries it between streams and the database. Read replaces the root,
 * Write sends it out through GetRoot, and both FromDatabase forms lead into Export. GetRoot and
 * Write need a root that is already set.
 */
#include "GPXEX_Document11.h"

#include "GPXEX_Namespaces.h"
#include "impl/GPXEX_CompactPoints.h"
#include "impl/GPXEX_Gpx11Writer.h"
#include "impl/GPXEX_ReadVersion.h"
#include "impl/GPXEX_Vocabulary.h"

#include "XML_IStream.h"
#include "XML_Reader.h"

#include <utility>

namespace gpxex {

Document11_t::Document11_t() = default;

Document11_t::Document11_t(const gpx11::gpxType& root) : m_root(std::make_unique<gpx11::gpxType>(root)) {}

Document11_t::Document11_t(std::unique_ptr<gpx11::gpxType> root) : m_root(std::move(root)) {}

Document11_t::~Document11_t() = default;

bool Document11_t::IsEmpty() const { return !m_root; }

const gpx11::gpxType& Document11_t::GetRoot() const {
    GLO_ASSERT(m_root);
    impl::CompletePoints(*m_root);
    return *m_root;
}

// The namespace test and the parse function are passed in as callbacks. The root is assigned only
// after both have succeeded, so a throw keeps the old document.
void Document11_t::Read(const xml::IStream_t& stream) {
    int codePage = 65001;
    m_root = impl::ReadVersionRoot<gpx11::gpxType>(
        stream, Gpx11Schemas(Gpx11SchemaResource), [](const xml::OptXercesString_t& ns) { return IsGpx11Namespace(ns); },
        [](const xercesc::DOMDocument& document) { return gpx11::ReadGpx(document); }, codePage);
    SetCodePage(codePage);
}

void Document11_t::Write(std::ostream& out) const {
    // Straight into the stream: the binding's serialiser would first build a
    // DOM of the whole document.
    impl::WriteGpx11(out, GetRoot(), Gpx11Namespace, Gpx11SchemaLocation);
}

// The null pointer stands for an export that cannot be cancelled.
void Document11_t::FromDatabase(const wdb::Database_t& database) { Export(database, nullptr); }

void Document11_t::FromDatabaseCancellable(const wdb::Database_t& database, const thr::CancelRequested_t& cancel) {
    Export(database, &cancel);
}

}  // namespace gpxex
