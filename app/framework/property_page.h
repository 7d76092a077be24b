#pragma once
// A page of a tabbed sheet, laid out from its controls table. The page's
// controls are created the first time the page is shown; BindHandlers and
// then OnInitDialog run once at that moment, OnSetActive at every
// activation (the first time right after OnInitDialog).
//
// A page derived from CPropertyPage:
//   - passes its table's resource path to the constructor;
//   - lists its bindings in DoDataExchange (DDX_Control, DDX_Text, ...),
//     which UpdateData runs in that order;
//   - binds handlers to control ids in BindHandlers with OnCommand;
//   - runs long work inside a JobRun (app/framework/job.h).

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/framework/dialog_layout.h"
#include "app/framework/dialog_units.h"

namespace app {

class CPropertySheet;
class CPropertyPage;
class CWndControl;

// One run of data exchange: saveAndValidate true pulls the controls into
// the variables, false pushes the variables into the controls.
class CDataExchange {
public:
    CDataExchange(CPropertyPage& page, bool saveAndValidate)
        : m_page(page), m_saveAndValidate(saveAndValidate)
    {
    }
    CPropertyPage& Page() const { return m_page; }
    bool SaveAndValidate() const { return m_saveAndValidate; }

private:
    CPropertyPage& m_page;
    bool m_saveAndValidate;
};

// The text of a static, edit, button or combo box (its edit text).
void DDX_Text(CDataExchange* dx, int id, std::string& value);
// A check box: 0 or 1.
void DDX_Check(CDataExchange* dx, int id, int& value);
// A combo box's selected index, -1 for none.
void DDX_CBIndex(CDataExchange* dx, int id, int& value);
// A combo box's text. Pulling reads the edit text (the selected entry of a
// list-only combo box). Pushing selects the entry equal to the text (letter
// for letter in an editable combo box, case ignored in a list-only one) and
// otherwise sets the edit text; it never picks a longer entry that merely
// begins with the text, or one that differs in case, which the next pull
// would read back in place of what the user had.
void DDX_CBString(CDataExchange* dx, int id, std::string& value);
// Binds a control object to the control (both directions).
void DDX_Control(CDataExchange* dx, int id, CWndControl& control);

// The notifications a page can handle, per control id.
enum class Notify {
    Clicked,    // a button or check box was clicked by the user
    EditChange, // the user changed the text of an edit or an editable combo box
    SelEndOk,   // the user chose an entry of a combo box's list
};

class CPropertyPage : public QWidget {
    Q_OBJECT

public:
    explicit CPropertyPage(const QString& layoutPath, QWidget* parent = nullptr);
    ~CPropertyPage() override;

    // Runs DoDataExchange; false when the controls do not exist yet.
    bool UpdateData(bool saveAndValidate = true);

    // The control with this id, or nullptr (also before the page is created).
    QWidget* GetDlgItem(int id) const;
    template <class T> T* GetDlgItemAs(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }
    void EnableDlgItem(int id, bool enable);
    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const std::string& text);

    // Calls `handler` when the control `id` sends `code`. Bindings made
    // before the controls exist are connected when they are created.
    void OnCommand(int id, Notify code, std::function<void()> handler);

    // The sheet the page belongs to (its parent owner), or nullptr.
    CPropertySheet* GetSheet() const { return m_sheet; }
    const DialogLayout& Layout() const { return m_layout; }
    QString Caption() const { return m_layout.caption; }
    bool IsCreated() const { return m_created; }
    // Why the table could not be read; empty when it was.
    const QString& LayoutError() const { return m_layoutError; }
    const DialogUnits& Units() const { return m_units; }
    // How much wider than its table the page must be for every text of a
    // static, check box, button or group box to fit in the current font
    // (1 when all fit). Measured on throw-away widgets.
    double TextFitScale() const;
    void SetWidthScale(double scale);

    // The controls that start a job ("job" in the table, and AddJobControl).
    std::vector<QWidget*> JobControls() const;
    void AddJobControl(int id);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    virtual void DoDataExchange(CDataExchange* dx);
    // Base: pushes the variables to the controls; returns true.
    virtual bool OnInitDialog();
    // Base: returns true.
    virtual bool OnSetActive();
    // Runs when another tab takes this page's place. Base: pulls the
    // controls into the variables, so that the push of the next
    // OnSetActive shows what the user left on the page rather than the
    // values of the last click.
    virtual void OnKillActive();
    // Where a page binds its handlers with OnCommand; runs once, when the
    // controls have just been created, before OnInitDialog.
    virtual void BindHandlers();

    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class CPropertySheet;

    struct Control {
        const ControlSpec* spec;
        QWidget* widget;
    };
    struct Binding {
        int id;
        Notify code;
        std::function<void()> handler;
    };

    // Creates the controls once and runs BindHandlers and OnInitDialog.
    void EnsureCreated();
    void Activate();
    void Relayout();
    void Connect(const Binding& binding);
    void DefaultButtonToFront();

    DialogLayout m_layout;
    QString m_layoutError;
    DialogUnits m_units;
    double m_widthScale = 1.0;
    QRect m_stretchUnits;
    std::vector<Control> m_controls;
    std::vector<Binding> m_bindings;
    std::vector<int> m_extraJobIds;
    CPropertySheet* m_sheet = nullptr;
    bool m_created = false;
};

} // namespace app
