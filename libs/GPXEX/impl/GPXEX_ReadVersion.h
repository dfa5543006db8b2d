#pragma once
// Read of a GPX document of one version, shared by both versions.

#include "GPXEX_DocumentIntf.h"
#include "impl/GPXEX_FileFailure.h"
#include "impl/GPXEX_WildcardDocument.h"

#include "GLO_Optional.h"
#include "XML_IStream.h"
#include "XML_Reader.h"

#include <xsd/cxx/tree/exceptions.hxx>

#include <memory>
#include <string>

namespace gpxex::impl {

// Parses and validates the stream against the version's schema alone and
// builds the version's root from it; gpxex::InvalidGpxFile_t for a root in
// another namespace or content the binding refuses, gpxex::Exception_t for a
// failed allocation. The code page of the
// declared encoding (65001 when the XML layer cannot name one) is set only
// with the root.
template <typename Root_t, typename IsVersion_t, typename Parse_t>
std::unique_ptr<Root_t> ReadVersionRoot(const xml::IStream_t& stream, const xml::SchemaResourceMap_t& schemas,
                                        const IsVersion_t& isVersion, const Parse_t& parse, int& codePage) {
    return ForFile([&]() -> std::unique_ptr<Root_t> {
        // The root's objects keep their foreign elements in one document.
        const WildcardScope_t scope;
        const xml::Reader_t reader(stream.GetInputSource(), schemas);
        const xml::OptXercesString_t ns = reader.GetRootElement().GetNamespaceURI();
        if (!ns.IsSet() || !isVersion(ns)) {
            throw InvalidGpxFile_t(__FILE__, __LINE__);
        }
        try {
            std::unique_ptr<Root_t> root = parse(*reader.GetDocument().Get());
            const glo::Optional_t<int> declared = reader.GetCodePage();
            codePage = declared.IsSet() ? declared.Get() : 65001;
            return root;
        } catch (const xsd::cxx::tree::exception<wchar_t>&) {
            throw InvalidGpxFile_t(__FILE__, __LINE__);
        }
    });
}

}  // namespace gpxex::impl
