#pragma once
// The main window: a sheet with the five pages in the order Rename Files,
// Change Tags, Toss Files, History, About, and the state they share: the folder and
// the "Recurse subdirectories" flag that the Rename Files page sets and the
// other pages read. A folder given on the command line, or dropped on the
// window from a file manager, becomes the Rename Files page's folder.

#include <QIcon>
#include <QString>

#include <optional>
#include <string>

#include "app/about_page.h"
#include "app/framework/property_sheet.h"
#include "app/history_page.h"
#include "pages/changetags/changetags_page.h"
#include "pages/rename/rename_page.h"
#include "pages/toss/toss_page.h"

class QMimeData;

namespace app {

// The window caption: the product's name and a copyright notice.
inline constexpr const char* kMainCaption =
    QT_TRANSLATE_NOOP("app::CMainDlg", "Sorvane - Copyright \u00a9 2001-2026 Harnwell");

class CMainDlg : public CPropertySheet {
    Q_OBJECT

public:
    explicit CMainDlg(QWidget* parent = nullptr);
    ~CMainDlg() override;

    // Replaces the shared folder and recursion flag; returns `recurse`.
    int SetSharedFolder(const std::string& text, int recurse);
    // The shared folder, empty until the Rename Files page first sets it.
    std::string SharedFolder() const { return m_sharedFolder.value_or(std::string()); }
    bool HasSharedFolder() const { return m_sharedFolder.has_value(); }
    int SharedRecurse() const { return m_sharedRecurse; }

    // Puts `folder` in "Path:" of Rename Files and hands it to the other
    // pages, as choosing it with "Browse..." does; the visible page shows it
    // at once. False, and nothing changes, when it is not a folder or a job
    // runs.
    bool OpenFolder(const QString& folder);
    // The folder a drag would open: its first local folder. Files are not
    // taken (the window works on whole folders: a dropped file standing for
    // its folder would widen a change meant for one file to all of them).
    static QString DroppedFolder(const QMimeData* data);

    pages::CRenameFilesDlg& RenamePage() { return m_renamePage; }
    pages::CChangeTags& ChangeTagsPage() { return m_changeTagsPage; }
    pages::CTossPage& TossPage() { return m_tossPage; }
    CHistoryPage& HistoryPage() { return m_historyPage; }
    CAboutPage& AboutPage() { return m_aboutPage; }

protected:
    bool OnInitDialog() override;
    // A folder may be dropped anywhere on the window, the edits included
    // (which would otherwise take its address as text).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    pages::CRenameFilesDlg m_renamePage;
    pages::CChangeTags m_changeTagsPage;
    pages::CTossPage m_tossPage;
    CHistoryPage m_historyPage;
    CAboutPage m_aboutPage;
    std::optional<std::string> m_sharedFolder;
    int m_sharedRecurse = 0;
    QIcon m_icon;
};

// The main window a page belongs to, or nullptr.
CMainDlg* MainSheetOf(const CPropertyPage& page);
// The shared folder as a page shows it: empty when none is set.
std::string SharedFolderOf(const CPropertyPage& page);
// The shared recursion flag; 0 when no folder is set.
int SharedRecurseOf(const CPropertyPage& page);

} // namespace app
