#include "DVX_ProgressWatcher.h"

#include "DIO_Exception.h"
#include "DIO_ObjectId.h"
#include "DIO_RemoteReference.h"
#include "ERR_FatalDialog.h"
#include "ERR_ProxyFatalDialog.h"
#include "GLO_Exception.h"
#include "WIN_Error.h"

namespace dvx {

namespace {

// The failures without words of their own: through the fatal-error proxy.
void ReportThroughFatalProxy(const std::shared_ptr<dio::AccessPointIntf_t>& accessPoint, const char* file,
                             unsigned line) {
    const dio::RemoteReference_t fatal({dio::FatalDialogClass, 1}, accessPoint);
    try {
        throw;
    } catch (const glo::Exception_t& failure) {
        err::ProxyFatalDialog_t report(fatal, failure);
    } catch (const std::exception& failure) {
        err::ProxyFatalDialog_t report(fatal, file, line, failure);
    } catch (...) {
        err::ProxyFatalDialog_t report(fatal, file, line, std::wstring(L"Unknown error."));
    }
}

}  // namespace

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
        } catch (...) {
            ReportThroughFatalProxy(accessPoint, file, line);
        }
    } catch (...) {
        // Reporting failed as well; the thread ends anyway.
    }
}

void ReportTransferWorkerFailure(const std::shared_ptr<dio::AccessPointIntf_t>& accessPoint,
                                 tui::ProgressDlgIntf_t& dialog, const std::function<bool(bool& close)>& told,
                                 const char* file, unsigned line) noexcept {
    bool close = true;
    try {
        try {
            throw;
        } catch (const glo::ExitThread_t&) {
            // The message, if any, was shown where it was raised.
        } catch (const glo::Terminate_t&) {
            close = false;
        } catch (const dio::Exception_t& failure) {
            // The dialog's side is gone: report here.
            close = false;
            err::FatalDialog_t report(failure);
        } catch (...) {
            if (!told(close)) {
                try {
                    throw;
                } catch (const win::Error_t& failure) {
                    err::FatalDialog_t report(failure);
                } catch (...) {
                    ReportThroughFatalProxy(accessPoint, file, line);
                }
            }
        }
        if (close) {
            dialog.Close();
        }
    } catch (...) {
        // Reporting failed too; the worker ends all the same.
    }
}

}  // namespace dvx
