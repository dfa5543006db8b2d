#pragma once
// The Select Input File page: the flight plan files and their card slots.
// Its list, its buttons and its Next (the card image input) come with the
// flight plan list; until then the page holds its instruction text and
// offers Back only, as it does with an empty list.

#include "VY_PropertyPage.h"

namespace vy {

class SelectInputPage_t : public PropertyPage_t {
public:
    SelectInputPage_t();

    bool OnSetActive() override;

protected:
    // The number of files in the list.
    virtual int GetFileCount() const { return 0; }
};

}  // namespace vy
