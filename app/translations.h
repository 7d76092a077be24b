#pragma once
// The window's language: Russian when the user's locale asks for it, the
// English of the sources otherwise.

namespace app {

// Loads the program's translation for the user's interface languages, and
// Qt's own for the dialogs Qt draws (the folder picker), into the running
// application. The languages are Qt's: LANGUAGE (a list such as "ru:en"),
// else LC_ALL, LC_MESSAGES and LANG. Call once, after the application object
// exists and before the first window is built. Returns true when a
// translation of the program was loaded.
bool InstallTranslations();

} // namespace app
