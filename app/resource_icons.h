#pragma once
// The program's images by their resource numbers. The drawings are SVG in
// the program's resources; a missing one gives a null icon, which every
// control draws as nothing.

#include <QIcon>
#include <QString>

namespace app {

inline constexpr int kIconProgram = 128;      // the program
inline constexpr int kIconMp3File = 130;      // an MP3 file: a pair of headphones
inline constexpr int kBitmapLogo = 137;       // the logo, 135 by 54
inline constexpr int kIconFolderClosed = 140; // a closed folder
inline constexpr int kIconFolderOpen = 141;   // an open folder

// The resource path of an image ("" for an unknown number).
QString ResourceImagePath(int id);
// The icon of a resource number. Folders come from the desktop's icon theme
// where it has them, from our drawings otherwise.
QIcon LoadIconResource(int id);

} // namespace app
