#pragma once
// The three Palm desktop libraries, loaded for the length of a use.

#include "GLO_NonCopyable.h"

#include <string>
#include <vector>

namespace plm {

class Libraries_t : public glo::NonCopyable_t {
public:
    // Loads "CondMgr.dll", "UserData.dll" and "InstAide.dll"; a missing one
    // raises plm::PalmMissing_t, plm::UserDataMissing_t or
    // plm::InstaideMissing_t.
    Libraries_t();
    virtual ~Libraries_t();
};

// True when all three libraries load.
bool IsPalmDesktopInstalled();

// The HotSync user names in ascending order; needs a Libraries_t alive.
std::vector<std::wstring> GetHotSyncUserNames();

}  // namespace plm
