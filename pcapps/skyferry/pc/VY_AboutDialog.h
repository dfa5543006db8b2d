#pragma once
// The About box: the program's version and copyright.

#include "GLO_NonCopyable.h"

#include <QDialog>

namespace vy {

inline constexpr int IdcBuildInfo = 1022;
inline constexpr int IdcCopyright = 1023;
inline constexpr int IdcSoftwareVersion = 1024;

class AboutDialog_t : public QDialog, public glo::NonCopyable_t {
public:
    explicit AboutDialog_t(QWidget* parent = nullptr);

    // A control by its id; null when there is none.
    QWidget* GetDlgItem(int id) const;

private:
    void OnInitDialog();
};

}  // namespace vy
