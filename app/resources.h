#pragma once
// The program's own resources: dialog layouts and drawings.

#include <QString>

namespace app {

// Registers the resources compiled into the program (once; any later call
// does nothing). Everything below calls it.
void InitResources();
// ":/layouts/<name>.layout", with the resources registered.
QString LayoutPath(const char* name);

} // namespace app
