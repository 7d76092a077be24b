/*
 * Maps a resource number to the path of an SVG drawing and loads it as an icon, asking the
 * desktop's theme first for the two folders.
 */
#include "app/resource_icons.h"

#include <QFile>

#include "app/resources.h"

namespace app {

QString ResourceImagePath(int id)
{
    switch (id) {
    case kIconProgram:
        return QStringLiteral(":/icons/program.svg");
    case kIconMp3File:
        return QStringLiteral(":/icons/mp3file.svg");
    case kBitmapLogo:
        return QStringLiteral(":/icons/logo.svg");
    case kIconFolderClosed:
        return QStringLiteral(":/icons/folder-closed.svg");
    case kIconFolderOpen:
        return QStringLiteral(":/icons/folder-open.svg");
    default:
        return {};
    }
}

QIcon LoadIconResource(int id)
{
    // The ":/" paths exist only once the resources are registered, so this comes before
    // QFile::exists.
    InitResources();
    const QString path = ResourceImagePath(id);
    // Stays null for an unknown number; for folders it is the theme's fallback.
    const QIcon ours = !path.isEmpty() && QFile::exists(path) ? QIcon(path) : QIcon();
    if (id == kIconFolderClosed)
        return QIcon::fromTheme(QStringLiteral("folder"), ours);
    if (id == kIconFolderOpen)
        return QIcon::fromTheme(QStringLiteral("folder-open"), ours);
    return ours;
}

} // namespace app
