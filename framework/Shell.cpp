// ShellOpen over QDesktopServices.
#include "framework/Shell.h"

#include "framework/Seam.h"

#include <QDesktopServices>
#include <QDir>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>

namespace framework {

namespace {
// Turns a target into one URL and hands it to the desktop, or to an installed handler instead.
// Opening and asking for an opener both take a copy of their handler first and turn to the desktop
// only when none is set. Both build the URL the same way, so the query judges the very file that
// would be opened.
Seam<std::function<void(const std::string&)>> shellSeam;
Seam<std::function<bool(const std::string&)>> openerSeam;
} // namespace

QUrl ShellOpenUrl(const std::string& target) {
    const QString t = QString::fromStdString(target);
    // A scheme of two or more letters: a single letter would be a Windows drive.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (scheme.match(t).hasMatch()) return QUrl::fromUserInput(t);
    // An absolute path passes through unchanged; a relative one is joined to the current directory
    // as it is at this call.
    return QUrl::fromLocalFile(QDir::current().absoluteFilePath(t));
}

void SetShellOpenHandler(std::function<void(const std::string&)> handler) {
    shellSeam.Set(std::move(handler));
}

bool ShellOpen(const std::string& target) {
    if (const auto handler = shellSeam.Get()) {
        handler(target);
        return true;
    }
    return QDesktopServices::openUrl(ShellOpenUrl(target));
}

void SetOpenerQueryHandler(std::function<bool(const std::string&)> handler) {
    openerSeam.Set(std::move(handler));
}

bool HasOpenerFor(const std::string& target) {
    if (const auto handler = openerSeam.Get()) return handler(target);
    if (shellSeam.Get()) return true;
    const QUrl url = ShellOpenUrl(target);
    if (!url.isLocalFile()) return true;
    const QString mime = QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), mime});
    // waitForFinished is also false when the program cannot be started or has not ended after
    // three seconds, so both count as no opener.
    if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit ||
        query.exitCode() != 0)
        return false;
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace framework
