// FaultCourier's dialog after a failure: the program, its failure and where
// the report was filed.

#include "FC_Dialog.h"
#include "REVIEW_Render.h"

#include <QDialog>

SKYFERRY_REVIEW_RENDER("faultcourier-dialog") {
    const auto dialog = fc::MakeFiledDialog(
        "Skyferry",
        fc::Failure_t{"Registry error 1015 at HKEY_CURRENT_USER\\Software\\Vorlix\\Skyferry\\Settings.",
                      "WIN_RegKey.cpp:96"},
        "/home/pilot/.local/share/vorlix/FaultCourier/Skyferry/ErrorReport-20261214T101500Z.xml");
    dialog->show();
    return review::GrabWindow(*dialog);
}
