// unity: alone (file-local names that another source of its target defines too)
// The built-in fatal-error dialog: built from a logged record (its copy button
// copies the log), and the fallback built from the raw report when the log
// could not be written.

#include "ERR_ClientError.h"
#include "ERR_OldErrDlg.h"
#include "REVIEW_Render.h"

SKYFERRY_REVIEW_RENDER("old-error-dialog") {
    const err::ClientError_t error("/src/pcapps/skyferry/SKY_InputFilePage.cpp", 214,
                                   L"Slot 20 is out of range", "20", glo::Optional_t<std::uint64_t>(),
                                   glo::StackTrace_t{0x5581a2c01234ull, 0x5581a2c05678ull});
    err::OldErrDlg_t dialog(error, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ErrorReport/>\n");
    return review::GrabModal(dialog, [] {});
}

SKYFERRY_REVIEW_RENDER("old-error-dialog-raw") {
    err::OldErrDlg_t dialog("/src/libs/USB/USB_NorCard.cpp", 388, L"Read access violation at data address 0x0,\n"
                            L"program address 0x5581A2C01234.", "0x5581A2C01234",
                            glo::Optional_t<std::uint64_t>(0x5581a2c01234ull),
                            glo::StackTrace_t{0x5581a2c01234ull, 0x5581a2c05678ull, 0x7f3e1c029d90ull},
                            glo::Optional_t<std::wstring>(std::wstring(
                                L"File: '/tmp/Skyferry/Vorlix Error Reporting/ErrorReport.xml'; Windows Error "
                                L"Code: 32\nThe process cannot access the file because it is being used by another "
                                L"process.")));
    return review::GrabModal(dialog, [] {});
}
