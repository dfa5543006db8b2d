/*
 * Builds the finders for one device search and runs them over a device list that owns what they
 * append. FindDevices makes a new finder list each time and holds it by smart pointer until
 * RunFinders returns, so the finder objects last for that one search.
 */
#include "DVX_Finder.h"

#include "DVX_ConnectionFinders.h"
#include "DVX_SerialSearchSettings.h"
#include "TUI_MessageBoxIntf.h"
#include "WIN_Utilities.h"

#include <utility>

namespace dvx {

void Finders_t::Add(glo::AutoPtr_t<FinderIntf_t> finder) {
    GLO_ASSERT(finder.GetUnchecked() != nullptr);
    // Release gives up the pointer, so the list alone owns the finder.
    m_finders.push_back(finder.Release());
}

namespace {

template <typename Finder, typename... Arguments>
void AddNew(Finders_t& finders, Arguments&&... arguments) {
    finders.Add(glo::AutoPtr_t<FinderIntf_t>(new Finder(std::forward<Arguments>(arguments)...)));
}

}  // namespace

glo::SmartPtr_t<Finders_t> MakeFinderList(bool first) {
    glo::SmartPtr_t<Finders_t> finders(new Finders_t);
    AddNew<UsbFinder_t>(*finders);
    AddNew<PalmDeviceFinder_t>(*finders);
    AddNew<WindowsMobileDeviceFinder_t>(*finders);
    AddNew<DataCardDeviceFinder_t>(*finders);
    AddNew<AviationDataCardDeviceFinder_t>(*finders);
    AddNew<VorlixMassStorageFinder_t>(*finders);
    AddNew<ProxyVorlixMassStorageFinder_t>(*finders);
    AddNew<RemovableMediaFinder_t>(*finders);
    AddNew<WaygoProxyDeviceFinder_t>(*finders);
    AddNew<SymbianDeviceFinder_t>(*finders);
    // Building the serial finder starts its search in the background, so that
    // the ports are examined while the other finders work.
    if (SerialSearchSettings_t::Instance().GetDoSerial()) {
        // Only this finder is told whether the search is a first one.
        AddNew<SerialFinder_t>(*finders, first);
    }
    return finders;
}

void RunFinders(DeviceList_t& devices, Finders_t& finders, tui::MessageBoxIntf_t& messageBox, bool clear) {
    if (clear) {
        devices.Clear();
    }
    // All resets come before the first Find, so that no reset can discard what an earlier finder
    // of the same search has gathered.
    for (FinderIntf_t* finder : finders.GetFinders()) {
        finder->Reset();
    }
    for (FinderIntf_t* finder : finders.GetFinders()) {
        try {
            finder->Find(devices, messageBox);
        } catch (const glo::Exception_t&) {
            // The text is fixed; the exception's own message is not shown.
            messageBox.Show(win::ResourceString_t(5793, __FILE__, __LINE__).GetText(), 0, 0);
        }
    }
}

void FindDevices(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox, bool first) {
    const glo::SmartPtr_t<Finders_t> finders = MakeFinderList(first);
    RunFinders(devices, *finders, messageBox, true);
}

}  // namespace dvx
