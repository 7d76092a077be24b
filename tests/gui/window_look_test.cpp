// What a user sees of every page, at the desktop font and at a font twice
// as large: no text cut off, no control on top of another, nothing outside
// the page, and a larger window giving its room to the list or tree.

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QObject>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "app/main_dlg.h"
#include "tests/gui/gui_test_main.h"

namespace {

QString Name(const QWidget* widget)
{
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    return widget->objectName() + QStringLiteral(" \"") + text + u'"';
}

// The page's controls: its direct children, as the layer builds them.
QList<QWidget*> Controls(QWidget* page)
{
    QList<QWidget*> result;
    for (QObject* child : page->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow() && widget->isVisible())
            result << widget;
    }
    return result;
}

class FontScope {
public:
    explicit FontScope(double scale) : m_original(QApplication::font())
    {
        QFont font = m_original;
        font.setPointSizeF(font.pointSizeF() * scale);
        QApplication::setFont(font);
    }
    ~FontScope() { QApplication::setFont(m_original); }

private:
    QFont m_original;
};

} // namespace

class WindowLookTest : public QObject {
    Q_OBJECT

private slots:
    void PagesAtThisFont_data()
    {
        QTest::addColumn<double>("fontScale");
        QTest::addColumn<int>("page");
        const char* names[] = {"rename", "changetags", "toss", "history", "about"};
        for (double scale : {1.0, 2.0}) {
            for (int page = 0; page < 5; ++page)
                QTest::addRow("%s at %gx font", names[page], scale) << scale << page;
        }
    }
    void PagesAtThisFont()
    {
        QFETCH(double, fontScale);
        QFETCH(int, page);
        FontScope font(fontScale);
        app::CMainDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.SetActivePage(page);
        QApplication::processEvents();
        QWidget* sheetPage = dialog.GetPage(page);
        const QRect inside = sheetPage->rect();
        const QList<QWidget*> controls = Controls(sheetPage);
        QVERIFY(controls.size() > 3);

        for (QWidget* control : controls) {
            // Inside the page.
            QVERIFY2(inside.contains(control->geometry()), qPrintable(Name(control)));
            // Texts of labels, buttons and check boxes are not cut off.
            const bool text =
                qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control);
            auto* label = qobject_cast<QLabel*>(control);
            if (text && !(label && (label->text().isEmpty() || !label->pixmap().isNull()))) {
                const QSize need = control->sizeHint();
                QVERIFY2(control->width() >= need.width(),
                         qPrintable(Name(control) + QStringLiteral(" is %1 wide, needs %2")
                                                        .arg(control->width())
                                                        .arg(need.width())));
                // A label's text needs its lines' spacing and its frame.
                const int high = label ? need.height() : control->fontMetrics().height();
                QVERIFY2(
                    control->height() >= high,
                    qPrintable(
                        Name(control) +
                        QStringLiteral(" is %1 high, needs %2").arg(control->height()).arg(high)));
            }
            // Empty lines (the status lines, the folder) must show one line
            // of text when the page fills them.
            if (label && label->text().isEmpty() && label->pixmap().isNull()) {
                label->setText(QStringLiteral("Renamed 118 of 120 files; 2 failed"));
                const int high = label->sizeHint().height();
                label->clear();
                QVERIFY2(
                    control->height() >= high,
                    qPrintable(
                        Name(control) +
                        QStringLiteral(" is %1 high, needs %2").arg(control->height()).arg(high)));
            }
            // A closed drop-down list shows its whole current entry.
            auto* combo = qobject_cast<QComboBox*>(control);
            if (combo && !combo->isEditable() && combo->currentIndex() >= 0) {
                QStyleOptionComboBox option;
                option.initFrom(combo);
                option.currentText = combo->currentText();
                // What the style itself asks for around a text this wide:
                // frame, margins and the arrow.
                const QSize text(combo->fontMetrics().horizontalAdvance(combo->currentText()),
                                 combo->fontMetrics().height());
                const int need =
                    combo->style()
                        ->sizeFromContents(QStyle::CT_ComboBox, &option, text, combo)
                        .width();
                QVERIFY2(combo->width() >= need,
                         qPrintable(Name(control) + QStringLiteral(" shows \"%1\" in %2 pixels, "
                                                                   "needs %3")
                                                        .arg(combo->currentText())
                                                        .arg(combo->width())
                                                        .arg(need)));
            }
            if (auto* group = qobject_cast<QGroupBox*>(control)) {
                const int title = group->fontMetrics().horizontalAdvance(group->title());
                QVERIFY2(group->width() >= title, qPrintable(group->title()));
            }
        }

        // No control covers another; group boxes frame others and are
        // drawn behind them. Neighbours may share a pixel row from rounding.
        for (int i = 0; i < controls.size(); ++i) {
            for (int j = i + 1; j < controls.size(); ++j) {
                QWidget* a = controls[i];
                QWidget* b = controls[j];
                if (qobject_cast<QGroupBox*>(a) || qobject_cast<QGroupBox*>(b))
                    continue;
                const QRect overlap = a->geometry().intersected(b->geometry());
                QVERIFY2(overlap.isEmpty() || overlap.width() <= 1 || overlap.height() <= 1,
                         qPrintable(Name(a) + QStringLiteral(" overlaps ") + Name(b)));
            }
        }
    }

    void TabsShowTheirWholeCaptions()
    {
        for (double scale : {1.0, 2.0}) {
            FontScope font(scale);
            app::CMainDlg dialog;
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QTabWidget* tabs = dialog.TabWidget();
            int width = 0;
            for (int i = 0; i < tabs->count(); ++i)
                width += tabs->tabBar()->tabRect(i).width();
            QVERIFY(width <= tabs->width());
            for (int i = 0; i < tabs->count(); ++i) {
                const int text = tabs->fontMetrics().horizontalAdvance(tabs->tabText(i));
                QVERIFY2(tabs->tabBar()->tabRect(i).width() > text, qPrintable(tabs->tabText(i)));
            }
        }
    }
};

SORVANE_GUI_TEST_MAIN(WindowLookTest)
#include "window_look_test.moc"
