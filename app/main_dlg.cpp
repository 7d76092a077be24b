#include "app/main_dlg.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "app/resource_icons.h"

namespace app {

CMainDlg::CMainDlg(QWidget* parent) : CPropertySheet(tr(kMainCaption), parent, 0)
{
    AddPage(&m_renamePage);
    AddPage(&m_changeTagsPage);
    AddPage(&m_tossPage);
    AddPage(&m_historyPage);
    AddPage(&m_aboutPage);
    m_icon = LoadIconResource(kIconProgram);
    // Drags reach the widget under the pointer first; watching the whole
    // application lets a folder be dropped on any control of this window.
    setAcceptDrops(true);
    qApp->installEventFilter(this);
}

CMainDlg::~CMainDlg()
{
    qApp->removeEventFilter(this);
}

bool CMainDlg::OpenFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir() || JobRunning())
        return false;
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    m_renamePage.SetFolder(QFile::encodeName(path).toStdString());
    RefreshActivePage();
    return true;
}

QString CMainDlg::DroppedFolder(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isDir())
            return path;
    }
    return {};
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return CPropertySheet::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return CPropertySheet::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    const QString folder = DroppedFolder(drop->mimeData());
    // Anything else (a text dragged into an edit) goes its usual way.
    if (folder.isEmpty())
        return CPropertySheet::eventFilter(watched, event);
    if (JobRunning()) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop)
        OpenFolder(folder);
    return true;
}

bool CMainDlg::OnInitDialog()
{
    CPropertySheet::OnInitDialog();
    // No OK, Cancel, Help or Apply: the sheet has its tabs only and closes
    // through the window's close box.
    setWindowIcon(m_icon);
    return true;
}

int CMainDlg::SetSharedFolder(const std::string& text, int recurse)
{
    m_sharedFolder = text;
    m_sharedRecurse = recurse;
    return recurse;
}

CMainDlg* MainSheetOf(const CPropertyPage& page)
{
    return qobject_cast<CMainDlg*>(page.GetSheet());
}

std::string SharedFolderOf(const CPropertyPage& page)
{
    const CMainDlg* sheet = MainSheetOf(page);
    return sheet ? sheet->SharedFolder() : std::string();
}

int SharedRecurseOf(const CPropertyPage& page)
{
    const CMainDlg* sheet = MainSheetOf(page);
    return sheet && sheet->HasSharedFolder() ? sheet->SharedRecurse() : 0;
}

} // namespace app
