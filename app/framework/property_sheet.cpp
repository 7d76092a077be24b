#include "app/framework/property_sheet.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/framework/job.h"
#include "app/framework/property_page.h"

namespace app {

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent, int selectPage)
    : QDialog(parent), m_selectPage(selectPage), m_job(std::make_shared<JobState>())
{
    setWindowTitle(caption);
    // A window of its own with the usual frame buttons; no "?" button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    auto* layout = new QVBoxLayout(this);
    const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin) / 2;
    layout->setContentsMargins(margin, margin, margin, margin);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(false);
    m_tabs->setUsesScrollButtons(false);
    layout->addWidget(m_tabs);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CPropertySheet::OnTabChanged);
}

CPropertySheet::~CPropertySheet()
{
    // The sheet does not own its pages: hand them back unparented, so that
    // the widget tree does not delete them, and make sure they no longer
    // call back into the sheet.
    disconnect(m_tabs, nullptr, this, nullptr);
    const QSignalBlocker block(m_tabs);
    for (CPropertyPage* page : m_pages) {
        page->m_sheet = nullptr;
        const int index = m_tabs->indexOf(page);
        if (index >= 0)
            m_tabs->removeTab(index);
        page->hide();
        page->setParent(nullptr);
    }
    m_pages.clear();
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    if (!page)
        return;
    page->m_sheet = this;
    m_pages.push_back(page);
    const QSignalBlocker block(m_tabs);
    m_tabs->addTab(page, page->Caption());
    FitTexts();
}

void CPropertySheet::FitTexts()
{
    double scale = 1.0;
    for (CPropertyPage* page : m_pages)
        scale = std::max(scale, page->TextFitScale());
    for (CPropertyPage* page : m_pages)
        page->SetWidthScale(scale);
}

void CPropertySheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitTexts();
}

void CPropertySheet::ForgetPage(CPropertyPage* page)
{
    // Called while a page is being destroyed: its tab goes with it, and the
    // tab change that follows must not reach the dying page.
    const QSignalBlocker block(m_tabs);
    const int index = m_tabs->indexOf(page);
    if (index >= 0)
        m_tabs->removeTab(index);
    m_pages.erase(std::remove(m_pages.begin(), m_pages.end(), page), m_pages.end());
    if (m_activePage == page)
        m_activePage = nullptr;
}

CPropertyPage* CPropertySheet::GetPage(int index) const
{
    if (index < 0 || index >= GetPageCount())
        return nullptr;
    return m_pages[static_cast<std::size_t>(index)];
}

int CPropertySheet::GetActiveIndex() const
{
    return m_tabs->currentIndex();
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
    return GetPage(GetActiveIndex());
}

bool CPropertySheet::SetActivePage(int index)
{
    if (index < 0 || index >= GetPageCount())
        return false;
    if (m_tabs->currentIndex() == index) {
        if (m_initialized)
            return true;
    }
    m_tabs->setCurrentIndex(index);
    return true;
}

int CPropertySheet::DoModal()
{
    return exec();
}

bool CPropertySheet::JobRunning() const
{
    return m_job->depth > 0;
}

bool CPropertySheet::OnInitDialog()
{
    const int first = std::clamp(m_selectPage, 0, std::max(0, GetPageCount() - 1));
    {
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(first);
    }
    if (CPropertyPage* page = GetPage(first))
        page->Activate();
    m_activePage = GetPage(first);
    return true;
}

void CPropertySheet::showEvent(QShowEvent* event)
{
    if (!m_initialized) {
        m_initialized = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void CPropertySheet::OnTabChanged(int index)
{
    // Pages are created when first shown, that is, from the sheet's first
    // showing on; a change before then only selects the page shown first.
    if (!m_initialized) {
        m_selectPage = index;
        return;
    }
    CPropertyPage* page = GetPage(index);
    // The page left takes its controls' values first: its variables are
    // pushed again when it comes back.
    if (m_activePage && m_activePage != page)
        m_activePage->OnKillActive();
    m_activePage = page;
    if (page)
        page->Activate();
}

void CPropertySheet::RefreshActivePage()
{
    if (!m_initialized || !m_activePage)
        return;
    m_activePage->OnKillActive();
    m_activePage->OnSetActive();
}

void CPropertySheet::closeEvent(QCloseEvent* event)
{
    if (JobRunning()) {
        // Stop the job at the next file; JobRun closes the sheet when it ends.
        m_job->stopRequested = true;
        m_job->closeRequested = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CPropertySheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape never closes the sheet; during a job it stops the job.
        if (JobRunning())
            m_job->stopRequested = true;
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace app
