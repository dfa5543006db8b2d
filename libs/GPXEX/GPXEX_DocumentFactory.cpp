#include "GPXEX_Document10.h"
#include "GPXEX_Document11.h"
#include "GPXEX_DocumentIntf.h"
#include "GPXEX_Gpx10.h"
#include "GPXEX_Gpx11.h"
#include "GPXEX_Namespaces.h"
#include "impl/GPXEX_ExportSteps.h"
#include "impl/GPXEX_FileFailure.h"
#include "impl/GPXEX_PointReader.h"
#include "impl/GPXEX_TakenPoint.h"
#include "impl/GPXEX_WildcardDocument.h"

#include "FIL_FileError.h"
#include "GLO_String.h"
#include "WIN_DurableFile.h"
#include "XML_IStream.h"
#include "XML_Reader.h"
#include "WIN_HostPath.h"

#include <xercesc/dom/DOM.hpp>
#include <xsd/cxx/xml/dom/elements.hxx>
#include <xsd/cxx/xml/qualified-name.hxx>
#include <xsd/cxx/xml/string.hxx>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

namespace gpxex {

namespace {

// The bytes written to a file, each line feed that does not follow a
// carriage return as CR LF, through one buffer straight into the file.
class CrLfFileBuffer_t : public std::streambuf {
public:
    explicit CrLfFileBuffer_t(int fd) : m_fd(fd) {}
    ~CrLfFileBuffer_t() override = default;

    // True while every byte so far reached the file.
    bool IsGood() const { return m_good; }
    std::size_t GetWritten() const { return m_written; }

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            Put(traits_type::to_char_type(c));
        }
        return m_good ? traits_type::not_eof(c) : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        for (std::streamsize i = 0; i < count; ++i) {
            Put(text[i]);
        }
        return m_good ? count : 0;
    }
    int sync() override { return Flush() ? 0 : -1; }

private:
    void Put(char c) {
        if (c == '\n' && m_last != '\r') {
            Append('\r');
        }
        Append(c);
        m_last = c;
    }
    void Append(char c) {
        if (m_used == sizeof m_buffer) {
            Flush();
        }
        m_buffer[m_used++] = c;
    }
    bool Flush() {
        std::size_t done = 0;
        while (m_good && done < m_used) {
            const ssize_t n = ::write(m_fd, m_buffer + done, m_used - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            m_good = n > 0;
            done += m_good ? static_cast<std::size_t>(n) : 0;
        }
        m_written += done;
        m_used = 0;
        return m_good;
    }

    int m_fd;
    char m_buffer[1 << 16];
    std::size_t m_used = 0;
    std::size_t m_written = 0;
    char m_last = '\0';
    bool m_good = true;
};

// Writes the database with CR LF line ends to a new temporary file beside
// the target and puts it in the target's place once it is complete and on
// the disk; a failure leaves nothing behind and the target as it was.
void WriteFile(const std::wstring& path, const wdb::Database_t& database, const thr::CancelRequested_t* cancel) {
    win::DurableFile_t file;
    bool ok = file.Create(win::HostPath(path).string(), 0644) == 0 &&
              ::fchmod(file.GetDescriptor(), 0644) == 0;
    if (ok) {
        CrLfFileBuffer_t buffer(file.GetDescriptor());
        std::ostream out(&buffer);
        impl::WriteDatabase11(out, database, cancel);
        ok = out.flush() && buffer.IsGood() && file.Commit() == 0;
    }
    if (!ok) {
        throw fil::FileError_t(__FILE__, __LINE__, path);
    }
}

}  // namespace

namespace factory {

bool IsElement(const xercesc::DOMNode* node, const std::u16string& namespaceUri, const XMLCh* localName) {
    return node != nullptr && node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
           node->getNamespaceURI() != nullptr && namespaceUri == node->getNamespaceURI() &&
           xercesc::XMLString::equals(node->getLocalName(), localName);
}

// Moves the parts read so far into the sequence of their parent.
template <typename Sequence_t, typename Part_t>
void MoveInto(Sequence_t& sequence, std::vector<std::unique_ptr<Part_t>>& parts) {
    for (std::unique_ptr<Part_t>& part : parts) {
        sequence.push_back(std::move(part));
    }
    parts.clear();
}

// The root of the version's namespace, as its root function makes it (the
// element's name checked), holding the points taken.
template <typename Root_t>
std::unique_ptr<impl::PendingRoot_t<Root_t>> ReadPendingRoot(const xercesc::DOMDocument& document,
                                                             const std::wstring& namespaceUri) {
    const xercesc::DOMElement& element = *document.getDocumentElement();
    const xsd::cxx::xml::qualified_name<wchar_t> name = xsd::cxx::xml::dom::name<wchar_t>(element);
    if (name.name() != L"gpx" || name.namespace_() != namespaceUri) {
        throw xsd::cxx::tree::unexpected_element<wchar_t>(name.name(), name.namespace_(), L"gpx", namespaceUri);
    }
    return std::make_unique<impl::PendingRoot_t<Root_t>>(element);
}

// What the two versions' readers differ in.
struct Gpx10_t {
    using Root_t = gpx10::Gpx_t;
    using Waypoint_t = gpx10::Wpt_t;
    using TrackPoint_t = gpx10::TrackPoint_t;
    using TakenTrackPoint_t = gpx10::TrackPoint_t;
    using Route_t = gpx10::Rte_t;
    using Track_t = gpx10::Trk_t;
    using Segment_t = gpx10::TrackSeg_t;
    static const std::wstring& Namespace() { return Gpx10Namespace; }
    static DocumentPtr_t MakeDocument(std::unique_ptr<Root_t> root) {
        return DocumentPtr_t(new Document10_t(std::move(root)));
    }
    static void Complete(TakenTrackPoint_t&) {}
};

struct Gpx11_t {
    using Root_t = gpx11::gpxType;
    using Waypoint_t = gpx11::wptType;
    using TrackPoint_t = gpx11::wptType;
    using TakenTrackPoint_t = impl::TakenTrackPoint_t;
    using Route_t = gpx11::rteType;
    using Track_t = gpx11::trkType;
    using Segment_t = gpx11::trksegType;
    static const std::wstring& Namespace() { return Gpx11Namespace; }
    static DocumentPtr_t MakeDocument(std::unique_ptr<Root_t> root) {
        return DocumentPtr_t(new Document11_t(std::move(root)));
    }
    static void Complete(TakenTrackPoint_t& point) { point.ReadValues(); }
};

// The items of a GPX file of one version bound as the parser reads them, so
// that the DOM never holds more than the item being read: waypoints, route
// points and track points straight from the parser's events (they never
// enter the DOM; in short form where they can: track points with their
// extensions, the others without any), segments into their track, and
// routes and tracks (from the DOM, once complete and their points taken)
// into the root once the rest of it has been read. Valid content comes in
// schema order, so each sequence receives its parts in document order as
// the binding would have read them from the whole document.
class ItemsIntf_t : public xml::ElementReader_t {
public:
    // Whether the DOM element, now complete, is taken.
    virtual bool TakeComplete(const xercesc::DOMElement& element) = 0;
    virtual DocumentPtr_t MakeDocument(const xercesc::DOMDocument& document) = 0;
};

template <typename Version_t>
class Items_t : public ItemsIntf_t {
public:
    explicit Items_t(xercesc::DOMDocument& scratch)
        : m_namespace(xsd::cxx::xml::string(Version_t::Namespace()).c_str()),
          m_records(std::make_shared<impl::RecordStore_t>()),
          m_waypointReader(m_namespace.c_str(), scratch, *m_records, false),
          m_trackPointReader(m_namespace.c_str(), scratch, *m_records, true) {}

    bool Take(const xercesc::DOMNode& parent, const XMLCh* namespaceUri, const XMLCh* localName) override {
        if (namespaceUri == nullptr || m_namespace != namespaceUri) {
            return false;
        }
        const xercesc::DOMNode* root = parent.getOwnerDocument()->getDocumentElement();
        const xercesc::DOMNode* grandparent = parent.getParentNode();
        if (&parent == root && xercesc::XMLString::equals(localName, u"wpt")) {
            m_reading = Reading_t::Waypoint;
        } else if (grandparent == root && IsElement(&parent, m_namespace, u"rte") &&
                   xercesc::XMLString::equals(localName, u"rtept")) {
            m_reading = Reading_t::RoutePoint;
        } else if (grandparent != nullptr && grandparent->getParentNode() == root &&
                   IsElement(&parent, m_namespace, u"trkseg") && IsElement(grandparent, m_namespace, u"trk") &&
                   xercesc::XMLString::equals(localName, u"trkpt")) {
            m_reading = Reading_t::TrackPoint;
        } else {
            return false;
        }
        return true;
    }

    void Start(const XMLCh* namespaceUri, const XMLCh* qualifiedName, const XMLCh* localName,
               const xml::ReadAttribute_t* attributes, std::size_t count) override {
        if (m_reading == Reading_t::TrackPoint) {
            m_trackPointReader.template Start<typename Version_t::TakenTrackPoint_t>(namespaceUri, qualifiedName,
                                                                                     localName, attributes, count);
        } else {
            m_waypointReader.Start(namespaceUri, qualifiedName, localName, attributes, count);
        }
    }

    void Text(const XMLCh* text, std::size_t length, bool cdata) override {
        if (m_reading == Reading_t::TrackPoint) {
            m_trackPointReader.Text(text, length, cdata);
        } else {
            m_waypointReader.Text(text, length, cdata);
        }
    }

    void ProcessingInstruction(const XMLCh* target, const XMLCh* data) override {
        if (m_reading == Reading_t::TrackPoint) {
            m_trackPointReader.ProcessingInstruction(target, data);
        } else {
            m_waypointReader.ProcessingInstruction(target, data);
        }
    }

    void End() override {
        switch (m_reading) {
            case Reading_t::Waypoint:
                if (m_waypointReader.End()) {
                    m_waypoints.push_back({std::move(m_waypointReader.GetCompact()), m_waypointReader.TakeWhole()});
                }
                break;
            case Reading_t::RoutePoint:
                if (m_waypointReader.End()) {
                    m_routePoints.push_back({std::move(m_waypointReader.GetCompact()), m_waypointReader.TakeWhole()});
                }
                break;
            case Reading_t::TrackPoint:
                if (m_trackPointReader.End()) {
                    std::unique_ptr<typename Version_t::TrackPoint_t> point = m_trackPointReader.TakeWhole();
                    if (point) {
                        Version_t::Complete(static_cast<typename Version_t::TakenTrackPoint_t&>(*point));
                    }
                    m_trackPoints.push_back({std::move(m_trackPointReader.GetCompact()), std::move(point)});
                }
                break;
        }
    }

    bool TakeComplete(const xercesc::DOMElement& element) override {
        const xercesc::DOMNode* parent = element.getParentNode();
        const xercesc::DOMNode* root = element.getOwnerDocument()->getDocumentElement();
        if (&element == root || parent == nullptr) {
            return false;
        }
        if (parent == root && IsElement(&element, m_namespace, u"rte")) {
            auto route = std::make_unique<impl::PendingRoute_t<typename Version_t::Route_t>>(element);
            route->Take(std::move(m_routePoints), m_records);
            m_routePoints.clear();
            m_routes.push_back(std::move(route));
            return true;
        }
        if (parent == root && IsElement(&element, m_namespace, u"trk")) {
            auto track = std::make_unique<typename Version_t::Track_t>(element);
            MoveInto(track->trkseg(), m_segments);
            m_tracks.push_back(std::move(track));
            return true;
        }
        if (parent->getParentNode() == root && IsElement(&element, m_namespace, u"trkseg") &&
            IsElement(parent, m_namespace, u"trk")) {
            auto segment = std::make_unique<impl::PendingSegment_t<typename Version_t::Segment_t>>(element);
            segment->Take(std::move(m_trackPoints), m_records);
            m_trackPoints.clear();
            m_segments.push_back(std::move(segment));
            return true;
        }
        return false;
    }

    // The root with the items taken, from what is left of the document.
    DocumentPtr_t MakeDocument(const xercesc::DOMDocument& document) override {
        auto root = ReadPendingRoot<typename Version_t::Root_t>(document, Version_t::Namespace());
        root->Take(std::move(m_waypoints), m_records);
        m_waypoints.clear();
        MoveInto(root->rte(), m_routes);
        MoveInto(root->trk(), m_tracks);
        return Version_t::MakeDocument(std::move(root));
    }

private:
    enum class Reading_t { Waypoint, RoutePoint, TrackPoint };

    const std::u16string m_namespace;
    const std::shared_ptr<impl::RecordStore_t> m_records;
    impl::PointReader_t<typename Version_t::Waypoint_t> m_waypointReader;
    impl::PointReader_t<typename Version_t::TrackPoint_t> m_trackPointReader;
    Reading_t m_reading = Reading_t::Waypoint;
    typename impl::PendingRoute_t<typename Version_t::Route_t>::Points_t m_routePoints;
    typename impl::PendingSegment_t<typename Version_t::Segment_t>::Points_t m_trackPoints;
    std::vector<std::unique_ptr<typename Version_t::Segment_t>> m_segments;
    typename impl::PendingRoot_t<typename Version_t::Root_t>::Points_t m_waypoints;
    std::vector<std::unique_ptr<typename Version_t::Route_t>> m_routes;
    std::vector<std::unique_ptr<typename Version_t::Track_t>> m_tracks;
};

// The items of the version the root's namespace names, chosen when the
// first element under the root is offered; none for another root.
class FileItems_t : public xml::ElementReader_t {
public:
    explicit FileItems_t(xercesc::DOMDocument& scratch) : m_scratch(scratch) {}

    bool Take(const xercesc::DOMNode& parent, const XMLCh* namespaceUri, const XMLCh* localName) override {
        return Items(parent) != nullptr && m_items->Take(parent, namespaceUri, localName);
    }
    void Start(const XMLCh* namespaceUri, const XMLCh* qualifiedName, const XMLCh* localName,
               const xml::ReadAttribute_t* attributes, std::size_t count) override {
        m_items->Start(namespaceUri, qualifiedName, localName, attributes, count);
    }
    void Text(const XMLCh* text, std::size_t length, bool cdata) override { m_items->Text(text, length, cdata); }
    void ProcessingInstruction(const XMLCh* target, const XMLCh* data) override {
        m_items->ProcessingInstruction(target, data);
    }
    void End() override { m_items->End(); }

    bool TakeComplete(const xercesc::DOMElement& element) {
        return Items(element) != nullptr && m_items->TakeComplete(element);
    }

    // The document of the root's version; empty for a root in neither GPX
    // namespace.
    DocumentPtr_t MakeDocument(const xercesc::DOMDocument& document) {
        return Items(*document.getDocumentElement()) != nullptr ? m_items->MakeDocument(document) : DocumentPtr_t();
    }

private:
    ItemsIntf_t* Items(const xercesc::DOMNode& node) {
        if (!m_chosen) {
            m_chosen = true;
            const xercesc::DOMElement* root = node.getOwnerDocument()->getDocumentElement();
            const xml::OptXercesString_t ns(root != nullptr ? root->getNamespaceURI() : nullptr);
            if (ns.IsSet() && IsGpx10Namespace(ns)) {
                m_items = std::make_unique<Items_t<Gpx10_t>>(m_scratch);
            } else if (ns.IsSet() && IsGpx11Namespace(ns)) {
                m_items = std::make_unique<Items_t<Gpx11_t>>(m_scratch);
            }
        }
        return m_items.get();
    }

    xercesc::DOMDocument& m_scratch;
    bool m_chosen = false;
    std::unique_ptr<ItemsIntf_t> m_items;
};

}  // namespace factory

namespace impl {

void ThrowOutOfMemory(const char* file, unsigned line) {
    throw Exception_t(file, line, L"There is not enough memory for the file");
}

}  // namespace impl

xml::SchemaResourceMap_t GetGpxSchemaMap() {
    xml::SchemaResourceMap_t map = Gpx10Schemas(Gpx10SchemaResource);
    map.merge(Gpx11Schemas(Gpx11SchemaResource));
    map.merge(GpxExtensionsV2Schemas(GpxExtensionsV2SchemaResource));
    map.merge(GpxExtensionsV3Schemas(GpxExtensionsV3SchemaResource));
    return map;
}

DocumentPtr_t CreateDocument(const xml::IStream_t& stream) {
    return impl::ForFile([&stream] {
        try {
            // The binding objects of this file keep their foreign elements in
            // one document, which outlives the reader.
            const impl::WildcardScope_t scope;
            factory::FileItems_t items(scope.Document());
            const xml::Reader_t reader(
                stream.GetInputSource(), GetGpxSchemaMap(),
                [&items](const xercesc::DOMElement& element) { return items.TakeComplete(element); }, items);
            return items.MakeDocument(*reader.GetDocument().Get());
        } catch (const xsd::cxx::tree::exception<wchar_t>&) {
            throw InvalidGpxFile_t(__FILE__, __LINE__);
        }
    });
}

DocumentPtr_t CreateDocument(const std::wstring& path) {
    const xml::IFileStream_t stream(path, xml::SchemaMap_t());
    return CreateDocument(stream);
}

// The database is written as a GPX 1.1 document would write it, item by
// item (impl::WriteDatabase11).
void WriteDatabase(std::ostream& out, const wdb::Database_t& database) {
    impl::WriteDatabase11(out, database, nullptr);
}

void WriteDatabase(std::ostream& out, const wdb::Database_t& database, const thr::CancelRequested_t& cancel) {
    impl::WriteDatabase11(out, database, &cancel);
}

void WriteDatabaseFile(const std::wstring& path, const wdb::Database_t& database) {
    WriteFile(path, database, nullptr);
}

void WriteDatabaseFile(const std::wstring& path, const wdb::Database_t& database,
                       const thr::CancelRequested_t& cancel) {
    WriteFile(path, database, &cancel);
}

}  // namespace gpxex
