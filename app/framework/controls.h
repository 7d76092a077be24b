#pragma once
// Control objects of a page: thin wrappers that a page binds to a control id
// (DDX_Control) and then works through, with the operations the pages use.
// Texts are UTF-8 std::strings, as everywhere in the program; indexes are
// ints with -1 for "none", as the pages expect.

#include <QIcon>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QTreeView;

namespace app {

class ReportModel;

// What every control object has: the widget it is bound to.
class CWndControl {
public:
    CWndControl() = default;
    virtual ~CWndControl() = default;
    CWndControl(const CWndControl&) = delete;
    CWndControl& operator=(const CWndControl&) = delete;

    // Binds to a widget; false when the widget is not of this control's kind.
    bool Attach(QWidget* widget);
    bool IsAttached() const { return !m_widget.isNull(); }
    QWidget* GetWidget() const { return m_widget.data(); }

    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    // The control's rectangle on the screen, in pixels.
    QRect GetWindowRect() const;

protected:
    virtual bool Accepts(QWidget* widget) const = 0;

    QPointer<QWidget> m_widget;
};

// A single-line or multi-line edit.
class CEdit : public CWndControl {
public:
    std::string GetWindowText() const;
    void SetWindowText(const std::string& text);

protected:
    bool Accepts(QWidget* widget) const override;
};

// 16 by 16 (or any size) icons by index, for list and tree views.
class CImageList {
public:
    // Sizes the list; `initial` and `grow` are room hints only.
    bool Create(int cx, int cy, int initial = 1, int grow = 1);
    // Appends an image and returns its index. A null icon (a missing file)
    // still takes its index, so the indexes that pages use stay right.
    int Add(const QIcon& icon);
    int GetImageCount() const { return static_cast<int>(m_icons.size()); }
    QIcon Icon(int index) const;
    QSize ImageSize() const { return m_size; }

private:
    QSize m_size{16, 16};
    std::vector<QIcon> m_icons;
};

// Combo box. A list created with the "sort" style keeps itself sorted,
// ignoring case; adding or removing entries never changes the edit text or
// which entry is selected, as a page expects of a combo box.
class CComboBox : public CWndControl {
public:
    // At the end, or at its sorted place; returns the index.
    int AddString(const std::string& text);
    // At `index` (-1: the end), never sorted; returns the index, -1 when out
    // of range.
    int InsertString(int index, const std::string& text);
    // Returns the number of entries left, -1 when out of range.
    int DeleteString(int index);
    void ResetContent();
    // The first entry after `startAfter` (-1: from the top) equal to `text`,
    // case ignored; -1 when none.
    int FindStringExact(int startAfter, const std::string& text) const;
    int GetCount() const;
    // -1 clears the selection. Returns the index, -1 when none or invalid.
    int SetCurSel(int index);
    int GetCurSel() const;
    std::string GetLBText(int index) const;
    // Bytes of the entry's text, -1 when out of range.
    int GetLBTextLen(int index) const;
    bool SetItemData(int index, std::intptr_t data);
    // 0 for an entry without data, -1 when out of range.
    std::intptr_t GetItemData(int index) const;
    // The edit text of an editable combo box, the selected entry's otherwise.
    std::string GetWindowText() const;
    void SetWindowText(const std::string& text);
    bool IsSorted() const;

    QComboBox* Combo() const;

protected:
    bool Accepts(QWidget* widget) const override;
};

enum class ColumnFormat { Left, Right, Center };

// A list view in report mode: rows of texts with an image in the first
// column. The rows live in a model of ours behind a uniform-height view, so
// 100,000 rows stay quick to insert and to scroll.
class CListCtrl : public CWndControl {
public:
    // A negative width makes the column take the room that the others
    // leave, as the view grows and shrinks; a column inserted after it at
    // the end does not take that over.
    int InsertColumn(int column, const std::string& heading,
                     ColumnFormat format = ColumnFormat::Left, int width = -1);
    bool SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const;
    bool DeleteAllItems();
    int GetItemCount() const;
    // Inserts a row at `row` (clamped to the end); returns its index.
    int InsertItem(int row, const std::string& text, int image = -1);
    bool SetItemText(int row, int column, const std::string& text);
    std::string GetItemText(int row, int column) const;
    // Changes the row's image in place (-1: none); false when there is no
    // such row.
    bool SetItemImage(int row, int image);
    int GetItemImage(int row) const;
    // Shown over every cell of the row; empty: each cell shows its own text.
    bool SetItemToolTip(int row, const std::string& text);
    // Shows the images of `list` (copied: add images before attaching).
    void SetImageList(const CImageList& list);

    QTreeView* View() const;
    ReportModel* Model() const;

protected:
    bool Accepts(QWidget* widget) const override;
};

struct TreeNode;
class TreeModel;

using HTREEITEM = TreeNode*;
inline const HTREEITEM TVI_ROOT = nullptr;
enum class TreeInsert { Last, Sort };
enum class TreeImageList { Normal, State };

// A tree view of texts with images. The nodes live in a model of ours
// behind a uniform-height view, so a tree of 10,000 nodes is quick to fill
// and to clear.
class CTreeCtrl : public CWndControl {
public:
    bool DeleteAllItems();
    // Under `parent` (TVI_ROOT for the top level), last or at its sorted
    // place among its siblings (case ignored, after equal ones).
    HTREEITEM InsertItem(std::string_view text, int image, int selectedImage,
                         HTREEITEM parent = TVI_ROOT, TreeInsert where = TreeInsert::Last);
    // Under `parent` right after its child `after`; first when `after` is
    // nullptr. nullptr when `after` is not a child of `parent`.
    HTREEITEM InsertItemAfter(std::string_view text, int image, int selectedImage,
                              HTREEITEM parent, HTREEITEM after);
    HTREEITEM GetRootItem() const;
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    std::string GetItemText(HTREEITEM item) const;
    // Changes the image the node is drawn with; the image it was inserted
    // with stays its kind.
    bool SetItemImage(HTREEITEM item, int image, int selectedImage);
    bool SetItemToolTip(HTREEITEM item, const std::string& text);
    bool SetItemText(HTREEITEM item, std::string_view text);
    // Opens the node one level; its children stay as they were.
    bool Expand(HTREEITEM item);
    // With false, nodes inserted after it are not shown one by one; true
    // shows the tree as it now is, all nodes closed. Nothing else may
    // happen in the window in between.
    void SetRedraw(bool redraw);
    // The normal list draws the nodes; a state list is kept but no node
    // selects a state image.
    void SetImageList(const CImageList& list, TreeImageList which);
    int GetCount() const;

    QTreeView* View() const;
    TreeModel* Model() const;

protected:
    bool Accepts(QWidget* widget) const override;

private:
    std::vector<QIcon> m_state;
};

} // namespace app
