#pragma once
// The device dialog's rules over the aviation card programmers' finder
// alone, for the tests of choosing a programmer.

#include "DVX_ConnectionFinders.h"
#include "DVX_DeviceSelection.h"
#include "DVX_Finder.h"

#include <algorithm>
#include <string>

namespace dvx::test {

class ProgrammerSelection_t : public DeviceSelection_t {
public:
    ProgrammerSelection_t() : DeviceSelection_t(DataFlightPlanCard, {}) {}
    glo::SmartPtr_t<Finders_t> CreateFinders(bool) override {
        glo::SmartPtr_t<Finders_t> finders(new Finders_t);
        finders->Add(glo::AutoPtr_t<FinderIntf_t>(new AviationDataCardDeviceFinder_t));
        return finders;
    }
    // The entry of the programmer of that identity, -1 for none.
    int EntryAt(const std::wstring& identity) const {
        const auto& entries = GetEntries();
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const Entry_t& entry) { return entry.identity == identity; });
        return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
    }
};

}  // namespace dvx::test
