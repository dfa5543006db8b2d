#pragma once
// The first page: a greeting and Next.

#include "VY_PropertyPage.h"

namespace vy {

class WelcomePage_t : public PropertyPage_t {
public:
    WelcomePage_t();

    bool OnSetActive() override;
};

}  // namespace vy
