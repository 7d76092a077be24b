#pragma once
// A modal tabbed sheet: its pages in the order they were added, with no
// buttons of its own. Escape does nothing while no job runs, so the sheet
// closes only through the window's close box; while a job runs (JobRun,
// app/framework/job.h) Escape stops it, and closing the window stops it
// first and closes when it has ended.

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class QTabWidget;

namespace app {

class CPropertyPage;
struct JobState;

class CPropertySheet : public QDialog {
    Q_OBJECT

public:
    explicit CPropertySheet(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);
    ~CPropertySheet() override;

    // The sheet shows the page but does not own it.
    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetActiveIndex() const;
    CPropertyPage* GetActivePage() const;
    // Shows page `index`, creating it on its first showing.
    bool SetActivePage(int index);
    // Shows the sheet and runs it until it closes.
    int DoModal();

    QTabWidget* TabWidget() const { return m_tabs; }
    bool JobRunning() const;

protected:
    // Runs once, when the sheet is first shown: shows the first page
    // (creating it). Derived sheets run the base first.
    virtual bool OnInitDialog();

    // The visible page takes its controls' values and is shown again, as
    // when its tab is chosen: it shows what the shared state now holds
    // without losing what the user left on it.
    void RefreshActivePage();

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class CPropertyPage;
    friend class JobRun;

    void ForgetPage(CPropertyPage* page);
    // One width scale for all pages, so that every text fits on each.
    void FitTexts();
    void OnTabChanged(int index);
    std::shared_ptr<JobState> Job() const { return m_job; }

    QTabWidget* m_tabs = nullptr;
    std::vector<CPropertyPage*> m_pages;
    CPropertyPage* m_activePage = nullptr; // the visible page, from the first showing on
    int m_selectPage = 0;
    bool m_initialized = false;
    std::shared_ptr<JobState> m_job;
};

} // namespace app
