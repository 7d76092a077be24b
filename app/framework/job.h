#pragma once
// Long work on the one user-interface thread. A button handler that walks a
// folder holds a JobRun for the whole job:
//
//   void CMyPage::OnPreview()
//   {
//       app::JobRun job(*this);
//       auto result = pages::DoTheWork(options, job.KeepGoing());
//       ...
//   }
//
// While it lives, the sheet's tab bar and the page's job controls are
// disabled; the KeepGoing it hands out, called between two files, keeps the
// window painted and answers false once Escape was pressed or the window is
// closing. When the JobRun ends, the controls are enabled again as they
// were, and a close that was asked for during the job happens.

#include <QElapsedTimer>
#include <QPointer>

#include <memory>
#include <vector>

#include "pages/common/progress.h"

class QWidget;

namespace app {

class CPropertyPage;
class CPropertySheet;
class EscapeFilter;

// Shared by the sheet and the job's KeepGoing.
struct JobState {
    int depth = 0;               // nested JobRun count
    bool stopRequested = false;  // Escape, or the window is closing
    bool closeRequested = false; // close the sheet once the job has ended
    QElapsedTimer sincePump;
};

class JobRun {
public:
    explicit JobRun(CPropertyPage& page);
    ~JobRun();
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    // Pumps the event loop now and then (every call that comes at least a
    // few milliseconds after the last pump), and tells whether to go on.
    pages::KeepGoing KeepGoing() const;
    bool StopRequested() const;

private:
    struct Disabled {
        QPointer<QWidget> widget;
        bool wasEnabled;
    };

    std::shared_ptr<JobState> m_state;
    QPointer<CPropertySheet> m_sheet;
    std::vector<Disabled> m_disabled;
    std::vector<int> m_disabledTabs;
    std::unique_ptr<EscapeFilter> m_filter;
};

} // namespace app
