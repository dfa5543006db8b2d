#pragma once
// The About box (template 100): the program's version and copyright.

#include "AFX_DialogWindow.h"

namespace vy {

inline constexpr std::uint32_t TemplateAbout = 100;
inline constexpr std::uint32_t IdcAboutIcon = 1025;
inline constexpr std::uint32_t IdcBuildInfo = 1022;
inline constexpr std::uint32_t IdcCopyright = 1023;
inline constexpr std::uint32_t IdcSoftwareVersion = 1024;

class AboutDialog_t : public afx::DialogWindow_t {
public:
    explicit AboutDialog_t(QWidget* parent);

protected:
    bool OnInitDialog() override;
};

}  // namespace vy
