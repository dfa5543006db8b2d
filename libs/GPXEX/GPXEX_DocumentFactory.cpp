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

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace gpxex {

namespace {

// Writes the text with every line feed as CR LF (a line feed that already
// follows a carriage return stays as it is) to a new temporary file beside
// the target and puts it in the target's place once it is complete and on
// the disk. False, with nothing left behind, when any step fails.
bool ReplaceWithCrLf(const std::string& target, const std::string& text) {
    std::string converted;
    converted.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            converted += '\r';
        }
        converted += text[i];
    }
    win::DurableFile_t file;
    return file.Create(target, 0644) == 0 && ::fchmod(file.GetDescriptor(), 0644) == 0 &&
           file.Write(converted.data(), converted.size()) == 0 && file.Commit() == 0;
}

void WriteFile(const std::wstring& path, Document11_t& document) {
    std::ostringstream text;
    document.Write(text);
    if (!ReplaceWithCrLf(glo::WideToNarrow(path, glo::Utf8CodePage), text.str())) {
        throw fil::FileError_t(__FILE__, __LINE__, path);
    }
}

}  // namespace

xml::SchemaResourceMap_t GetGpxSchemaMap() {
    xml::SchemaResourceMap_t map = Gpx10Schemas(Gpx10SchemaResource);
    map.merge(Gpx11Schemas(Gpx11SchemaResource));
    map.merge(GpxExtensionsV2Schemas(GpxExtensionsV2SchemaResource));
    map.merge(GpxExtensionsV3Schemas(GpxExtensionsV3SchemaResource));
    return map;
}

DocumentPtr_t CreateDocument(const xml::IStream_t& stream) {
    const xml::Reader_t reader(stream.GetInputSource(), GetGpxSchemaMap());
    const xml::OptXercesString_t ns = reader.GetRootElement().GetNamespaceURI();
    try {
        if (ns.IsSet() && IsGpx10Namespace(ns)) {
            return DocumentPtr_t(new Document10_t(gpx10::gpx(*reader.GetDocument().Get())));
        }
        if (ns.IsSet() && IsGpx11Namespace(ns)) {
            return DocumentPtr_t(new Document11_t(
                gpx11::ReadGpx(*reader.GetDocument().Get(), xml_schema::flags::keep_dom | xml_schema::flags::own_dom)));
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
