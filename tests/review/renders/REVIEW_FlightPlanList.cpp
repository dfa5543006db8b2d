// The Select Input File page with three flight plans in its list, the second
// one selected and the slot chooser open over its slot.

#include "REVIEW_Render.h"
#include "VY_InPlaceList.h"
#include "VY_SelectInputPage.h"
#include "VY_WizardFrame.h"

#include <QTreeWidget>

#include <filesystem>

namespace {

// The samples folder of the source tree, found from this file's place.
std::wstring Sample(const char* name) {
    const std::filesystem::path samples =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "samples";
    return (samples / name).wstring();
}

}  // namespace

SKYFERRY_REVIEW_RENDER("wizard-2-select-input-file-plans") {
    vy::WizardFrame_t frame(vy::WizardOptions_t{});
    return review::GrabModal(frame, [&] {
        vy::WizardSheet_t& sheet = frame.GetSheet();
        sheet.SetActivePage(1);
        auto& page = static_cast<vy::SelectInputPage_t&>(sheet.GetPage(1));
        for (const char* name : {"seattle-portland.fpl", "lake-tour.fpl", "waypoints-only.fpl"}) {
            page.AddFile(Sample(name));
        }
        QTreeWidget* list = page.GetList().GetList();
        list->setCurrentItem(list->topLevelItem(1));
        page.GetList().OpenSlotChooser(1, vy::FlightplanListCtrlHeader_t::ColumnSlot);
    });
}
