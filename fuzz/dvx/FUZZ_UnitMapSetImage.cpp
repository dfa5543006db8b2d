// A map set image on a mass-storage unit, as its transfer takes the
// map-management file out of it. A damaged image is the transfer's own
// error; nothing else may escape.
#include "FUZZ_Support.h"

#include "DVX_FileTransfer.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"

#include <cstdint>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path image = fuzz::ScratchFile(data, size, ".img");
    const std::filesystem::path extracted = image.parent_path() / (image.filename().string() + ".cbx");
    dvx::MSDTransfer_t transfer(image.parent_path().wstring(), L"Unit");
    const win::Event_t stop(true, false);
    try {
        transfer.ReceiveCbxFile(transfer.MakeDevicePath(image.filename().wstring()), extracted.wstring(), stop);
    } catch (const dvx::MSTORException_t&) {
    }
    std::error_code ignored;
    std::filesystem::remove(extracted, ignored);
    return 0;
}
