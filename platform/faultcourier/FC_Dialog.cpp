/*
 * Parses an error report for its last error and builds the Qt dialogs that tell a user about it.
 * Report bytes go through a streaming XML reader that keeps the newest matching error. The
 * resulting Failure_t becomes text in StartDialog, the Make functions append lines on what became
 * of the report, and Finish adds the button and sets the size, so it has to come last. The mode
 * decides how much is told: mode 0 reports each outcome except an empty one, while the other path
 * speaks only of a filed report that holds a fatal error.
 */
#include "FC_Dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace fc {

namespace {

// The application keeps its log far below this; anything larger is not read.
constexpr qint64 MaximumReportSize = 16 * 1024 * 1024;
// How the application marks an error it only logged: the program went on.
constexpr char NonFatalDescription[] = "Nonfatal error log";
// The dialog's width when the screen has room, and the heights of the
// failure's message and of the reason a report was not filed, in lines (a
// longer text scrolls).
constexpr int PreferredWidth = 480;
constexpr int MessageLines = 5;
constexpr int ReasonLines = 3;

// A variable that is set but empty counts as unset, so an empty DISPLAY does not pass for a
// desktop.
bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

namespace {

// None means the file could not be opened or is over the limit; a file of exactly 16777216 bytes
// is still read. An empty file gives an empty string, which the parser then answers with no
// failure.
std::optional<std::string> ReadReport(const std::filesystem::path& report) {
    QFile file(QString::fromStdString(report.string()));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaximumReportSize) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

std::optional<Failure_t> LastFailure(const std::filesystem::path& report) {
    const std::optional<std::string> bytes = ReadReport(report);
    return bytes ? LastFailureIn(*bytes) : std::nullopt;
}

// Walks the XML once and overwrites its answer at the end of each matching Error element, so the
// last one in document order wins. With a fatal error A followed by a logged-only error B,
// fatalOnly gives A and the default gives B.
std::optional<Failure_t> LastFailureIn(const std::string& report, bool fatalOnly) {
    // The limit is checked again here because callers may hand over bytes that never passed
    // through ReadReport.
    if (report.size() > static_cast<std::size_t>(MaximumReportSize)) {
        return std::nullopt;
    }
    QXmlStreamReader xml(QByteArray(report.data(), static_cast<qsizetype>(report.size())));
    std::optional<Failure_t> last;
    Failure_t current;
    QString path;  // of the open elements, for the few that matter
    QString sourceFile;
    QString sourceLine;
    QString description;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // The path grows by one "/name" per open element. The leading slash in the comparisons
            // below makes them match whole element names, and endsWith lets the report sit at any
            // depth.
            path += QLatin1Char('/') + xml.name().toString();
            if (path.endsWith(QLatin1String("/ErrorReport/Error"))) {
                // Everything gathered is reset when an Error opens, so an error without a message
                // or location does not inherit those of the one before it.
                current = Failure_t();
                sourceFile.clear();
                sourceLine.clear();
                description.clear();
            }
        } else if (token == QXmlStreamReader::Characters) {
            if (path.endsWith(QLatin1String("/Error/Exception/Extra"))) {
                current.message += xml.text().toString().trimmed().toStdString();
            } else if (path.endsWith(QLatin1String("/SourceCodeLocation/SourceFileName"))) {
                // The reader may deliver one element's text in several pieces, so the pieces are
                // appended and trimmed only when the Error closes.
                sourceFile += xml.text().toString();
            } else if (path.endsWith(QLatin1String("/SourceCodeLocation/SourceFileLine"))) {
                sourceLine += xml.text().toString();
            } else if (path.endsWith(QLatin1String("/ErrorReport/Error/UserDescription"))) {
                description += xml.text().toString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (path.endsWith(QLatin1String("/ErrorReport/Error"))) {
                // Without a file name the location stays empty, even if a line number was read,
                // and FailureText then leaves out its "(at ...)" part. File "a.cpp" and line "12"
                // give "a.cpp:12".
                if (!sourceFile.isEmpty()) {
                    current.location = (sourceFile.trimmed() + QLatin1Char(':') + sourceLine.trimmed()).toStdString();
                }
                // The description can only be judged here, at the closing tag, because it may
                // stand anywhere among the Error's children.
                if (!fatalOnly || description.trimmed() != QLatin1String(NonFatalDescription)) {
                    last = current;
                }
            }
            // Drops the element just closed, after the checks above have used the full path:
            // "/ErrorReport/Error/Exception" is cut at index 18 and becomes "/ErrorReport/Error".
            // Each start must be matched by this cut, or later comparisons would fail.
            path.truncate(path.lastIndexOf(QLatin1Char('/')));
        }
    }
    // A report that breaks off or is malformed gives no failure at all, even if complete errors
    // were read before the break.
    if (xml.hasError()) {
        return std::nullopt;
    }
    return last;
}

bool HasDisplay() {
    // Qt's windowless platforms win over a named display, so a run with QT_QPA_PLATFORM=offscreen
    // answers false even on a desktop.
    if (const char* platform = std::getenv("QT_QPA_PLATFORM");
        platform != nullptr && (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0)) {
        return false;
    }
    return Named("DISPLAY") || Named("WAYLAND_DISPLAY");
}

namespace {

// A read-only text that wraps anywhere, also inside a word longer than a
// line (a label would grow to that word's width), and scrolls past that many
// lines.
QPlainTextEdit* WrappingText(const QString& text, const char* name, int lines) {
    auto* box = new QPlainTextEdit(text);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    box->setFrameShape(QFrame::NoFrame);
    box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    box->viewport()->setAutoFillBackground(false);
    const int margin = static_cast<int>(box->document()->documentMargin());
    // The fixed height is what makes a longer text scroll instead of stretching the dialog. With a
    // line spacing of 17, 5 lines and a margin of 4 it is 17 * 5 + 2 * 4 = 93 pixels.
    box->setFixedHeight(box->fontMetrics().lineSpacing() * lines + 2 * margin);
    return box;
}

QLineEdit* PathLine(const std::filesystem::path& path, const char* name) {
    auto* line = new QLineEdit(QString::fromStdString(path.string()));
    line->setObjectName(QString::fromLatin1(name));
    line->setReadOnly(true);
    // Shows the start of a path that is longer than the field, where the cursor would otherwise
    // stand at its end.
    line->setCursorPosition(0);
    return line;
}

// Always yields some text, with separate wordings for no failure found and for a failure without a
// message.
QString FailureText(const std::optional<Failure_t>& failure) {
    if (!failure) {
        return QStringLiteral("The error report does not say what went wrong.");
    }
    QString message = failure->message.empty() ? QStringLiteral("The error carries no message.")
                                               : QString::fromStdString(failure->message);
    if (!failure->location.empty()) {
        // Only the short suffix goes through arg, so a percent sign in the error's message is left
        // as it is.
        message += QStringLiteral("\n(at %1)").arg(QString::fromStdString(failure->location));
    }
    return message;
}

// The program that stopped and what is told of its failure; what became of
// the report follows, then the button (Finish).
std::unique_ptr<QDialog> StartDialog(const std::string& appName, const QString& message,
                                     const QString& headlineText = QStringLiteral("%1 has stopped because of an error.")) {
    auto dialog = std::make_unique<QDialog>();
    dialog->setWindowTitle(QStringLiteral("FaultCourier"));
    // Constructing the layout with the dialog installs it there, which AddLine relies on when it
    // asks the dialog for its layout.
    auto* layout = new QVBoxLayout(dialog.get());

    // The bold tags make the label rich text, so the name is escaped first: "A<B" becomes "A&lt;B"
    // and is shown as typed.
    const QString name = QString::fromStdString(appName).toHtmlEscaped();
    // The name is put into the headline before the headline goes into the bold tags. Each arg
    // fills only its own template, so a "%1" inside the name survives.
    auto* headline = new QLabel(QStringLiteral("<b>%1</b>").arg(headlineText.arg(name)));
    headline->setWordWrap(true);
    // A long name is wrapped or cut, never a reason to grow.
    headline->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(headline);
    layout->addWidget(WrappingText(message, "message", MessageLines));
    return dialog;
}

void AddLine(QDialog& dialog, QWidget* line) { dialog.layout()->addWidget(line); }

// Call this after the last AddLine: the button belongs at the bottom, and the height is taken from
// the size hint of all lines added so far.
std::unique_ptr<QDialog> Finish(std::unique_ptr<QDialog> dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    AddLine(*dialog, buttons);
    // Wide enough for a path at a glance, never wider than the screen.
    const QScreen* screen = dialog->screen();
    // Without a screen the preferred width stands in. A screen 400 pixels wide gives a dialog of
    // 400, one of 1920 gives 480.
    const int screenWidth = screen != nullptr ? screen->availableGeometry().width() : PreferredWidth;
    dialog->setMaximumWidth(screenWidth);
    dialog->resize(std::min(PreferredWidth, screenWidth), dialog->sizeHint().height());
    return dialog;
}

}  // namespace

std::unique_ptr<QDialog> MakeFiledDialog(const std::string& appName, const std::optional<Failure_t>& failure,
                                         const std::filesystem::path& filedAs) {
    std::unique_ptr<QDialog> dialog = StartDialog(appName, FailureText(failure));
    AddLine(*dialog, new QLabel(QStringLiteral("The error report was filed as:")));
    AddLine(*dialog, PathLine(filedAs, "filedAs"));
    return Finish(std::move(dialog));
}

std::unique_ptr<QDialog> MakeUnfiledDialog(const std::string& appName, const std::optional<Failure_t>& failure,
                                           const std::string& reason, const std::filesystem::path& log) {
    std::unique_ptr<QDialog> dialog = StartDialog(appName, FailureText(failure));
    AddLine(*dialog, new QLabel(QStringLiteral("The error report could not be filed:")));
    // The reason has a box of its own with a fixed height, so a long system message scrolls rather
    // than pushing the path below it out of view.
    AddLine(*dialog, WrappingText(QString::fromStdString(reason), "reason", ReasonLines));
    auto* stays = new QLabel(QStringLiteral("It stays in this log, to be filed the next time %1 starts:")
                                 .arg(QString::fromStdString(appName)));
    stays->setWordWrap(true);
    stays->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    AddLine(*dialog, stays);
    AddLine(*dialog, PathLine(log, "log"));
    return Finish(std::move(dialog));
}

std::unique_ptr<QDialog> MakeRefusedDialog(const std::string& appName, const std::string& reason,
                                           const std::filesystem::path& log) {
    // Takes no Failure_t, so no text from the refused log can reach the dialog through this
    // function; only the reason and the path are shown.
    std::unique_ptr<QDialog> dialog = StartDialog(
        appName, QStringLiteral("What went wrong is not shown: the error report lies where others could have "
                                "written it."));
    AddLine(*dialog, new QLabel(QStringLiteral("The error report is not filed, now or later:")));
    AddLine(*dialog, WrappingText(QString::fromStdString(reason), "reason", ReasonLines));
    AddLine(*dialog, new QLabel(QStringLiteral("It is left, unread, in this log:")));
    AddLine(*dialog, PathLine(log, "log"));
    return Finish(std::move(dialog));
}

std::unique_ptr<QDialog> MakeResultDialog(const std::string& appName, const Result_t& result,
                                          const std::filesystem::path& log) {
    switch (result.outcome) {
    // The failure is read from the copy, since filing removes the log.
    case Outcome_t::Filed: return MakeFiledDialog(appName, LastFailure(result.copy), result.copy);
    case Outcome_t::Refused: return MakeRefusedDialog(appName, result.error, log);
    // Covers Busy and Failed, where the log is still in place and can be read for its failure.
    // MakeDialogAfterFiling sorts out NothingToFile before it calls this.
    default: return MakeUnfiledDialog(appName, LastFailure(log), result.error, log);
    }
}

std::unique_ptr<QDialog> MakeEarlierRunDialog(const std::string& appName, const Failure_t& failure,
                                              const std::filesystem::path& filedAs) {
    std::unique_ptr<QDialog> dialog = StartDialog(
        appName, FailureText(failure), QStringLiteral("%1 stopped because of an error the last time it ran."));
    AddLine(*dialog, new QLabel(QStringLiteral("The error report was filed as:")));
    AddLine(*dialog, PathLine(filedAs, "filedAs"));
    return Finish(std::move(dialog));
}

namespace {

// The failure an earlier run ended with, of the report filed at a start.
std::optional<Failure_t> EarlierRunFailure(const Result_t& result) {
    // Any other outcome has no copy to read, so a start at which the log was busy, refused or not
    // filed shows no dialog.
    if (result.outcome != Outcome_t::Filed) {
        return std::nullopt;
    }
    const std::optional<std::string> bytes = ReadReport(result.copy);
    return bytes ? LastFailureIn(*bytes, true) : std::nullopt;
}

}  // namespace

std::unique_ptr<QDialog> MakeUntoldDialog(const std::string& appName, const std::filesystem::path& filedAs) {
    // Builds the result of a successful filing around the path, so that an untold report passes
    // the same fatal-only test as one filed just now.
    Result_t filed;
    filed.outcome = Outcome_t::Filed;
    filed.copy = filedAs;
    const std::optional<Failure_t> failure = EarlierRunFailure(filed);
    return failure ? MakeEarlierRunDialog(appName, *failure, filedAs) : nullptr;
}

bool IsToldAfterFiling(unsigned mode, const Result_t& result) {
    // Must keep the same conditions as MakeDialogAfterFiling, because main decides by this answer
    // whether to mark the report untold, start Qt and run the dialog.
    return mode == 0 ? result.outcome != Outcome_t::NothingToFile : EarlierRunFailure(result).has_value();
}

std::unique_ptr<QDialog> MakeDialogAfterFiling(unsigned mode, const std::string& appName, const Result_t& result,
                                               const std::filesystem::path& log) {
    if (mode == 0) {
        return result.outcome == Outcome_t::NothingToFile ? nullptr : MakeResultDialog(appName, result, log);
    }
    // The copy is read and parsed anew here, independently of an earlier IsToldAfterFiling call,
    // as neither function keeps anything between calls.
    const std::optional<Failure_t> failure = EarlierRunFailure(result);
    return failure ? MakeEarlierRunDialog(appName, *failure, result.copy) : nullptr;
}

}  // namespace fc
