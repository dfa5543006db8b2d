#include "FC_Dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <cstdlib>
#include <cstring>

namespace fc {

namespace {

// The application keeps its log far below this; anything larger is not read.
constexpr qint64 MaximumReportSize = 16 * 1024 * 1024;

bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<Failure_t> LastFailure(const std::filesystem::path& report) {
    QFile file(QString::fromStdString(report.string()));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaximumReportSize) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    return LastFailureIn(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::optional<Failure_t> LastFailureIn(const std::string& report) {
    if (report.size() > static_cast<std::size_t>(MaximumReportSize)) {
        return std::nullopt;
    }
    QXmlStreamReader xml(QByteArray(report.data(), static_cast<qsizetype>(report.size())));
    std::optional<Failure_t> last;
    Failure_t current;
    QString path;  // of the open elements, for the few that matter
    QString sourceFile;
    QString sourceLine;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            path += QLatin1Char('/') + xml.name().toString();
            if (path.endsWith(QLatin1String("/ErrorReport/Error"))) {
                current = Failure_t();
                sourceFile.clear();
                sourceLine.clear();
            }
        } else if (token == QXmlStreamReader::Characters) {
            if (path.endsWith(QLatin1String("/Error/Exception/Extra"))) {
                current.message += xml.text().toString().trimmed().toStdString();
            } else if (path.endsWith(QLatin1String("/SourceCodeLocation/SourceFileName"))) {
                sourceFile += xml.text().toString();
            } else if (path.endsWith(QLatin1String("/SourceCodeLocation/SourceFileLine"))) {
                sourceLine += xml.text().toString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (path.endsWith(QLatin1String("/ErrorReport/Error"))) {
                if (!sourceFile.isEmpty()) {
                    current.location = (sourceFile.trimmed() + QLatin1Char(':') + sourceLine.trimmed()).toStdString();
                }
                last = current;
            }
            path.truncate(path.lastIndexOf(QLatin1Char('/')));
        }
    }
    if (xml.hasError()) {
        return std::nullopt;
    }
    return last;
}

bool HasDisplay() {
    if (const char* platform = std::getenv("QT_QPA_PLATFORM");
        platform != nullptr && (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0)) {
        return false;
    }
    return Named("DISPLAY") || Named("WAYLAND_DISPLAY");
}

std::unique_ptr<QDialog> MakeFiledDialog(const std::string& appName, const std::optional<Failure_t>& failure,
                                         const std::filesystem::path& filedAs) {
    auto dialog = std::make_unique<QDialog>();
    const QString name = QString::fromStdString(appName);
    dialog->setWindowTitle(QStringLiteral("FaultCourier"));
    auto* layout = new QVBoxLayout(dialog.get());

    auto* headline = new QLabel(QStringLiteral("<b>%1 has stopped because of an error.</b>").arg(name.toHtmlEscaped()));
    layout->addWidget(headline);

    QString message;
    if (!failure) {
        message = QStringLiteral("The error report does not say what went wrong.");
    } else {
        message = failure->message.empty() ? QStringLiteral("The error carries no message.")
                                           : QString::fromStdString(failure->message);
        if (!failure->location.empty()) {
            message += QStringLiteral("\n(at %1)").arg(QString::fromStdString(failure->location));
        }
    }
    auto* what = new QLabel(message);
    what->setObjectName(QStringLiteral("message"));
    what->setWordWrap(true);
    what->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(what);

    layout->addWidget(new QLabel(QStringLiteral("The error report was filed as:")));
    auto* where = new QLineEdit(QString::fromStdString(filedAs.string()));
    where->setObjectName(QStringLiteral("filedAs"));
    where->setReadOnly(true);
    where->setMinimumWidth(460);
    where->setCursorPosition(0);
    layout->addWidget(where);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    layout->addWidget(buttons);
    return dialog;
}

}  // namespace fc
