#pragma once
// The History page: the recent jobs of the journal (time, kind, folder,
// files changed), newest first, and "Undo" for the one chosen, run as a job
// like the others.

#include <cstdint>
#include <string>
#include <vector>

#include "app/framework/controls.h"
#include "app/framework/property_page.h"
#include "journal/undo.h"

namespace app {

class CHistoryPage : public CPropertyPage {
    Q_OBJECT

public:
    enum : int {
        IDC_JOBS = 1100,
        IDC_UNDO = 1101,
        IDC_REFRESH = 1102,
        IDC_STATUS = 1011,
    };

    explicit CHistoryPage(QWidget* parent = nullptr);

    CListCtrl m_list;
    std::string m_status;

    // The jobs shown, one per row, in row order.
    const std::vector<journal::JobSummary>& Jobs() const { return m_jobs; }
    // Fills the list from the journal.
    void Refresh();
    void OnUndo();
    // The row chosen in the list, or -1.
    int SelectedRow() const;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    void BindHandlers() override;

private:
    void ShowStatus(const std::string& status, const std::string& tip = {});
    static std::string KindText(const journal::JobSummary& job);
    static std::string SummaryText(const journal::UndoReport& report);

    std::vector<journal::JobSummary> m_jobs;
};

} // namespace app
