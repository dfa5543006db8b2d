/*
 * Turns the exception in flight on an image worker thread into what the user sees: a message box
 * for the expected transfer failures, a fatal report for the others. ReportImageFailure rethrows
 * the exception and lets the first matching catch clause choose; Show and Fatal then display the
 * text and go on to close the progress dialog through the interfaces held in ThreadReport_t. The
 * order of the clauses matters, because a clause placed after one for its base class would not be
 * reached. Exit and terminate requests show no message.
 */
#include "BIO_ThreadReport.h"

#include "BIO_Exception.h"
#include "DIO_Exception.h"
#include "GLO_Exception.h"
#include "IOL_Exception.h"
#include "SPO_Exception.h"
#include "WIN_StructuredException.h"
#include "WIN_Utilities.h"

#include <exception>

namespace bio {

namespace {

// Stands in for the source file name in reports on exceptions that carry none: structured,
// standard and unknown ones. ImageList takes the default branch.
const char* SourceName(ImageThread_t thread)
{
    switch (thread) {
    case ImageThread_t::ScreenShot: return "BIO_GpsScreenShotThread";
    case ImageThread_t::SingleImage: return "BIO_GpsSingleXferThread";
    default: return "BIO_GpsXferThread";
    }
}

// The message, then the close; a failing message leaves the dialog open.
void Show(const ThreadReport_t& report, const std::wstring& message, std::uint32_t type)
{
    try {
        report.messageBox->Show(message, type, 0);
    } catch (...) {
        return;
    }
    // A separate try, so that a failed close is dropped here after the message has already been
    // seen.
    try {
        report.dialog->Close();
    } catch (...) {
    }
}

void Close(const ThreadReport_t& report)
{
    try {
        report.dialog->Close();
    } catch (...) {
    }
}

// Same order as Show: the dialog is closed only once the report has been shown. The line number is
// cut to 16 bits, so 65537 would be reported as 1.
void Fatal(const ThreadReport_t& report, const char* file, unsigned line, const std::wstring& message,
           const std::string& subId, const glo::Optional_t<std::uint64_t>& address, const glo::StackTrace_t& trace)
{
    try {
        report.fatal->Show(file, static_cast<std::uint16_t>(line), message, subId, address, trace);
    } catch (...) {
        return;
    }
    Close(report);
}

}  // namespace

void ReportImageFailure(const ThreadReport_t& report) noexcept
{
    // Picks between two treatments of the three image exceptions below: the single-image and list
    // threads explain them in a message box, while the screen shot thread reports them as fatal.
    const bool images = report.thread != ImageThread_t::ScreenShot;
    const char* source = SourceName(report.thread);
    try {
        // Rethrows the caller's exception so that its type can be matched again here. With no
        // exception in flight this would end the program through std::terminate.
        throw;
    } catch (const glo::ExitThread_t&) {
        Close(report);
    } catch (const glo::Terminate_t&) {
        // The user stopped the transfer; whoever did closes the dialog.
    } catch (const UnsupportedImage_t& e) {
        if (!images) {
            // The arguments are built before Fatal's own try is entered, so this outer one catches
            // a failure while copying the texts or the trace.
            try {
                Fatal(report, e.GetFile(), e.GetLine(), e.GetMessage(), e.GetSubId(), {}, e.GetStackTrace());
            } catch (...) {
            }
            return;
        }
        try {
            const std::wstring product = win::ApplicationInfo_t::Get().GetProductName();
            Show(report,
                 win::ResourceString_t(text::UnsupportedImages, __FILE__, __LINE__)
                     .Format({product}, __FILE__, __LINE__),
                 tui::MbOk);
        } catch (...) {
        }
    } catch (const ImageMismatch_t& e) {
        if (!images) {
            Fatal(report, e.GetFile(), e.GetLine(), e.GetMessage(), e.GetSubId(), {}, e.GetStackTrace());
            return;
        }
        try {
            // Filled once; the image name is never read for placeholders.
            Show(report,
                 win::ResourceString_t(text::IncompatibleImages, __FILE__, __LINE__)
                     .Format1(report.imageName, __FILE__, __LINE__),
                 tui::MbOk);
        } catch (...) {
        }
    } catch (const InvalidBitmap_t& e) {
        if (!images) {
            Fatal(report, e.GetFile(), e.GetLine(), e.GetMessage(), e.GetSubId(), {}, e.GetStackTrace());
            return;
        }
        try {
            Show(report, win::ResourceText(text::InvalidBitmap), tui::MbOk);
        } catch (...) {
        }
    } catch (const glo::Timeout_t&) {
        try {
            Show(report, win::ResourceText(report.noResponseText), tui::MbOk);
        } catch (...) {
        }
    } catch (const iol::Abort_t& e) {
        try {
            // Reason 0 (a source stream failed) is a communications error.
            const std::uint32_t number = e.GetReason() == 1   ? text::UnitErrorStatus
                                         : e.GetReason() == 2 ? text::UnitRefused
                                                              : text::CommunicationsError;
            // Reason 1 gives text 8606 and reason 2 gives 8607; every other reason falls through
            // to 8608.
            Show(report, win::ResourceText(number), tui::MbIconExclamation);
        } catch (...) {
        }
    } catch (const spo::PortRefused_t& e) {
        // The unit may be fine: the port is another program's, or no port.
        try {
            // Shows the exception's own text, where the neighbouring handlers load theirs from the
            // resources.
            Show(report, e.GetMessage(), tui::MbIconExclamation);
        } catch (...) {
        }
    } catch (const glo::CommunicationsError_t&) {
        try {
            Show(report, win::ResourceText(text::CommunicationsError), tui::MbIconExclamation);
        } catch (...) {
        }
    } catch (const dio::Exception_t& e) {
        // The cross-thread calls are what failed: report from here, leave
        // the dialog alone.
        try {
            // The local reporter is optional; without it this failure ends with nothing shown.
            if (report.localFatal != nullptr) {
                report.localFatal->Show(e.GetFile(), e.GetLine(), e.GetMessage(), e.GetSubId(), {},
                                        e.GetStackTrace());
            }
        } catch (...) {
        }
    } catch (const win::StructuredException_t& e) {
        // The only handler that passes on an address, the one where the fault occurred. File and
        // line name this handler, not the place of the fault.
        Fatal(report, source, __LINE__, e.GetMessage(), e.GetSubId(), e.GetFaultAddress(), e.GetStackTrace());
    } catch (const glo::Exception_t& e) {
        Fatal(report, e.GetFile(), e.GetLine(), e.GetMessage(), e.GetSubId(), {}, e.GetStackTrace());
    } catch (const std::exception& e) {
        // Covers the widening of what(), which happens before Fatal is entered.
        try {
            Fatal(report, source, __LINE__, glo::NarrowToWide(e.what(), glo::DefaultCodePage(), true), std::string(),
                  {}, glo::StackTrace_t());
        } catch (...) {
        }
    } catch (...) {
        try {
            Fatal(report, source, __LINE__, win::ResourceText(text::UnknownError), std::string(), {}, glo::StackTrace_t());
        } catch (...) {
        }
    }
}

}  // namespace bio
