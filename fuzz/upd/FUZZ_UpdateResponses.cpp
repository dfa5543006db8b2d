// The update server's answer as the update check reads it: a document that
// does not validate is xml::Exception_t; one that does binds every member,
// and a valid Sha256 is exactly 32 bytes.
#include "FUZZ_Support.h"

#include "UPDPC2_Bindings.h"
#include "WIN_Utilities.h"
#include "XML_Document.h"
#include "XML_Exception.h"
#include "XML_IStream.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    xml::Document_t document;
    try {
        document.Read(xml::IStringStream_t(fuzz::Bytes(data, size), updpc2::MakeSchemaMap()));
    } catch (const xml::Exception_t&) {
        return 0;
    }
    if (!document.GetRoot().Is<updpc2::Responses_t>()) {
        return 0;
    }
    for (const updpc2::Response_t& response : document.GetRoot().As<updpc2::Responses_t>().GetResponses()) {
        for (const updpc2::Update_t& update : response.GetUpdates()) {
            const auto& sha256 = update.GetUpdateFile().GetSha256();
            if (sha256.IsSet() && sha256.Get().Get().size() != 32) {
                std::fprintf(stderr, "fuzz update responses: a valid Sha256 is not 32 bytes\n");
                std::abort();
            }
        }
    }
    return 0;
}
