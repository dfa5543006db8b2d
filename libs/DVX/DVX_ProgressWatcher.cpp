#include "DVX_ProgressWatcher.h"

#include "DIO_Exception.h"
#include "DIO_ObjectId.h"
#include "DIO_RemoteReference.h"
#include "ERR_FatalDialog.h"
#include "ERR_ProxyFatalDialog.h"
#include "GLO_Exception.h"

namespace dvx {

void ReportStorageThreadFailure(const std::shared_ptr<dio::AccessPointIntf_t>& accessPoint, const char* file,
                                unsigned line) noexcept {
    try {
        try {
            throw;
        } catch (const glo::Terminate_t&) {
        } catch (const glo::ExitThread_t&) {
        } catch (const dio::Exception_t& failure) {
            // The dialog's side is gone: report here.
            err::FatalDialog_t report(failure);
        } catch (const glo::Exception_t& failure) {
            err::ProxyFatalDialog_t report(dio::RemoteReference_t({dio::FatalDialogClass, 1}, accessPoint), failure);
        } catch (const std::exception& failure) {
            err::ProxyFatalDialog_t report(dio::RemoteReference_t({dio::FatalDialogClass, 1}, accessPoint), file, line,
                                           failure);
        } catch (...) {
            err::ProxyFatalDialog_t report(dio::RemoteReference_t({dio::FatalDialogClass, 1}, accessPoint), file, line,
                                           std::wstring(L"Unknown error."));
        }
    } catch (...) {
        // Reporting failed as well; the thread ends anyway.
    }
}

}  // namespace dvx
