// The shell's "open": a web address or a document handed to the desktop's default program.
#pragma once

#include <QUrl>
#include <functional>
#include <string>

namespace framework {

// Opens a URL ("http://...") in the browser or a file (relative to the current directory or
// absolute) with its default program. The target is passed as one URL, never through a command
// shell. Returns whether the desktop accepted it; callers may ignore that.
bool ShellOpen(const std::string& target);

// The URL ShellOpen hands to the desktop for a target.
QUrl ShellOpenUrl(const std::string& target);

// Test seam: with a handler installed, ShellOpen hands it the target instead of opening.
void SetShellOpenHandler(std::function<void(const std::string& target)> handler);

// Whether the desktop has a default program for a local file's type (xdg-mime's answer; no
// xdg-mime counts as none). Web addresses and, with a ShellOpen handler installed, every target
// count as openable.
bool HasOpenerFor(const std::string& target);
// Test seam: answers HasOpenerFor instead of the desktop.
void SetOpenerQueryHandler(std::function<bool(const std::string& target)> handler);

} // namespace framework
