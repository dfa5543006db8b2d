#include "GPXEX_Document10.h"
#include "GPXEX_Document11.h"
#include "GPXEX_DocumentIntf.h"
#include "GPXEX_Gpx10.h"
#include "GPXEX_Gpx11.h"
#include "GPXEX_Namespaces.h"

#include "FIL_FileError.h"
#include "GLO_String.h"
#include "WIN_DurableFile.h"
#include "XML_IStream.h"
#include "XML_Reader.h"

#include <xercesc/dom/DOM.hpp>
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

// Writes the document with CR LF line ends to a new temporary file beside the
// target and puts it in the target's place once it is complete and on the
// disk; a failure leaves nothing behind and the target as it was.
void WriteFile(const std::wstring& path, const Document11_t& document) {
    win::DurableFile_t file;
    bool ok = file.Create(glo::WideToNarrow(path, glo::Utf8CodePage), 0644) == 0 &&
              ::fchmod(file.GetDescriptor(), 0644) == 0;
    if (ok) {
        CrLfFileBuffer_t buffer(file.GetDescriptor());
        std::ostream out(&buffer);
        document.Write(out);
        ok = out.flush() && buffer.IsGood() && file.Commit() == 0;
    }
    if (!ok) {
        throw fil::FileError_t(__FILE__, __LINE__, path);
    }
}

}  // namespace

namespace factory {

bool IsGpx11Element(const xercesc::DOMNode* node, const XMLCh* localName) {
    static const std::basic_string<XMLCh> gpx11 = xsd::cxx::xml::string(Gpx11Namespace).c_str();
    return node != nullptr && node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
           node->getNamespaceURI() != nullptr && gpx11 == node->getNamespaceURI() &&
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

// The items of a GPX 1.1 file bound as the parser completes them, each
// element leaving the parser's document once it is bound, so that the DOM
// never holds more than the item being read: points into their segment or
// route, segments into their track, and waypoints, routes and tracks into
// the root once the rest of it has been read. Valid content comes in schema
// order, so each sequence receives its parts in document order as the
// binding would have read them from the whole document.
class Gpx11Items_t {
public:
    bool Take(const xercesc::DOMElement& element) {
        const xercesc::DOMNode* parent = element.getParentNode();
        const xercesc::DOMNode* root = element.getOwnerDocument()->getDocumentElement();
        if (!IsGpx11Element(root, u"gpx") || &element == root) {
            return false;
        }
        if (parent == root) {
            return TakeItem(element);
        }
        const xercesc::DOMNode* grandparent = parent != nullptr ? parent->getParentNode() : nullptr;
        if (grandparent == root && IsGpx11Element(&element, u"rtept") && IsGpx11Element(parent, u"rte")) {
            m_routePoints.push_back(std::make_unique<gpx11::wptType>(element));
            return true;
        }
        if (grandparent == root && IsGpx11Element(&element, u"trkseg") && IsGpx11Element(parent, u"trk")) {
            auto segment = std::make_unique<gpx11::trksegType>(element);
            MoveInto(segment->trkpt(), m_trackPoints);
            m_segments.push_back(std::move(segment));
            return true;
        }
        if (grandparent != nullptr && grandparent->getParentNode() == root && IsGpx11Element(&element, u"trkpt") &&
            IsGpx11Element(parent, u"trkseg") && IsGpx11Element(grandparent, u"trk")) {
            m_trackPoints.push_back(std::make_unique<gpx11::wptType>(element));
            return true;
        }
        return false;
    }

    // The root with the items taken, from what is left of the document.
    std::unique_ptr<gpx11::gpxType> Root(const xercesc::DOMDocument& document) {
        std::unique_ptr<gpx11::gpxType> root = gpx11::ReadGpx(document);
        MoveInto(root->wpt(), m_waypoints);
        MoveInto(root->rte(), m_routes);
        MoveInto(root->trk(), m_tracks);
        return root;
    }

private:
    bool TakeItem(const xercesc::DOMElement& element) {
        if (IsGpx11Element(&element, u"wpt")) {
            m_waypoints.push_back(std::make_unique<gpx11::wptType>(element));
        } else if (IsGpx11Element(&element, u"rte")) {
            auto route = std::make_unique<gpx11::rteType>(element);
            MoveInto(route->rtept(), m_routePoints);
            m_routes.push_back(std::move(route));
        } else if (IsGpx11Element(&element, u"trk")) {
            auto track = std::make_unique<gpx11::trkType>(element);
            MoveInto(track->trkseg(), m_segments);
            m_tracks.push_back(std::move(track));
        } else {
            return false;
        }
        return true;
    }

    std::vector<std::unique_ptr<gpx11::wptType>> m_routePoints;
    std::vector<std::unique_ptr<gpx11::wptType>> m_trackPoints;
    std::vector<std::unique_ptr<gpx11::trksegType>> m_segments;
    std::vector<std::unique_ptr<gpx11::wptType>> m_waypoints;
    std::vector<std::unique_ptr<gpx11::rteType>> m_routes;
    std::vector<std::unique_ptr<gpx11::trkType>> m_tracks;
};

}  // namespace factory

xml::SchemaResourceMap_t GetGpxSchemaMap() {
    xml::SchemaResourceMap_t map = Gpx10Schemas(Gpx10SchemaResource);
    map.merge(Gpx11Schemas(Gpx11SchemaResource));
    map.merge(GpxExtensionsV2Schemas(GpxExtensionsV2SchemaResource));
    map.merge(GpxExtensionsV3Schemas(GpxExtensionsV3SchemaResource));
    return map;
}

DocumentPtr_t CreateDocument(const xml::IStream_t& stream) {
    try {
        // GPX 1.1 items are bound while the file is read; the rest of the
        // document (all of a GPX 1.0 file) is read whole.
        factory::Gpx11Items_t items;
        const xml::Reader_t reader(stream.GetInputSource(), GetGpxSchemaMap(),
                                   [&items](const xercesc::DOMElement& element) { return items.Take(element); });
        const xml::OptXercesString_t ns = reader.GetRootElement().GetNamespaceURI();
        if (ns.IsSet() && IsGpx10Namespace(ns)) {
            return DocumentPtr_t(new Document10_t(gpx10::gpx(*reader.GetDocument().Get())));
        }
        if (ns.IsSet() && IsGpx11Namespace(ns)) {
            return DocumentPtr_t(new Document11_t(items.Root(*reader.GetDocument().Get())));
        }
    } catch (const xsd::cxx::tree::exception<wchar_t>&) {
        throw InvalidGpxFile_t(__FILE__, __LINE__);
    }
    return DocumentPtr_t();
}

DocumentPtr_t CreateDocument(const std::wstring& path) {
    const xml::IFileStream_t stream(path, xml::SchemaMap_t());
    return CreateDocument(stream);
}

void WriteDatabase(std::ostream& out, const wdb::Database_t& database) {
    Document11_t document;
    document.FromDatabase(database);
    document.Write(out);
}

void WriteDatabase(std::ostream& out, const wdb::Database_t& database, const thr::CancelRequested_t& cancel) {
    Document11_t document;
    document.FromDatabaseCancellable(database, cancel);
    document.Write(out);
}

void WriteDatabaseFile(const std::wstring& path, const wdb::Database_t& database) {
    Document11_t document;
    document.FromDatabase(database);
    WriteFile(path, document);
}

void WriteDatabaseFile(const std::wstring& path, const wdb::Database_t& database,
                       const thr::CancelRequested_t& cancel) {
    Document11_t document;
    document.FromDatabaseCancellable(database, cancel);
    WriteFile(path, document);
}

}  // namespace gpxex
