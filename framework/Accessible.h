// What screen readers see of the tool's controls, through Qt's accessibility interface.
#pragma once

namespace framework {

// Installs the interface factory for the framework's controls: the roles, names, states and
// values their TAccessibility gives, children in reading order. Native controls keep Qt's own
// interfaces. Application::Initialize installs it.
void InstallAccessibility();

} // namespace framework
