// ShellOpen over QDesktopServices.
#include "framework/Shell.h"

#include "framework/Seam.h"

#include <QDesktopServices>
#include <QDir>
#include <QRegularExpression>

namespace framework {

namespace {
Seam<std::function<void(const std::string&)>> shellSeam;
} // namespace

QUrl ShellOpenUrl(const std::string& target) {
    const QString t = QString::fromStdString(target);
    // A scheme of two or more letters: a single letter would be a Windows drive.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (scheme.match(t).hasMatch()) return QUrl::fromUserInput(t);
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

} // namespace framework
