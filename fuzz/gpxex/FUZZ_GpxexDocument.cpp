// A GPX file of either version as a unit hands it over: read from a file by
// the document factory (validated against the four GPX schemas), imported
// into an empty database, then the database written back as GPX 1.1 and the
// document itself written out.
#include "FUZZ_Support.h"

#include "GLO_Exception.h"
#include "GPXEX_DocumentIntf.h"
#include "WDB_Database.h"
#include "WIN_Utilities.h"
#include "XML_Exception.h"
#include "XML_XercesInit.h"

#include <sstream>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const xml::XercesInit_t xerces;
    const auto path = fuzz::ScratchFile(data, size, ".gpx");
    gpxex::DocumentPtr_t document;
    try {
        document = gpxex::CreateDocument(path.wstring());
    } catch (const xml::Exception_t&) {
        return 0;  // not well-formed or not valid
    } catch (const gpxex::Exception_t&) {
        return 0;  // no GPX the binding takes, or too large for the memory
    }
    if (document.GetUnchecked() == nullptr) {
        return 0;  // valid, but no GPX root
    }
    wdb::Database_t database(L"WPT", 10);
    // Times the database cannot hold and routes that start with an autoroute
    // point are imported (without the time, with an ordinary first point):
    // the import itself raises nothing for any valid file.
    document->ToDatabase(database);
    std::ostringstream out;
    document->Write(out);
    std::ostringstream exported;
    gpxex::WriteDatabase(exported, database);
    return 0;
}
