// The Pocket PC's storage location pane, filled, with the location kept from
// last time selected and the room each offers for a map set.

#include "PPD_Device.h"
#include "REVIEW_Render.h"
#include "pc/PPD_SettingsDialog.h"

#include <QDialog>
#include <QWidget>

#include <vector>

SKYFERRY_REVIEW_RENDER("pocketpc-location-pane") {
    const std::vector<ppd::TrovaStorageLocation_t> locations = {
        {0, 1, 1048576, 9437184, L"Main Memory", L"\\My Documents"},
        {1, 1, 0, 1000000, L"Storage Card", L"\\Storage Card"},
        {2, 1, 734003200, 3500000000ULL, L"SD Card", L"\\SD Card"},
    };
    QWidget window;
    window.setWindowTitle("Device Settings");
    ppd::SettingsDialog_t pane(&window, locations, true, L"Storage Card");
    pane.Fill();
    pane.GetWindow()->move(10, 10);
    window.resize(pane.GetWindow()->width() + 20, pane.GetWindow()->height() + 20);
    return review::GrabWindow(window);
}
