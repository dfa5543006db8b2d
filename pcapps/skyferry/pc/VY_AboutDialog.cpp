#include "VY_AboutDialog.h"

#include "VY_DialogUnits.h"
#include "VY_PropertyPage.h"
#include "VY_Resources.h"
#include "WIN_Utilities.h"

#include <QLabel>
#include <QPushButton>

namespace vy {

namespace {

constexpr std::uint32_t IdsVersion = 2026;

QLabel* AddStatic(QDialog* dialog, int id, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, dialog);  // owned by the dialog
    label->setGeometry(geometry);
    SetControlId(label, id);
    return label;
}

}  // namespace

AboutDialog_t::AboutDialog_t(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Skyferry"));
    const DialogUnits_t units(font());
    setFixedSize(units.Size(235, 55));
    auto* icon = new QLabel(this);  // owned by the dialog
    icon->setPixmap(LoadIconResource(IconApplication).pixmap(units.Size(20, 20).boundedTo(QSize(48, 48))));
    icon->setGeometry(units.Rect(11, 10, 20, 20));
    AddStatic(this, IdcSoftwareVersion, QStringLiteral("Software Version"), units.Rect(40, 10, 119, 8));
    AddStatic(this, IdcCopyright, QString(), units.Rect(40, 25, 119, 8));
    AddStatic(this, IdcBuildInfo, QStringLiteral("Build Info"), units.Rect(40, 40, 119, 8));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);  // owned by the dialog
    ok->setGeometry(units.Rect(178, 7, 50, 14));
    SetControlId(ok, 1);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    OnInitDialog();
}

QWidget* AboutDialog_t::GetDlgItem(int id) const { return findChild<QWidget*>(QString::number(id)); }

void AboutDialog_t::OnInitDialog() {
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    const std::wstring version = win::ResourceString_t(IdsVersion, __FILE__, __LINE__)
                                     .Format({L"Skyferry", info.GetVersion().ToString()}, __FILE__, __LINE__);
    static_cast<QLabel*>(GetDlgItem(IdcSoftwareVersion))->setText(QString::fromStdWString(version));
    static_cast<QLabel*>(GetDlgItem(IdcCopyright))->setText(QString::fromStdWString(info.GetCopyright()));
    static_cast<QLabel*>(GetDlgItem(IdcBuildInfo))->setText(QString());
}

}  // namespace vy
