#pragma once
// The three Palm desktop libraries, loaded for the length of a use.

#include "GLO_NonCopyable.h"

namespace plm {

class Libraries_t : public glo::NonCopyable_t {
public:
    // Loads the conduit manager by its bare name, then the user data and the
    // install aide libraries only from the folder the conduit manager names;
    // a missing one raises plm::PalmMissing_t, plm::UserDataMissing_t or
    // plm::InstaideMissing_t.
    Libraries_t();
    virtual ~Libraries_t();
};

// True when a Libraries_t can be built; never throws.
bool IsPalmDesktopInstalled();

}  // namespace plm
