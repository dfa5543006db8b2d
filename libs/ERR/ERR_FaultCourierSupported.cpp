/*
 * Finds FaultCourier's path through the registry and tells whether this program can launch it,
 * with the program's own folder as the second place to look.
 */
#include "ERR_FaultCourier.h"

#include "WIN_File.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"
#include "impl/ERR_FaultCourierNames.h"
#include "impl/ERR_Reporter.h"

namespace err {

std::wstring GetFaultCourierPath() {
    const win::RegKey_t key(win::GetMakerMachineKey(), impl::FaultCourierKey, win::RegKey_t::KeyReader_t());
    if (!key.HasValue(impl::InstallDirValue)) {
        throw win::RegException_t(__FILE__, __LINE__, key.GetPath() + L"\\" + impl::InstallDirValue);
    }
    std::wstring folder = key.QueryString(impl::InstallDirValue);
    // "/opt/x" and "/opt/x/" give the same path; an empty value gives the root, "/".
    if (folder.empty() || folder.back() != L'/') {
        folder += L'/';
    }
    return folder + impl::FaultCourierFileName;
}

bool IsFaultCourierSupported() { return impl::IsFaultCourierSupported(impl::ReporterContext_t::OfProgram()); }

namespace impl {

bool IsFaultCourierSupported(const ReporterContext_t& context) {
    if (context.productName == FaultCourierProductName) {
        return false;
    }
    try {
        // Called for its exception alone: a registered folder is enough, the file is not looked
        // for.
        GetFaultCourierPath();
        return true;
    } catch (const win::RegException_t&) {
        // The folder must already end in a slash, as none is added here.
        const win::FoundFile_t found(context.programFolder + FaultCourierFileName);
        return found.IsFound();
    }
}

}  // namespace impl

}  // namespace err
