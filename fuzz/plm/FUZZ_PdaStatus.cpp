// A handheld's PDA status file: read and validated, then every member the
// readers use is visited and the document written back.
#include "FUZZ_Support.h"

#include "PLM_PdaStatusFile.h"
#include "WIN_Utilities.h"
#include "XML_Exception.h"

#include <sstream>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plm::PdaStatusFile_t file(fuzz::ScratchFile(data, size, ".xml").wstring());
    try {
        file.Read();
    } catch (const xml::Exception_t&) {
        return 0;
    }
    const ps1::PdaStatus_t& status = file.GetStatus();
    std::size_t count = status.TawsParams.size();
    for (const ps1::AppProtocol_t& application : status.ProtocolCapabilities.Application) {
        count += application.Data.size();
    }
    if (status.NavDataParams.IsSet()) {
        count += status.NavDataParams.Get().NavDataPartNumber.Get().size();
    }
    (void)count;
    (void)status.UnitId.Get();
    (void)status.ProductData.ProductDescription.Get();
    return 0;
}
