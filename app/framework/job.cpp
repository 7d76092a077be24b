#include "app/framework/job.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include "app/framework/property_page.h"
#include "app/framework/property_sheet.h"

namespace app {

namespace {

// How often a job lets the window repaint and read its input. Pumping at
// every file would make a list of many rows lay itself out once per file.
constexpr qint64 kPumpIntervalMs = 15;

} // namespace

// Takes Escape from any widget of the job's window while the job runs: the
// focused control might otherwise use it (or a combo box ignore it) before
// the window sees it.
class EscapeFilter : public QObject {
public:
    EscapeFilter(QWidget* window, std::shared_ptr<JobState> state)
        : m_window(window), m_state(std::move(state))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !m_window || widget->window() != m_window)
            return false;
        if (event->type() == QEvent::KeyPress)
            m_state->stopRequested = true;
        event->accept();
        return true;
    }

private:
    QPointer<QWidget> m_window;
    std::shared_ptr<JobState> m_state;
};

JobRun::JobRun(CPropertyPage& page) : m_sheet(page.GetSheet())
{
    m_state = m_sheet ? m_sheet->Job() : std::make_shared<JobState>();
    if (m_state->depth++ == 0) {
        m_state->stopRequested = false;
        m_state->sincePump.invalidate();
    }
    auto disable = [this](QWidget* widget) {
        if (!widget)
            return;
        m_disabled.push_back(Disabled{widget, widget->isEnabled()});
        widget->setEnabled(false);
    };
    if (m_sheet) {
        QTabWidget* tabs = m_sheet->TabWidget();
        disable(tabs->tabBar());
        // A disabled tab bar still lets Ctrl+Tab change the page; disabled
        // tabs do not.
        for (int i = 0; i < tabs->count(); ++i) {
            if (i != tabs->currentIndex() && tabs->isTabEnabled(i)) {
                tabs->setTabEnabled(i, false);
                m_disabledTabs.push_back(i);
            }
        }
    }
    for (QWidget* widget : page.JobControls())
        disable(widget);
    m_filter = std::make_unique<EscapeFilter>(page.window(), m_state);
    QCoreApplication::instance()->installEventFilter(m_filter.get());
}

JobRun::~JobRun()
{
    QCoreApplication::instance()->removeEventFilter(m_filter.get());
    // Enabled again in the reverse order, each as it was before the job.
    if (m_sheet) {
        for (int i : m_disabledTabs)
            m_sheet->TabWidget()->setTabEnabled(i, true);
    }
    for (auto it = m_disabled.rbegin(); it != m_disabled.rend(); ++it) {
        if (it->widget)
            it->widget->setEnabled(it->wasEnabled);
    }
    if (--m_state->depth > 0)
        return;
    m_state->stopRequested = false;
    if (m_state->closeRequested && m_sheet) {
        m_state->closeRequested = false;
        // After the handler that ran the job has returned.
        QPointer<CPropertySheet> sheet = m_sheet;
        QMetaObject::invokeMethod(
            sheet,
            [sheet] {
                if (sheet)
                    sheet->close();
            },
            Qt::QueuedConnection);
    }
}

pages::KeepGoing JobRun::KeepGoing() const
{
    return [state = m_state]() {
        if (!state->sincePump.isValid() || state->sincePump.elapsed() >= kPumpIntervalMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            state->sincePump.start();
        }
        return !state->stopRequested;
    };
}

bool JobRun::StopRequested() const
{
    return m_state->stopRequested;
}

} // namespace app
