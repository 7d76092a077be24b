/*
 * Builds a page from its layout table and carries values between its controls and the page's
 * variables. The constructor only reads the table; the sheet's Activate later runs EnsureCreated,
 * which makes the widgets, places them, connects the stored handlers and runs the page's
 * overrides. UpdateData hands a CDataExchange to DoDataExchange, whose DDX functions look widgets
 * up by id and copy in the direction it carries. The m_created flag gates data exchange, layout
 * and immediate connecting, so those calls are harmless before the widgets exist.
 */
#include "app/framework/property_page.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>
#include <memory>

#include "app/framework/control_factory.h"
#include "app/framework/controls.h"
#include "app/framework/property_sheet.h"

namespace app {

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// An id that matches no control is logged under the exchange's name and gives nullptr; the DDX
// functions then return and leave the variable as it was.
QWidget* ControlFor(CDataExchange* dx, int id, const char* exchange)
{
    QWidget* widget = dx->Page().GetDlgItem(id);
    if (!widget)
        qWarning("%s: page \"%s\" has no control %d", exchange, qPrintable(dx->Page().Caption()),
                 id);
    return widget;
}

// Tries each supported widget kind in turn; any other kind reads as an empty string.
std::string TextOf(const QWidget* widget)
{
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text().toStdString();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text().toStdString();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return edit->toPlainText().toStdString();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText().toStdString();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text().toStdString();
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title().toStdString();
    return {};
}

void SetTextOf(QWidget* widget, const std::string& text)
{
    const QString value = Q(text);
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(value);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // Setting even the same text would move the cursor and drop the undo history, so an equal
        // value is left alone.
        if (edit->text() != value)
            edit->setText(value);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
        if (edit->toPlainText() != value)
            edit->setPlainText(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // In a list-only combo box a text that matches no entry makes findText return -1, which
        // clears the selection.
        if (combo->isEditable())
            combo->setEditText(value);
        else
            combo->setCurrentIndex(combo->findText(value, Qt::MatchFixedString));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(value);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(value);
}

} // namespace

// --- data exchange

void DDX_Text(CDataExchange* dx, int id, std::string& value)
{
    QWidget* widget = ControlFor(dx, id, "DDX_Text");
    if (!widget)
        return;
    if (dx->SaveAndValidate())
        value = TextOf(widget);
    else
        SetTextOf(widget, value);
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    auto* button = qobject_cast<QAbstractButton*>(ControlFor(dx, id, "DDX_Check"));
    if (!button)
        return;
    // Any nonzero value checks the box, but a pull writes only 0 or 1: a pushed 2 comes back as 1.
    if (dx->SaveAndValidate())
        value = button->isChecked() ? 1 : 0;
    else
        button->setChecked(value != 0);
}

void DDX_CBIndex(CDataExchange* dx, int id, int& value)
{
    auto* combo = qobject_cast<QComboBox*>(ControlFor(dx, id, "DDX_CBIndex"));
    if (!combo)
        return;
    if (dx->SaveAndValidate()) {
        value = combo->currentIndex();
        return;
    }
    // An index outside the list selects nothing: 5 in a list of three entries becomes -1, and the
    // next pull stores that -1 in the variable.
    const int index = value >= 0 && value < combo->count() ? value : -1;
    if (combo->currentIndex() != index)
        combo->setCurrentIndex(index);
}

void DDX_CBString(CDataExchange* dx, int id, std::string& value)
{
    auto* combo = qobject_cast<QComboBox*>(ControlFor(dx, id, "DDX_CBString"));
    if (!combo)
        return;
    if (dx->SaveAndValidate()) {
        value = combo->currentText().toStdString();
        return;
    }
    const QString text = Q(value);
    // An exact match only: a prefix match would put a longer remembered
    // entry in place of the text (see the header). In an editable combo the
    // case counts too: a template or folder that differs in case names
    // other directories and files on Linux. A list-only combo has fixed
    // entries and picks its own whatever the case.
    const Qt::MatchFlags match = combo->isEditable()
                                     ? Qt::MatchFlags(Qt::MatchExactly | Qt::MatchCaseSensitive)
                                     : Qt::MatchFlags(Qt::MatchFixedString);
    const int index = combo->findText(text, match);
    if (index >= 0) {
        combo->setCurrentIndex(index);
        return;
    }
    // Without a matching entry, a list-only combo box keeps its current selection.
    if (combo->isEditable()) {
        // The old entry is deselected first because that also clears the edit field; done after
        // setEditText, it would wipe the new text.
        if (combo->currentIndex() != -1)
            combo->setCurrentIndex(-1);
        combo->setEditText(text);
    }
}

void DDX_Control(CDataExchange* dx, int id, CWndControl& control)
{
    // The exchange runs on every UpdateData, in both directions, but a control object is attached
    // only until it reports itself attached.
    if (control.IsAttached())
        return;
    QWidget* widget = ControlFor(dx, id, "DDX_Control");
    if (widget && !control.Attach(widget))
        qWarning("DDX_Control: control %d of page \"%s\" is of another kind", id,
                 qPrintable(dx->Page().Caption()));
}

// --- CPropertyPage

CPropertyPage::CPropertyPage(const QString& layoutPath, QWidget* parent) : QWidget(parent)
{
    auto layout = LoadDialogLayout(layoutPath);
    if (layout) {
        m_layout = std::move(*layout);
        TranslateDialogLayout(m_layout, LayoutContext(layoutPath).constData());
    } else {
        m_layoutError = QString::fromStdString(layout.error().message);
        m_layout.caption = layoutPath;
        m_layout.size = QSize(300, 250);
        qWarning("%s", qPrintable(m_layoutError));
    }
    // Remembers the rectangle of the stretching control for Relayout; if several carry the style,
    // the last one in the table counts.
    for (const auto& control : m_layout.controls) {
        if (control.Has(kStyleStretch))
            m_stretchUnits = control.rect;
    }
    // sizeHint needs the units before any control exists, since the sheet's tabs may ask for it
    // early.
    m_units = DialogUnits::ForFont(font());
}

CPropertyPage::~CPropertyPage()
{
    // A sheet destroyed first sets m_sheet to null, so this runs only while the sheet can still
    // drop its tab and its pointers to the page.
    if (m_sheet)
        m_sheet->ForgetPage(this);
}

bool CPropertyPage::UpdateData(bool saveAndValidate)
{
    if (!m_created)
        return false;
    CDataExchange dx(*this, saveAndValidate);
    DoDataExchange(&dx);
    return true;
}

void CPropertyPage::DoDataExchange(CDataExchange* /*dx*/) {}

bool CPropertyPage::OnInitDialog()
{
    // This push works because EnsureCreated sets m_created before it calls here.
    UpdateData(false);
    return true;
}

// Neither Activate nor the sheet's RefreshActivePage looks at the result, so returning false does
// not keep the page from being shown. The base pushes nothing to the controls.
bool CPropertyPage::OnSetActive()
{
    return true;
}

void CPropertyPage::OnKillActive()
{
    UpdateData(true);
}

void CPropertyPage::BindHandlers() {}

QWidget* CPropertyPage::GetDlgItem(int id) const
{
    // kNoControlId marks controls without an id, so it must not match the first of them. For a
    // repeated id the first control in the table is found.
    if (id == kNoControlId)
        return nullptr;
    for (const auto& control : m_controls) {
        if (control.spec->id == id)
            return control.widget;
    }
    return nullptr;
}

void CPropertyPage::EnableDlgItem(int id, bool enable)
{
    if (QWidget* widget = GetDlgItem(id))
        widget->setEnabled(enable);
}

std::string CPropertyPage::GetDlgItemText(int id) const
{
    const QWidget* widget = GetDlgItem(id);
    return widget ? TextOf(widget) : std::string();
}

void CPropertyPage::SetDlgItemText(int id, const std::string& text)
{
    if (QWidget* widget = GetDlgItem(id))
        SetTextOf(widget, text);
}

// Bindings add up: a second one for the same id and code runs as well as the first, and does not
// replace it.
void CPropertyPage::OnCommand(int id, Notify code, std::function<void()> handler)
{
    m_bindings.push_back(Binding{id, code, std::move(handler)});
    if (m_created)
        Connect(m_bindings.back());
}

void CPropertyPage::Connect(const Binding& binding)
{
    QWidget* widget = GetDlgItem(binding.id);
    if (!widget) {
        qWarning("OnCommand: page \"%s\" has no control %d", qPrintable(Caption()), binding.id);
        return;
    }
    // The lambdas hold their own copy, because m_bindings may move its elements when another
    // binding is added.
    const auto handler = binding.handler;
    // A code that does not suit the widget's kind connects nothing and logs nothing. The clicked,
    // textEdited and activated signals do not fire when a push sets the control's state, so
    // exchanging data does not run those handlers.
    switch (binding.code) {
    case Notify::Clicked:
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            connect(button, &QAbstractButton::clicked, this, [handler] { handler(); });
        return;
    case Notify::EditChange:
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            if (combo->lineEdit())
                connect(combo->lineEdit(), &QLineEdit::textEdited, this, [handler] { handler(); });
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            connect(edit, &QLineEdit::textEdited, this, [handler] { handler(); });
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
            connect(edit, &QPlainTextEdit::textChanged, this, [handler] { handler(); });
        }
        return;
    case Notify::SelEndOk:
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            connect(combo, &QComboBox::activated, this, [handler] { handler(); });
        return;
    }
}

// Walks the controls rather than the ids, so a control that is both flagged and added, or added
// twice, is listed once. The list is empty before the page is created.
std::vector<QWidget*> CPropertyPage::JobControls() const
{
    std::vector<QWidget*> result;
    for (const auto& control : m_controls) {
        bool job = control.spec->Has(kStyleJob);
        for (int id : m_extraJobIds)
            job = job || (id != kNoControlId && id == control.spec->id);
        if (job)
            result.push_back(control.widget);
    }
    return result;
}

void CPropertyPage::AddJobControl(int id)
{
    m_extraJobIds.push_back(id);
}

double CPropertyPage::TextFitScale() const
{
    // Fresh units are used because m_units may already carry an earlier width scale.
    const DialogUnits units = DialogUnits::ForFont(font());
    double scale = 1.0;
    for (const auto& spec : m_layout.controls) {
        const bool measured =
            spec.kind == ControlKind::Static || spec.kind == ControlKind::CheckBox ||
            spec.kind == ControlKind::PushButton || spec.kind == ControlKind::GroupBox;
        const int width = units.X(spec.rect.width());
        if (!measured || spec.text.isEmpty() || width <= 0)
            continue;
        // The probe has no parent, so the unique_ptr alone owns it, and it must be given the
        // page's font explicitly.
        std::unique_ptr<QWidget> probe(CreateControl(spec, nullptr));
        probe->setFont(font());
        int needed = probe->sizeHint().width();
        // A group box only needs room for its title and the small indent
        // before it; its frame may be as narrow as the table makes it.
        if (auto* group = qobject_cast<QGroupBox*>(probe.get()))
            needed = group->fontMetrics().horizontalAdvance(spec.text) + units.baseX;
        // A text needing 120 pixels in a 100 pixel control gives 1.2. The widest need wins, and
        // starting from 1.0 means the page is not narrowed.
        scale = std::max(scale, static_cast<double>(needed) / width);
    }
    // A wider page keeps the table's look; past this the table is wrong.
    return std::min(scale, 1.6);
}

void CPropertyPage::SetWidthScale(double scale)
{
    // Kept apart from m_units because those are rebuilt from the font on creation and on font
    // changes, and the scale is then put back.
    m_widthScale = scale;
    m_units.widthScale = scale;
    updateGeometry();
    Relayout();
}

QSize CPropertyPage::sizeHint() const
{
    return m_units.ToPixels(m_layout.size);
}

QSize CPropertyPage::minimumSizeHint() const
{
    return sizeHint();
}

void CPropertyPage::EnsureCreated()
{
    if (m_created)
        return;
    // An unreadable table leaves its error message on the page; the remaining steps still run, so
    // overrides must cope with missing controls.
    if (!m_layoutError.isEmpty()) {
        auto* label = new QLabel(m_layoutError, this);
        label->setWordWrap(true);
        label->setGeometry(rect());
        label->show();
    }
    m_units = DialogUnits::ForFont(font());
    m_units.widthScale = m_widthScale;
    // Each Control points into m_layout.controls, so that vector must not change once the widgets
    // are made.
    m_controls.reserve(m_layout.controls.size());
    for (const auto& spec : m_layout.controls)
        m_controls.push_back(Control{&spec, CreateControl(spec, this)});
    // Group boxes are drawn behind the controls they frame, wherever they
    // stand in the table, and must not take their clicks.
    for (const auto& control : m_controls) {
        if (control.spec->kind == ControlKind::GroupBox)
            control.widget->lower();
    }
    // Set before the steps below, since Relayout, OnCommand and UpdateData all test it.
    m_created = true;
    Relayout();
    // Children added to a parent that is already visible stay hidden until shown; doing it after
    // Relayout shows them in place.
    for (const auto& control : m_controls)
        control.widget->show();
    updateGeometry();
    // Bindings made before now are connected here; those BindHandlers makes
    // are connected by OnCommand at once.
    for (const auto& binding : m_bindings)
        Connect(binding);
    // Must follow the loop above, or the bindings it adds would be connected twice.
    BindHandlers();
    OnInitDialog();
}

void CPropertyPage::Activate()
{
    EnsureCreated();
    DefaultButtonToFront();
    OnSetActive();
}

void CPropertyPage::DefaultButtonToFront()
{
    // A dialog has one default button at a time; give it to this page's.
    for (const auto& control : m_controls) {
        if (control.spec->Has(kStyleDefault)) {
            if (auto* button = qobject_cast<QPushButton*>(control.widget))
                button->setDefault(true);
        }
    }
}

void CPropertyPage::Relayout()
{
    if (!m_created)
        return;
    const QSize base = m_units.ToPixels(m_layout.size);
    // Only growth beyond the table's size is shared out: a 500 by 380 page with a 450 by 400 base
    // gives 50 by 0.
    const QSize extra(std::max(0, width() - base.width()), std::max(0, height() - base.height()));
    for (const auto& control : m_controls) {
        control.widget->setGeometry(
            PlaceControl(*control.spec, *control.widget, m_units, extra, m_stretchUnits));
        if (control.spec->kind == ControlKind::Picture || control.spec->kind == ControlKind::Icon)
            RefreshPicture(*control.spec, *control.widget);
    }
}

void CPropertyPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

void CPropertyPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Keeps the current width scale with the new font's units; the sheet works out a new scale
    // when its own font changes.
    if (event->type() == QEvent::FontChange) {
        m_units = DialogUnits::ForFont(font());
        m_units.widthScale = m_widthScale;
        updateGeometry();
        Relayout();
    }
}

} // namespace app
