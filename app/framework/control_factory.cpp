#include "app/framework/control_factory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeView>

#include <algorithm>

#include "app/framework/cell_tips.h"
#include "app/framework/elided_label.h"
#include "app/framework/report_model.h"
#include "app/framework/tree_model.h"

namespace app {

namespace {

QLabel* CreateStatic(const ControlSpec& spec, QWidget* parent)
{
    // Status lines and folder lines can be longer than their field: what
    // does not fit is cut with "…" and the whole text is in the tooltip.
    QLabel* label = nullptr;
    if (spec.Has(kStyleSunken) || spec.Has(kStyleElide) || spec.Has(kStyleElideMiddle)) {
        auto* elided = new CElidedLabel(parent);
        elided->SetElideMode(spec.Has(kStyleElideMiddle) ? Qt::ElideMiddle : Qt::ElideRight);
        label = elided;
    } else {
        label = new QLabel(parent);
    }
    // Folder names and tag values go into statics: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(spec.text);
    Qt::Alignment alignment = spec.Has(kStyleCenter)  ? Qt::AlignHCenter
                              : spec.Has(kStyleRight) ? Qt::AlignRight
                                                      : Qt::AlignLeft;
    alignment |= spec.Has(kStyleVCenter) ? Qt::AlignVCenter : Qt::AlignTop;
    label->setAlignment(alignment);
    if (spec.Has(kStyleSunken)) {
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        label->setLineWidth(1);
        label->setMargin(1);
    }
    return label;
}

QWidget* CreateEdit(const ControlSpec& spec, QWidget* parent)
{
    if (spec.Has(kStyleMultiLine)) {
        auto* edit = new QPlainTextEdit(parent);
        edit->setTabChangesFocus(true);
        edit->setLineWrapMode(spec.Has(kStyleAutoHScroll) ? QPlainTextEdit::NoWrap
                                                          : QPlainTextEdit::WidgetWidth);
        edit->setReadOnly(spec.Has(kStyleReadOnly));
        return edit;
    }
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(spec.Has(kStyleReadOnly));
    if (spec.Has(kStyleNumber)) {
        static const QRegularExpression digits(QStringLiteral("[0-9]*"));
        edit->setValidator(new QRegularExpressionValidator(digits, edit));
    }
    return edit;
}

QComboBox* CreateCombo(const ControlSpec& spec, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    if (spec.Has(kStyleDropDown)) {
        combo->setEditable(true);
        // A combo box of a page never adds what is typed to its list on
        // Enter (the page decides what it remembers) and never completes the
        // text from its list: a completed text would silently stand in for
        // what the user typed.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
    }
    combo->setProperty("sorvaneSorted", spec.Has(kStyleSort));
    QStringList items = spec.items;
    if (spec.Has(kStyleSort))
        std::stable_sort(items.begin(), items.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
    {
        const QSignalBlocker block(combo);
        combo->addItems(items);
        // A new combo box has no selection, whatever its list holds.
        combo->setCurrentIndex(-1);
    }
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(1);
    return combo;
}

QTreeView* CreateListView(const ControlSpec& spec, QWidget* parent)
{
    auto* view = new QTreeView(parent);
    auto* model = new ReportModel(view);
    view->setModel(model);
    view->setItemDelegate(new CCellTipDelegate(view));
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSortingEnabled(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(spec.Has(kStyleSingleSel) ? QAbstractItemView::SingleSelection
                                                     : QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTextElideMode(Qt::ElideRight);
    view->setIconSize(QSize(16, 16));
    auto* header = view->header();
    header->setSectionsClickable(!spec.Has(kStyleNoSortHeader));
    header->setSortIndicatorShown(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    // Widths are set by the page; never measured from the rows.
    header->setSectionResizeMode(QHeaderView::Interactive);
    return view;
}

QTreeView* CreateTreeView(const ControlSpec& spec, QWidget* parent)
{
    auto* tree = new QTreeView(parent);
    tree->setModel(new TreeModel(tree));
    tree->setItemDelegate(new CCellTipDelegate(tree));
    tree->setHeaderHidden(true);
    tree->setUniformRowHeights(true);
    tree->setRootIsDecorated(spec.Has(kStyleLinesAtRoot) || spec.Has(kStyleHasButtons));
    tree->setItemsExpandable(true);
    tree->setSortingEnabled(false);
    tree->setDragEnabled(!spec.Has(kStyleNoDrag));
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setIconSize(QSize(16, 16));
    return tree;
}

} // namespace

QWidget* CreateControl(const ControlSpec& spec, QWidget* parent)
{
    QWidget* widget = nullptr;
    switch (spec.kind) {
    case ControlKind::Static:
        widget = CreateStatic(spec, parent);
        break;
    case ControlKind::GroupBox:
        widget = new QGroupBox(spec.text, parent);
        break;
    case ControlKind::PushButton: {
        auto* button = new QPushButton(spec.text, parent);
        // Only the default button answers Enter; the others must not take
        // that role when they get the focus.
        button->setAutoDefault(spec.Has(kStyleDefault));
        // A flat push button in Qt loses its frame entirely and reads as a
        // label, so "flat" keeps the ordinary look here.
        widget = button;
        break;
    }
    case ControlKind::CheckBox:
        widget = new QCheckBox(spec.text, parent);
        break;
    case ControlKind::Edit:
        widget = CreateEdit(spec, parent);
        break;
    case ControlKind::ComboBox:
        widget = CreateCombo(spec, parent);
        break;
    case ControlKind::ListView:
        widget = CreateListView(spec, parent);
        break;
    case ControlKind::TreeView:
        widget = CreateTreeView(spec, parent);
        break;
    case ControlKind::Picture:
    case ControlKind::Icon: {
        auto* label = new QLabel(parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget = label;
        break;
    }
    }
    if (spec.id != kNoControlId)
        widget->setObjectName(QStringLiteral("control%1").arg(spec.id));
    if (spec.Has(kStyleDisabled))
        widget->setEnabled(false);
    return widget;
}

QRect PlaceControl(const ControlSpec& spec, const QWidget& widget, const DialogUnits& units,
                   QSize extra, const QRect& stretch)
{
    QRect rect = units.ToPixels(spec.rect);
    if (spec.kind == ControlKind::ComboBox) {
        // The table gives a combo box's height with its list dropped; closed
        // it is as tall as the style makes it.
        rect.setHeight(widget.sizeHint().height());
    }
    const bool grows = spec.Has(kStyleStretch);
    if (grows) {
        rect.setWidth(rect.width() + extra.width());
        rect.setHeight(rect.height() + extra.height());
    } else {
        if (spec.Has(kStyleGrowX))
            rect.setWidth(rect.width() + extra.width());
        // Below the growing control: keep the distance to the bottom edge.
        if (!stretch.isEmpty() && spec.rect.top() >= stretch.y() + stretch.height())
            rect.translate(0, extra.height());
    }
    return rect;
}

void RefreshPicture(const ControlSpec& spec, QWidget& widget)
{
    auto* label = qobject_cast<QLabel*>(&widget);
    if (!label || spec.text.isEmpty())
        return;
    const QIcon icon = QFile::exists(spec.text) ? QIcon(spec.text) : QIcon();
    const QSize size = label->size();
    if (icon.isNull() || size.isEmpty()) {
        label->clear();
        return;
    }
    // Rendered for the rectangle and the screen's pixel ratio, so that a
    // drawing stays crisp at any font size.
    label->setPixmap(icon.pixmap(size, label->devicePixelRatioF()));
}

} // namespace app
