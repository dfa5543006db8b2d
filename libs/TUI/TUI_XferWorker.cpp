/*
 * Runs a worker's body and turns whatever it throws into a closed dialog, a report or silence. The
 * constructor takes the access point from the thread context and builds the proxies on it. Run
 * sorts out the two exceptions that ask for an end, and Report deals with the rest in stages: stop
 * event, failed cross-thread calls, the worker's own handler, then the general reports.
 */
#include "TUI_XferWorker.h"

#include "DIO_Exception.h"
#include "DIO_ObjectId.h"
#include "DIO_RemoteReference.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "THR_UIThread.h"
#include "WIN_Error.h"
#include "WIN_RegKey.h"
#include "WIN_StructuredException.h"

#include <string>

namespace tui {

namespace {

// Called from the initializer list, so the translator is installed and the access point checked
// before the first proxy is built from it.
const std::shared_ptr<dio::AccessPointIntf_t>& CheckedAccessPoint(thr::UIThreadContext_t& context) {
    win::StructuredException_t::InstallTranslator();
    const std::shared_ptr<dio::AccessPointIntf_t>& accessPoint = context.GetAccessPoint();
    GLO_ASSERT(accessPoint != nullptr);
    return accessPoint;
}

dio::RemoteReference_t Reference(const char* objectClass, const std::shared_ptr<dio::AccessPointIntf_t>& access) {
    return dio::RemoteReference_t({objectClass, 1}, access);
}

}  // namespace

XferWorker_t::XferWorker_t(thr::UIThreadContext_t& context, Kind_t kind)
    : m_kind(kind),
      m_accessPoint(CheckedAccessPoint(context)),
      m_dialog(Reference(dio::ProgressDlgClass, m_accessPoint)),
      m_messageBox(Reference(dio::MessageBoxClass, m_accessPoint)),
      m_fatalRef(Reference(dio::FatalDialogClass, m_accessPoint)),
      m_localFatal(&m_ownFatal),
      m_stop(context.DuplicateStopEvent()) {}

XferWorker_t::~XferWorker_t() = default;

void XferWorker_t::CloseQuietly() noexcept {
    try {
        m_dialog.Close();
    } catch (...) {
    }
}

// Progress workers share the dialog with a transfer, so for them this does nothing.
void XferWorker_t::Closing() noexcept {
    if (m_kind == Transfer) {
        CloseQuietly();
    }
}

void XferWorker_t::Run(const std::function<void()>& body, const OwnErrors_t& ownErrors) noexcept {
    try {
        body();
    } catch (const glo::ExitThread_t&) {
        Closing();
    } catch (const glo::Terminate_t&) {
    } catch (...) {
        Report(std::current_exception(), ownErrors);
    }
}

// The failure comes as an exception_ptr because it is rethrown up to twice here, and the handler
// may rethrow it too. The function is noexcept: an exception leaving it would end the process,
// hence the catch-alls around the stages.
void XferWorker_t::Report(const std::exception_ptr& failure, const OwnErrors_t& ownErrors) noexcept {
    try {
        // Wait(0) polls without blocking. If the wait itself throws, the failure is reported as if
        // no stop had been asked for.
        if (m_stop.Wait(0)) {
            return;
        }
    } catch (...) {
    }
    try {
        std::rethrow_exception(failure);
    } catch (const dio::Exception_t& e) {
        // Shown locally, since a proxy report would need the same kind of call that has just
        // failed. This stage comes before the worker's handler, which therefore never sees a
        // dio::Exception_t.
        try {
            m_localFatal->Show(e.GetFile(), static_cast<std::uint16_t>(e.GetLine()), e.GetMessage(), e.GetSubId(), {},
                               e.GetStackTrace());
        } catch (...) {
        }
        return;
    } catch (...) {
    }
    if (ownErrors) {
        try {
            // True, or a throw from the handler, ends the report without Closing, so a handler
            // that wants the dialog closed must do it itself.
            if (ownErrors(failure)) {
                return;
            }
        } catch (...) {
            return;
        }
    }
    try {
        // The first matching handler wins, so specific types must stay ahead of any base they
        // share. The outer try swallows a report that fails.
        try {
            std::rethrow_exception(failure);
        } catch (const win::RegException_t& e) {
            err::ProxyFatalDialog_t report(m_fatalRef, e);
        } catch (const win::Error_t& e) {
            if (m_kind == Transfer) {
                m_localFatal->Show(e.GetFile(), static_cast<std::uint16_t>(e.GetLine()), e.GetMessage(),
                                   e.GetSubId(), {}, e.GetStackTrace());
            } else {
                err::ProxyFatalDialog_t report(m_fatalRef, e);
            }
        } catch (const win::StructuredException_t& e) {
            err::ProxyFatalDialog_t report(m_fatalRef, __FILE__, __LINE__, e);
        } catch (const glo::Exception_t& e) {
            err::ProxyFatalDialog_t report(m_fatalRef, e);
        } catch (const std::exception& e) {
            // From std::length_error to std::exception: one report widened
            // from code page 1252 names them all.
            err::ProxyFatalDialog_t report(m_fatalRef, __FILE__, __LINE__, e);
        } catch (...) {
            err::ProxyFatalDialog_t report(m_fatalRef, __FILE__, __LINE__, std::wstring(L"Unknown error."));
        }
    } catch (...) {
    }
    // Reached after a failed report too, so a transfer's dialog does not stay open.
    Closing();
}

}  // namespace tui
