/*
 * Wraps Qt widgets in control classes that take and return std::string and address entries by
 * index or node. Attach ties a wrapper to a widget of a kind it accepts; later calls cast that
 * pointer again and give a neutral result, such as -1, false or an empty string, when no widget is
 * there. Combo box calls work on the QComboBox itself and restore its selection and edit text
 * after a change of the list. List and tree calls go to the ReportModel or TreeModel behind a
 * QTreeView, and tree insertions can be grouped in a batch with SetRedraw.
 */
#include "app/framework/controls.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTreeView>

#include "app/framework/report_model.h"
#include "app/framework/tree_model.h"

namespace app {

namespace {

// Strings outside the widgets are UTF-8; Q and S are the two directions of the conversion.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}
std::string S(const QString& text)
{
    return text.toStdString();
}

// The property the layout builder sets on a combo box created sorted.
constexpr const char* kSortedProperty = "sorvaneSorted";

// Keeps a combo box's edit text and selected entry across a change of its
// list: Qt selects the first entry added to an empty list and moves the
// selection off a removed entry, and either replaces the edit text.
class SelectionKeeper {
public:
    // Has to be built before the list changes, since it records the text and index to go back to.
    explicit SelectionKeeper(QComboBox* combo)
        : m_combo(combo), m_text(combo->currentText()), m_index(combo->currentIndex())
    {
    }
    void Inserted(int at)
    {
        // With entry 2 selected, an insertion at 1 or 2 pushes it to 3, and one at 3 leaves it
        // alone. No selection (-1) is below every position and stays -1, which undoes Qt's
        // selection of a first entry.
        int want = m_index;
        if (want >= at)
            ++want;
        Restore(want);
    }
    void Removed(int at)
    {
        // With entry 2 selected, removing 0 moves the selection to 1 and removing 3 changes
        // nothing. Removing 2 itself leaves no selection, though an editable box keeps its text.
        int want = m_index;
        if (want == at)
            want = -1;
        else if (want > at)
            --want;
        Restore(want);
    }

private:
    void Restore(int want)
    {
        // The net effect for the user is no change, so the page must not hear of the steps in
        // between.
        const QSignalBlocker block(m_combo);
        if (m_combo->currentIndex() != want)
            m_combo->setCurrentIndex(want);
        // Comes after the index, because setCurrentIndex replaces the edit text with that of the
        // entry.
        if (m_combo->isEditable() && m_combo->currentText() != m_text)
            m_combo->setEditText(m_text);
    }

    QComboBox* m_combo;
    QString m_text;
    int m_index;
};

// A combo box's dropped list is at least as wide as its longest entry, so
// that an entry cut off in the closed box can be read in full there.
void WidenPopup(QComboBox* combo, const QString& text)
{
    const QFontMetrics metrics = combo->view()->fontMetrics();
    // Two average characters allow for the margins, and the scroll bar's width is added because it
    // would otherwise cover the end of the text.
    const int want = metrics.horizontalAdvance(text) + 2 * metrics.averageCharWidth() +
                     combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The minimum only grows. Removing the longest entry or emptying the list does not narrow the
    // popup again.
    if (want > combo->view()->minimumWidth())
        combo->view()->setMinimumWidth(want);
}

// Images of 16 by 16 pixels are drawn for a line of about 16 pixels; with a
// larger font they grow with the line, so that a row keeps its look.
QSize ScaledIconSize(const QWidget* view, QSize size)
{
    const double factor = view->fontMetrics().height() / 16.0;
    if (factor <= 1.25)
        return size;
    return QSize(static_cast<int>(size.width() * factor + 0.5),
                 static_cast<int>(size.height() * factor + 0.5));
}

} // namespace

// --- CWndControl

bool CWndControl::Attach(QWidget* widget)
{
    // A refused widget leaves the wrapper as it was, including a widget attached earlier.
    if (!widget || !Accepts(widget))
        return false;
    m_widget = widget;
    return true;
}

void CWndControl::EnableWindow(bool enable)
{
    if (m_widget)
        m_widget->setEnabled(enable);
}

bool CWndControl::IsWindowEnabled() const
{
    // Qt also reports a widget as disabled when one of its parents is, so this can be false after
    // EnableWindow(true).
    return m_widget && m_widget->isEnabled();
}

QRect CWndControl::GetWindowRect() const
{
    if (!m_widget)
        return {};
    // The rectangle is in screen coordinates; a caller that places something inside a parent has
    // to map it back.
    return QRect(m_widget->mapToGlobal(QPoint(0, 0)), m_widget->size());
}

// --- CEdit

bool CEdit::Accepts(QWidget* widget) const
{
    // One wrapper serves single-line and multi-line fields, which share no text interface in Qt.
    // The text calls therefore try one cast and then the other.
    return qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget);
}

std::string CEdit::GetWindowText() const
{
    if (auto* edit = qobject_cast<QLineEdit*>(m_widget.data()))
        return S(edit->text());
    if (auto* edit = qobject_cast<QPlainTextEdit*>(m_widget.data()))
        return S(edit->toPlainText());
    return {};
}

void CEdit::SetWindowText(const std::string& text)
{
    // Signals are not blocked here, so a handler of the field's text change also runs for text set
    // by the program.
    if (auto* edit = qobject_cast<QLineEdit*>(m_widget.data()))
        edit->setText(Q(text));
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(m_widget.data()))
        edit->setPlainText(Q(text));
}

// --- CImageList

bool CImageList::Create(int cx, int cy, int initial, int /*grow*/)
{
    // A size of zero or less fails before anything is touched; a valid call drops the icons of an
    // earlier list. The initial count only reserves memory and adds no images.
    if (cx <= 0 || cy <= 0)
        return false;
    m_size = QSize(cx, cy);
    m_icons.clear();
    m_icons.reserve(static_cast<std::size_t>(initial > 0 ? initial : 1));
    return true;
}

int CImageList::Add(const QIcon& icon)
{
    m_icons.push_back(icon);
    // The result is the image number callers pass on to rows and nodes: the first icon is 0, the
    // next 1.
    return static_cast<int>(m_icons.size()) - 1;
}

QIcon CImageList::Icon(int index) const
{
    // A number outside the list, -1 included, gives a null icon instead of reading past the
    // vector.
    if (index < 0 || index >= static_cast<int>(m_icons.size()))
        return {};
    return m_icons[static_cast<std::size_t>(index)];
}

// --- CComboBox

QComboBox* CComboBox::Combo() const
{
    return qobject_cast<QComboBox*>(m_widget.data());
}

bool CComboBox::Accepts(QWidget* widget) const
{
    return qobject_cast<QComboBox*>(widget);
}

bool CComboBox::IsSorted() const
{
    auto* combo = Combo();
    return combo && combo->property(kSortedProperty).toBool();
}

int CComboBox::AddString(const std::string& text)
{
    auto* combo = Combo();
    if (!combo)
        return -1;
    const QString item = Q(text);
    int at = combo->count();
    if (IsSorted()) {
        // After the last entry that does not sort after the new one, so that
        // equal entries keep the order they were added in.
        int low = 0;
        // Adding "BETA" to alpha, beta, gamma: the middle entry, beta, compares equal, so low
        // becomes 2; gamma sorts after it, so high becomes 2 and the entry goes in at 2. The
        // search relies on a list already in order.
        int high = combo->count();
        while (low < high) {
            const int mid = (low + high) / 2;
            if (QString::compare(combo->itemText(mid), item, Qt::CaseInsensitive) <= 0)
                low = mid + 1;
            else
                high = mid;
        }
        at = low;
    }
    SelectionKeeper keep(combo);
    {
        const QSignalBlocker block(combo);
        combo->insertItem(at, item);
    }
    // The inner blocker has ended by now; Restore sets one of its own.
    keep.Inserted(at);
    WidenPopup(combo, item);
    return at;
}

int CComboBox::InsertString(int index, const std::string& text)
{
    auto* combo = Combo();
    if (!combo)
        return -1;
    // A negative index appends. The position is taken as given even in a sorted box, so a caller
    // can break the order that AddString's search depends on.
    if (index < 0)
        index = combo->count();
    // An index equal to the count is still valid and appends.
    if (index > combo->count())
        return -1;
    SelectionKeeper keep(combo);
    const QString item = Q(text);
    {
        const QSignalBlocker block(combo);
        combo->insertItem(index, item);
    }
    keep.Inserted(index);
    WidenPopup(combo, item);
    return index;
}

int CComboBox::DeleteString(int index)
{
    auto* combo = Combo();
    if (!combo || index < 0 || index >= combo->count())
        return -1;
    SelectionKeeper keep(combo);
    {
        const QSignalBlocker block(combo);
        combo->removeItem(index);
    }
    keep.Removed(index);
    // Success returns the number of entries left, so 0 means the last one went and only -1 is a
    // failure.
    return combo->count();
}

void CComboBox::ResetContent()
{
    auto* combo = Combo();
    if (!combo)
        return;
    // QComboBox::clear also empties the edit field, so what the user typed is saved and put back.
    // A box that is not editable ends up with no text and no selection.
    const QString text = combo->currentText();
    const QSignalBlocker block(combo);
    combo->clear();
    if (combo->isEditable())
        combo->setEditText(text);
}

int CComboBox::FindStringExact(int startAfter, const std::string& text) const
{
    auto* combo = Combo();
    if (!combo)
        return -1;
    const QString wanted = Q(text);
    const int count = combo->count();
    // The search starts behind startAfter and looks at that entry last: with 4 entries and
    // startAfter 1 the order is 2, 3, 0, 1. A negative or too large value starts at the top.
    const int first = (startAfter < 0 || startAfter >= count) ? 0 : startAfter + 1;
    // Searches to the end, then wraps to the top, as a combo box does.
    for (int k = 0; k < count; ++k) {
        const int i = (first + k) % count;
        if (QString::compare(combo->itemText(i), wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int CComboBox::GetCount() const
{
    auto* combo = Combo();
    return combo ? combo->count() : 0;
}

int CComboBox::SetCurSel(int index)
{
    auto* combo = Combo();
    if (!combo)
        return -1;
    // An index out of range also clears the selection. The result is -1 both for that and for a
    // requested -1, so it cannot tell the two apart.
    if (index < -1 || index >= combo->count()) {
        combo->setCurrentIndex(-1);
        return -1;
    }
    // Unlike the calls that change the list, this one lets Qt's signals through, so handlers of an
    // index change run.
    combo->setCurrentIndex(index);
    return index;
}

int CComboBox::GetCurSel() const
{
    auto* combo = Combo();
    return combo ? combo->currentIndex() : -1;
}

std::string CComboBox::GetLBText(int index) const
{
    auto* combo = Combo();
    if (!combo || index < 0 || index >= combo->count())
        return {};
    return S(combo->itemText(index));
}

int CComboBox::GetLBTextLen(int index) const
{
    auto* combo = Combo();
    if (!combo || index < 0 || index >= combo->count())
        return -1;
    // Counts UTF-8 bytes, matching the size of what GetLBText returns: "é" counts as 2.
    return static_cast<int>(S(combo->itemText(index)).size());
}

bool CComboBox::SetItemData(int index, std::intptr_t data)
{
    auto* combo = Combo();
    if (!combo || index < 0 || index >= combo->count())
        return false;
    // Stored as a 64-bit number, which holds a std::intptr_t of the usual platforms without loss.
    combo->setItemData(index, QVariant::fromValue<qlonglong>(data), Qt::UserRole);
    return true;
}

std::intptr_t CComboBox::GetItemData(int index) const
{
    auto* combo = Combo();
    // The failure value -1 can also be real data, so a caller that stores -1 has to check the
    // index first. An entry that never had data set reads as 0.
    if (!combo || index < 0 || index >= combo->count())
        return -1;
    return static_cast<std::intptr_t>(combo->itemData(index, Qt::UserRole).toLongLong());
}

std::string CComboBox::GetWindowText() const
{
    auto* combo = Combo();
    return combo ? S(combo->currentText()) : std::string();
}

void CComboBox::SetWindowText(const std::string& text)
{
    auto* combo = Combo();
    // Only the typed text changes: no entry is selected, even if one has the same text. A box that
    // is not editable ignores the call.
    if (combo && combo->isEditable())
        combo->setEditText(Q(text));
}

// --- CListCtrl

bool CListCtrl::Accepts(QWidget* widget) const
{
    auto* view = qobject_cast<QTreeView*>(widget);
    // Lists and trees are both QTreeView widgets and differ only in their model, so the model
    // decides. It must be set on the view before Attach.
    return view && qobject_cast<ReportModel*>(view->model());
}

QTreeView* CListCtrl::View() const
{
    return qobject_cast<QTreeView*>(m_widget.data());
}

ReportModel* CListCtrl::Model() const
{
    auto* view = View();
    return view ? qobject_cast<ReportModel*>(view->model()) : nullptr;
}

int CListCtrl::InsertColumn(int column, const std::string& heading, ColumnFormat format, int width)
{
    auto* model = Model();
    if (!model)
        return -1;
    Qt::Alignment alignment = Qt::AlignLeft;
    if (format == ColumnFormat::Right)
        alignment = Qt::AlignRight;
    else if (format == ColumnFormat::Center)
        alignment = Qt::AlignHCenter;
    auto* header = View()->header();
    // A last column that took the remaining room keeps taking it when a
    // new column comes after it: the stretch moves from "last section" to
    // that column's own resize mode.
    const int lastBefore = model->columnCount() - 1;
    const bool lastStretched = lastBefore >= 0 && header->stretchLastSection();
    const int at = model->InsertColumn(column, Q(heading), alignment);
    if (lastStretched && at > lastBefore) {
        header->setStretchLastSection(false);
        header->setSectionResizeMode(lastBefore, QHeaderView::Stretch);
    }
    SetColumnWidth(at, width);
    return at;
}

bool CListCtrl::SetColumnWidth(int column, int width)
{
    auto* view = View();
    auto* model = Model();
    if (!view || !model || column < 0 || column >= model->columnCount())
        return false;
    auto* header = view->header();
    // A negative width is a request to stretch, not an error. The last column uses the header's
    // own setting for it, which InsertColumn looks for when a column is added behind it.
    if (width < 0) {
        // The column takes what the others leave.
        if (column == model->columnCount() - 1)
            header->setStretchLastSection(true);
        else
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        return true;
    }
    // While the last section is stretched the header sets its width, so the stretch has to go
    // before a fixed width can hold.
    if (column == model->columnCount() - 1)
        header->setStretchLastSection(false);
    // The mode comes before the size, since a section in Stretch mode is sized by the header and
    // not by resizeSection.
    header->setSectionResizeMode(column, QHeaderView::Interactive);
    header->resizeSection(column, width);
    return true;
}

int CListCtrl::GetColumnWidth(int column) const
{
    auto* view = View();
    // For a stretching column this is its present width in pixels, not the negative value it was
    // set with.
    return view ? view->header()->sectionSize(column) : 0;
}

bool CListCtrl::DeleteAllItems()
{
    auto* model = Model();
    if (!model)
        return false;
    model->Clear();
    return true;
}

int CListCtrl::GetItemCount() const
{
    auto* model = Model();
    return model ? model->rowCount() : 0;
}

int CListCtrl::InsertItem(int row, const std::string& text, int image)
{
    auto* model = Model();
    return model ? model->InsertRow(row, Q(text), image) : -1;
}

bool CListCtrl::SetItemText(int row, int column, const std::string& text)
{
    auto* model = Model();
    return model && model->SetText(row, column, Q(text));
}

std::string CListCtrl::GetItemText(int row, int column) const
{
    auto* model = Model();
    return model ? S(model->Text(row, column)) : std::string();
}

bool CListCtrl::SetItemImage(int row, int image)
{
    auto* model = Model();
    return model && model->SetImage(row, image);
}

int CListCtrl::GetItemImage(int row) const
{
    auto* model = Model();
    return model ? model->Image(row) : -1;
}

bool CListCtrl::SetItemToolTip(int row, const std::string& text)
{
    auto* model = Model();
    return model && model->SetToolTip(row, Q(text));
}

void CListCtrl::SetImageList(const CImageList& list)
{
    auto* model = Model();
    auto* view = View();
    if (!model || !view)
        return;
    // The model gets icons of its own in the same order, so image numbers stay valid. Icons added
    // to the list later do not reach the view until this is called again.
    std::vector<QIcon> icons;
    for (int i = 0; i < list.GetImageCount(); ++i)
        icons.push_back(list.Icon(i));
    model->SetIcons(std::move(icons));
    view->setIconSize(ScaledIconSize(view, list.ImageSize()));
}

// --- CTreeCtrl

namespace {

// A node keeps the text that the view shows: ASCII (nearly every text) as
// it comes, for which an empty result stands; anything else as Qt reads it
// and writes it back, which keeps valid UTF-8 and puts a replacement
// character for each bad sequence.
std::string ValidTreeText(std::string_view text)
{
    bool ascii = true;
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // for ASCII.
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return {};
    return S(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace

bool CTreeCtrl::Accepts(QWidget* widget) const
{
    auto* view = qobject_cast<QTreeView*>(widget);
    // The counterpart of the list's test: a QTreeView with a ReportModel is refused here.
    return view && qobject_cast<TreeModel*>(view->model());
}

QTreeView* CTreeCtrl::View() const
{
    return qobject_cast<QTreeView*>(m_widget.data());
}

TreeModel* CTreeCtrl::Model() const
{
    auto* view = View();
    return view ? qobject_cast<TreeModel*>(view->model()) : nullptr;
}

bool CTreeCtrl::DeleteAllItems()
{
    auto* model = Model();
    if (!model)
        return false;
    model->Clear();
    return true;
}

HTREEITEM CTreeCtrl::InsertItem(std::string_view text, int image, int /*selectedImage*/,
                                HTREEITEM parent, TreeInsert where)
{
    auto* model = Model();
    if (!model)
        return nullptr;
    // The label may be a view into this string, so it has to live until the model has been called.
    const std::string valid = ValidTreeText(text);
    const std::string_view label = valid.empty() ? text : std::string_view(valid);
    // A null parent stands for the top level, whose nodes hang under the model's Top node.
    const TreeNode* container = parent ? parent : model->Top();
    int at = static_cast<int>(container->children.size());
    // Finds the place as AddString does, behind siblings that compare equal without regard to
    // case. It needs siblings already in order, so mixing sorted and unsorted insertion under one
    // parent gives unpredictable places.
    if (where == TreeInsert::Sort) {
        const QString shown = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
        int low = 0;
        int high = at;
        while (low < high) {
            const int mid = (low + high) / 2;
            const TreeNode* sibling = container->children[static_cast<std::size_t>(mid)];
            if (QString::compare(model->DisplayText(sibling), shown, Qt::CaseInsensitive) <= 0)
                low = mid + 1;
            else
                high = mid;
        }
        at = low;
    }
    return model->Insert(parent, at, label, image);
}

HTREEITEM CTreeCtrl::InsertItemAfter(std::string_view text, int image, int /*selectedImage*/,
                                     HTREEITEM parent, HTREEITEM after)
{
    auto* model = Model();
    if (!model)
        return nullptr;
    const TreeNode* container = parent ? parent : model->Top();
    // The row of a node counts within its own parent; used under another one it would point at an
    // unrelated place, so the call fails instead.
    if (after && after->parent != container)
        return nullptr;
    const std::string valid = ValidTreeText(text);
    // A null predecessor puts the node in front of all its siblings; behind the node of row 2 it
    // goes in at 3.
    return model->Insert(parent, after ? after->row + 1 : 0,
                         valid.empty() ? text : std::string_view(valid), image);
}

HTREEITEM CTreeCtrl::GetRootItem() const
{
    return GetChildItem(TVI_ROOT);
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const
{
    auto* model = Model();
    if (!model)
        return nullptr;
    // To walk one level, start here and follow GetNextSiblingItem until it returns null.
    const TreeNode* container = item ? item : model->Top();
    return container->children.empty() ? nullptr : container->children.front();
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const
{
    if (!Model() || !item || !item->parent)
        return nullptr;
    // Finds the neighbour through the stored row without a search, which holds only as long as
    // each node's row equals its position among the parent's children. In a group of three, row 2
    // leads to 3 and so to null.
    const auto next = static_cast<std::size_t>(item->row) + 1;
    return next < item->parent->children.size() ? item->parent->children[next] : nullptr;
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const
{
    auto* model = Model();
    return model && item ? std::string(model->Text(item)) : std::string();
}

bool CTreeCtrl::SetItemImage(HTREEITEM item, int image, int /*selectedImage*/)
{
    auto* model = Model();
    if (!model || !item)
        return false;
    model->SetImage(item, image);
    return true;
}

bool CTreeCtrl::SetItemText(HTREEITEM item, std::string_view text)
{
    auto* model = Model();
    if (!model || !item)
        return false;
    model->SetText(item, text);
    return true;
}

bool CTreeCtrl::SetItemToolTip(HTREEITEM item, const std::string& text)
{
    auto* model = Model();
    if (!model || !item)
        return false;
    model->SetToolTip(item, Q(text));
    return true;
}

bool CTreeCtrl::Expand(HTREEITEM item)
{
    auto* view = View();
    auto* model = Model();
    if (!view || !model || !item)
        return false;
    // A batch still open ends here: the view can only open what it knows.
    model->EndBatch();
    view->expand(model->IndexOf(item));
    return true;
}

void CTreeCtrl::SetRedraw(bool redraw)
{
    auto* model = Model();
    if (!model)
        return;
    // SetRedraw(false) opens a batch before a large fill and SetRedraw(true) closes it, so the two
    // calls belong together.
    if (redraw)
        model->EndBatch();
    else
        model->BeginBatch();
}

void CTreeCtrl::SetImageList(const CImageList& list, TreeImageList which)
{
    std::vector<QIcon> icons;
    for (int i = 0; i < list.GetImageCount(); ++i)
        icons.push_back(list.Icon(i));
    // State images stay in the wrapper: this path needs no attached widget and leaves the view's
    // icon size alone.
    if (which == TreeImageList::State) {
        m_state = std::move(icons);
        return;
    }
    auto* view = View();
    auto* model = Model();
    if (!view || !model)
        return;
    // Nodes inserted before the list was attached draw their images now.
    model->SetIcons(std::move(icons));
    view->setIconSize(ScaledIconSize(view, list.ImageSize()));
}

int CTreeCtrl::GetCount() const
{
    auto* model = Model();
    return model ? model->Count() : 0;
}

} // namespace app
