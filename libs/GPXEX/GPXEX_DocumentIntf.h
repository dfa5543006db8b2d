#pragma once
// A GPX file of either version behind one interface, the factory that reads a
// file of unknown version, and the writers of the whole database (always GPX
// 1.1). Light on purpose: the bindings and the parser library stay out.

#include "GLO_AutoPtr.h"
#include "GLO_Exception.h"
#include "GLO_NonCopyable.h"
#include "XML_SchemaMap.h"

#include <ostream>
#include <string>

namespace wdb {
class Database_t;
}
namespace thr {
class CancelRequested_t;
}
namespace xml {
class IStream_t;
}

namespace gpxex {

class DocumentIntf_t : public glo::NonCopyable_t {
public:
    virtual ~DocumentIntf_t() = default;
    // True while no root is held.
    virtual bool IsEmpty() const = 0;
    // Parses and validates the stream against the version's schema alone;
    // the XML layer's failures pass on, a validated document that is no GPX
    // of this version is gpxex::InvalidGpxFile_t, a file too large for the
    // memory at hand gpxex::Exception_t. On failure the previous root stays.
    virtual void Read(const xml::IStream_t& stream) = 0;
    // UTF-8, the version's namespace as the default one, with its schema
    // location; glo::Assert_t for an empty document. Line ends are line
    // feeds; the file writers turn them into CR LF.
    virtual void Write(std::ostream& out) const = 0;
    // A new root from the database's user waypoints, routes and tracks; on
    // failure the previous root stays.
    virtual void FromDatabase(const wdb::Database_t& database) = 0;
    // Adds the waypoints, routes and tracks to the database, in the caller's
    // open transaction; what was added before a failure stays (the caller
    // rolls back). glo::Assert_t for an empty document; gpxex::Exception_t
    // when memory runs out.
    virtual void ToDatabase(wdb::Database_t& database) const = 0;
};

using DocumentPtr_t = glo::AutoPtr_t<DocumentIntf_t>;

class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message) : glo::Exception_t(file, line, message) {}
};

// A file that is no GPX of the expected version or does not fit its binding;
// told by its type alone (empty message).
class InvalidGpxFile_t : public Exception_t {
public:
    InvalidGpxFile_t(const char* file, unsigned line) : Exception_t(file, line, std::wstring()) {}
};

// The four schemas the factory validates against: GPX 1.0 and 1.1 and both
// versions of the maker's extensions.
xml::SchemaResourceMap_t GetGpxSchemaMap();

// A document of the version of the root's namespace, or an empty pointer for
// a valid document whose root is in neither GPX namespace. Failures of the
// XML layer pass on; content the binding refuses is gpxex::InvalidGpxFile_t,
// a file too large for the memory at hand gpxex::Exception_t. The documents
// keep the code page 65001 whatever the file declared.
DocumentPtr_t CreateDocument(const xml::IStream_t& stream);
DocumentPtr_t CreateDocument(const std::wstring& path);

// The database as GPX 1.1, as the document FromDatabase makes of it writes
// it (but for the metadata's time), written item by item as it is made; with
// the functor, asked before every item.
void WriteDatabase(std::ostream& out, const wdb::Database_t& database);
void WriteDatabase(std::ostream& out, const wdb::Database_t& database, const thr::CancelRequested_t& cancel);

// The same into a file (path in UTF-8), with CR LF line ends, written to a
// temporary file beside the target, checked and renamed over it: a failure
// leaves the target as it was and is fil::FileError_t (or the export's own
// error).
void WriteDatabaseFile(const std::wstring& path, const wdb::Database_t& database);
void WriteDatabaseFile(const std::wstring& path, const wdb::Database_t& database,
                       const thr::CancelRequested_t& cancel);

}  // namespace gpxex
