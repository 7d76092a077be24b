// The report list view's per-row operations and its column widths: a row's
// image and tooltip change in place, without the list being rebuilt, and a
// column other than the last can take the room the others leave.

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QWidget>

#include <memory>
#include <string>

#include "app/framework/control_factory.h"
#include "app/framework/controls.h"
#include "app/framework/dialog_layout.h"
#include "app/framework/report_model.h"
#include "tests/gui/gui_test_main.h"

namespace {

// A shown window holding one list view as the dialog layer builds it.
struct ListFixture {
    ListFixture()
    {
        auto layout = app::ParseDialogLayout(QStringLiteral(
            "DIALOG 1 200 100 \"List\"\n"
            "CONTROL 10 listview 5 5 190 90 \"\" report singlesel nosortheader stretch\n"));
        if (!layout.ok())
            return;
        QWidget* view = app::CreateControl(layout.value().controls.front(), &window);
        view->setGeometry(5, 5, 300, 150);
        window.resize(320, 170);
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
        attached = list.Attach(view);
    }

    QWidget window;
    app::CListCtrl list;
    bool attached = false;
    bool exposed = false;
};

} // namespace

class ReportListTest : public QObject {
    Q_OBJECT

private slots:
    void ReportListRowImageAndToolTipChangeInPlace()
    {
        ListFixture f;
        QVERIFY(f.attached && f.exposed);
        app::CListCtrl& list = f.list;
        list.InsertColumn(0, "File", app::ColumnFormat::Left, 100);
        list.InsertColumn(1, "Result", app::ColumnFormat::Left, -1);
        app::CImageList images;
        images.Create(16, 16);
        images.Add(QIcon(QPixmap(16, 16)));
        QPixmap red(16, 16);
        red.fill(Qt::red);
        images.Add(QIcon(red));
        list.SetImageList(images);
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            list.InsertItem(list.GetItemCount(), name, 0);
        list.SetItemText(1, 1, "renamed");

        QSignalSpy changed(list.Model(), &QAbstractItemModel::dataChanged);
        QVERIFY(list.SetItemImage(1, 1));
        QCOMPARE(list.GetItemImage(1), 1);
        QCOMPARE(list.GetItemImage(0), 0);
        QCOMPARE(changed.count(), 1); // one cell told, the view repaints it
        const QModelIndex at = list.Model()->index(1, 0);
        QCOMPARE(changed[0][0].toModelIndex(), at);
        QCOMPARE(at.data(Qt::DecorationRole).value<QIcon>().cacheKey(), images.Icon(1).cacheKey());
        QVERIFY(list.SetItemImage(2, -1)); // no image
        QVERIFY(list.Model()->index(2, 0).data(Qt::DecorationRole).isNull());
        QVERIFY(!list.SetItemImage(3, 0));
        QVERIFY(!list.SetItemImage(-1, 0));
        QCOMPARE(list.GetItemImage(3), -1);
        // Texts and the other rows are as they were.
        QCOMPARE(list.GetItemCount(), 3);
        QCOMPARE(list.GetItemText(1, 0), std::string("b.mp3"));

        // A row's tooltip covers all its cells; without one a cell shows its text.
        QCOMPARE(list.Model()->index(1, 1).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("renamed"));
        QVERIFY(list.SetItemToolTip(1, "failed: the name exists"));
        for (int column = 0; column < 2; ++column)
            QCOMPARE(list.Model()->index(1, column).data(Qt::ToolTipRole).toString(),
                     QStringLiteral("failed: the name exists"));
        QCOMPARE(list.Model()->index(1, 1).data().toString(), QStringLiteral("renamed"));
        QVERIFY(list.SetItemToolTip(1, ""));
        QCOMPARE(list.Model()->index(1, 0).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("b.mp3"));
        QVERIFY(!list.SetItemToolTip(5, "x"));
    }

    void ReportListMiddleColumnTakesTheRoomLeft()
    {
        ListFixture f;
        QVERIFY(f.attached && f.exposed);
        app::CListCtrl& list = f.list;
        QTreeView* view = list.View();
        list.InsertColumn(0, "File", app::ColumnFormat::Left, 60);
        list.InsertColumn(1, "Path", app::ColumnFormat::Left, -10);
        // A column after the stretching one: the stretch stays with "Path".
        list.InsertColumn(2, "Result", app::ColumnFormat::Left, 40);
        QApplication::processEvents();
        auto total = [&] {
            int sum = 0;
            for (int c = 0; c < 3; ++c)
                sum += view->header()->sectionSize(c);
            return sum;
        };
        QCOMPARE(list.GetColumnWidth(2), 40);
        QCOMPARE(list.GetColumnWidth(0), 60);
        QCOMPARE(total(), view->viewport()->width());
        const int before = list.GetColumnWidth(1);
        view->resize(view->width() + 100, view->height());
        QApplication::processEvents();
        QCOMPARE(list.GetColumnWidth(1), before + 100);
        QCOMPARE(total(), view->viewport()->width());
        // A width of its own makes it an ordinary column again.
        QVERIFY(list.SetColumnWidth(1, 50));
        QCOMPARE(list.GetColumnWidth(1), 50);
        QCOMPARE(view->header()->sectionResizeMode(1), QHeaderView::Interactive);
    }

};

SORVANE_GUI_TEST_MAIN(ReportListTest)
#include "report_list_test.moc"
