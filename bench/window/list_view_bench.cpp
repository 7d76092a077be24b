// The report list of the pages with many rows: filling it the way a
// preview does (a row, its texts, then the job's KeepGoing between files),
// against two baselines in the same run:
//   - data only: the same texts built and stored in a vector, no view;
//   - a stock list: QStandardItemModel behind a QTreeView with Qt's
//     defaults (rows measured one by one), pumped as often as ours.
// Then one repaint of the filled view scrolled to its end, and what pumping
// the event loop after every row would cost instead of the job's throttle.
//
//   list_view_bench [ROWS [ROUNDS]]     default 100000 rows, 3 rounds

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/framework/controls.h"
#include "app/framework/job.h"
#include "app/framework/property_page.h"
#include "app/framework/property_sheet.h"

namespace {

// The layout of the one-page dialog, which main writes to a file because ListPage takes a path.
// The control number 1000 has to stay the same as the one in DoDataExchange, or m_list is bound to
// nothing in this table.
const char* const kTable = R"(DIALOG 1 300 250 "List"
CONTROL 1000 listview 5 5 290 240 "" report singlesel nosortheader stretch
)";

// The artist number repeats every 97 rows while the title number is the row itself, so every name
// is different: row 100 gives "Artist 3 - Title 100.mp3".
std::string FileName(int row)
{
    return "Artist " + std::to_string(row % 97) + " - Title " + std::to_string(row) + ".mp3";
}
std::string NewName(int row)
{
    return "Artist " + std::to_string(row % 97) + " - Song " + std::to_string(row) + ".mp3";
}
// 500 rows in a row share one folder: rows 0 to 499 get "folder 0", row 1234 gets "folder 2".
std::string Folder(int row)
{
    return "/music/collection/folder " + std::to_string(row / 500) + "/";
}

class ListPage : public app::CPropertyPage {
public:
    explicit ListPage(const QString& path) : app::CPropertyPage(path) {}
    app::CListCtrl m_list;

protected:
    void DoDataExchange(app::CDataExchange* dx) override { app::DDX_Control(dx, 1000, m_list); }
};

// Read in nanoseconds, so that a repaint shorter than a millisecond does not come out as zero.
double Seconds(const QElapsedTimer& clock)
{
    return clock.nsecsElapsed() / 1e9;
}

// Both times are in seconds; main turns the paint time into milliseconds when it prints.
struct Round {
    double fill = 0;
    double paint = 0;
};

enum class Pump { Throttled, EveryRow };

// Empties the list, fills it with the given rows under a job, then times one repaint at the end of
// the list. Returns the two times separately. If the job asks to stop, the list is left with fewer
// rows than asked for.
Round FillOurs(ListPage& page, int rows, Pump pump = Pump::Throttled)
{
    app::CListCtrl& list = page.m_list;
    list.DeleteAllItems();
    // What the removal of the old rows left in the event queue is handled before the clock starts,
    // so it does not count as filling.
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    {
        // The block ends the job before the last pump below, so both the job's start and its end
        // are part of the fill time.
        app::JobRun job(page);
        const auto keepGoing = job.KeepGoing();
        for (int row = 0; row < rows; ++row) {
            // The texts go to the index InsertItem returns, not to the row number asked for.
            const int at = list.InsertItem(row, FileName(row), 0);
            list.SetItemText(at, 1, NewName(row));
            list.SetItemText(at, 2, Folder(row));
            if (pump == Pump::EveryRow)
                QApplication::processEvents();
            if (!keepGoing())
                break;
        }
    }
    // Still on the clock: layout and painting that the view put off during the loop belong to the
    // cost of filling.
    QApplication::processEvents();
    Round round;
    round.fill = Seconds(clock);
    list.View()->scrollToBottom();
    clock.restart();
    // repaint() draws before it returns, where update() would only queue the drawing and the clock
    // would measure next to nothing. The scrolling is done before the restart and is not counted.
    list.View()->viewport()->repaint();
    round.paint = Seconds(clock);
    return round;
}

// The same steps as FillOurs for the stock view: clear and pump untimed, fill, one last pump on
// the clock, then one repaint at the end. The two must stay alike for their ratio to mean
// anything.
Round FillStock(QTreeView& view, QStandardItemModel& model, int rows)
{
    model.removeRows(0, model.rowCount());
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sincePump;
    sincePump.start();
    for (int row = 0; row < rows; ++row) {
        // appendRow hands the items over to the model, which deletes them when removeRows clears
        // it for the next round.
        QList<QStandardItem*> items = {new QStandardItem(QString::fromStdString(FileName(row))),
                                       new QStandardItem(QString::fromStdString(NewName(row))),
                                       new QStandardItem(QString::fromStdString(Folder(row)))};
        model.appendRow(items);
        // Stands in for the job's throttle: the time is checked after every row, but events are
        // handled only once 15 ms have passed since the last pump.
        if (sincePump.elapsed() >= 15) {
            QApplication::processEvents();
            sincePump.restart();
        }
    }
    QApplication::processEvents();
    Round round;
    round.fill = Seconds(clock);
    view.scrollToBottom();
    clock.restart();
    view.viewport()->repaint();
    round.paint = Seconds(clock);
    return round;
}

// The vector grows without a reserve, so its reallocations are in the time. The clock is read
// before the vector is destroyed, and the size check after it keeps the data in use.
double FillData(int rows)
{
    std::vector<std::array<QString, 3>> data;
    QElapsedTimer clock;
    clock.start();
    for (int row = 0; row < rows; ++row)
        data.push_back({QString::fromStdString(FileName(row)), QString::fromStdString(NewName(row)),
                        QString::fromStdString(Folder(row))});
    const double seconds = Seconds(clock);
    if (data.size() != static_cast<std::size_t>(rows))
        std::abort();
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Set before QApplication is made, so that settings read at start-up already come from the
    // temporary folder. A platform the caller has chosen is kept.
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // atoi gives 0 for a text that is no number, and max turns that or a negative count into 1, so
    // the divisions by rows below cannot divide by zero.
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    const QString layout = home.filePath(QStringLiteral("list.layout"));
    QFile file(layout);
    if (!file.open(QIODevice::WriteOnly) || file.write(kTable) < 0)
        return 1;
    // Closing flushes the buffered table to disk before ListPage is given the path.
    file.close();

    // Declared before the sheet, so the page is destroyed after the sheet that holds a pointer to
    // it.
    ListPage page(layout);
    app::CPropertySheet sheet(QStringLiteral("List"));
    sheet.AddPage(&page);
    sheet.show();
    QApplication::processEvents();
    page.m_list.InsertColumn(0, "File", app::ColumnFormat::Left, 200);
    page.m_list.InsertColumn(1, "New name", app::ColumnFormat::Left, 200);
    page.m_list.InsertColumn(2, "Path", app::ColumnFormat::Left, -10);

    QStandardItemModel model;
    model.setHorizontalHeaderLabels({"File", "New name", "Path"});
    QTreeView stock;
    stock.setModel(&model);
    stock.setRootIsDecorated(false);
    // The same size as our view, so that both repaints cover a like area.
    stock.resize(page.m_list.View()->size());
    stock.show();
    QApplication::processEvents();

    // Starting values far above any real time, so the first round replaces them.
    double bestData = 1e9, bestOurs = 1e9, bestStock = 1e9, paintOurs = 1e9, paintStock = 1e9;
    for (int round = 0; round < rounds; ++round) {
        bestData = std::min(bestData, FillData(rows));
        const Round ours = FillOurs(page, rows);
        bestOurs = std::min(bestOurs, ours.fill);
        paintOurs = std::min(paintOurs, ours.paint);
        const Round other = FillStock(stock, model, rows);
        bestStock = std::min(bestStock, other.fill);
        paintStock = std::min(paintStock, other.paint);
    }
    // What the job's throttle saves: the same fill with the event loop
    // pumped after every row, on a hundredth of the rows (each pump lays out
    // the view and repaints the window).
    const int fewer = std::max(1, rows / 100);
    const double everyRow = FillOurs(page, fewer, Pump::EveryRow).fill;
    const double throttled = FillOurs(page, fewer).fill;
    // The two short fills left only a hundredth of the rows in the list; it is filled again so
    // that the count check below compares a full list.
    FillOurs(page, rows);
    if (page.m_list.GetItemCount() != rows || model.rowCount() != rows) {
        std::fprintf(stderr, "list_view_bench: rows went missing\n");
        return 1;
    }
    // Microseconds per row for each second of filling: with 100000 rows the factor is 10, so a
    // fill of 0.5 s prints as 5 us per row.
    const double perRow = 1e6 / rows;
    std::printf("rows %d, best of %d rounds\n", rows, rounds);
    std::printf("%-22s %10s %12s %12s\n", "", "fill s", "us per row", "repaint ms");
    std::printf("%-22s %10.3f %12.3f %12s\n", "data only", bestData, bestData * perRow, "-");
    std::printf("%-22s %10.3f %12.3f %12.2f\n", "CListCtrl (ours)", bestOurs, bestOurs * perRow,
                paintOurs * 1e3);
    std::printf("%-22s %10.3f %12.3f %12.2f\n", "QStandardItemModel", bestStock, bestStock * perRow,
                paintStock * 1e3);
    std::printf("ours / data only      %.2f\n", bestOurs / bestData);
    std::printf("ours / stock list     %.2f\n", bestOurs / bestStock);
    std::printf("%d rows pumped at every row %.3f s, throttled %.3f s: %.1f times\n", fewer,
                everyRow, throttled, everyRow / throttled);
    return 0;
}
