#pragma once
// The wait cursor over the whole application for as long as the object lives;
// nothing where no GUI application runs.

#include "GLO_NonCopyable.h"

namespace dvx {

class WaitCursor_t : public glo::NonCopyable_t {
public:
    WaitCursor_t();
    ~WaitCursor_t();

private:
    bool m_shown = false;
};

}  // namespace dvx
