// The controls tables: the parser's rules and errors, the tables the
// program ships, and dialog units.

#include <QFont>
#include <QObject>
#include <QTest>

#include <string>

#include "app/framework/dialog_layout.h"
#include "app/framework/dialog_units.h"
#include "app/resources.h"
#include "tests/gui/gui_test_main.h"

using app::ControlKind;

// Feeds table text to the parser and checks the layout or the error that comes back, then loads
// the shipped tables and holds them to fixed expectations, and last checks how dialog units turn
// into pixels. The malformed and shipped tables run as Qt data-driven tests: a _data slot fills
// the rows, and the slot of the same name runs once for each. The slots share no members, so one
// can run alone or in another order. A result is asked ok() before its layout or its error is
// read.
class DialogLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // One table mixes a full-line comment, a trailing comment, escapes, a dash in place of an id
    // and an ITEMS line, so the reading of a line is tested with its special cases side by side.
    void ReadsEveryColumnOfATable()
    {
        const auto layout = app::ParseDialogLayout(QStringLiteral(
            "# comment line\n"
            "DIALOG 107 300 250 \"Rename Files\"\n"
            "CONTROL 1000 listview 5 5 290 160 \"\" report singlesel stretch  # trailing\n"
            "CONTROL - static 160 195 60 25 \"%1 - Artist\\n%2 - \\\"Album\\\"\\\\\"\n"
            "CONTROL 1088 combobox 85 180 65 55 \"\" droplist disabled\n"
            "ITEMS 1088 \"Artist\" \"Album\"\n"));
        // The message argument may be evaluated even when the check holds, so error() is reached
        // only behind its own test of ok().
        QVERIFY2(layout.ok(), layout.ok() ? "" : layout.error().message.c_str());
        QCOMPARE(layout->id, 107);
        QCOMPARE(layout->caption, QStringLiteral("Rename Files"));
        QCOMPARE(layout->size, QSize(300, 250));
        // ITEMS adds to a combo box instead of making a control, so the four lines after DIALOG
        // give three controls. The cast matches the type of size(), since QCOMPARE wants both
        // sides alike.
        QCOMPARE(layout->controls.size(), std::size_t(3));

        const auto& list = layout->controls[0];
        QCOMPARE(list.id, 1000);
        QCOMPARE(list.kind, ControlKind::ListView);
        QCOMPARE(list.rect, QRect(5, 5, 290, 160));
        QVERIFY(list.Has(app::kStyleReport) && list.Has(app::kStyleSingleSel) &&
                list.Has(app::kStyleStretch));
        QVERIFY(!list.Has(app::kStyleDisabled));

        const auto& legend = layout->controls[1];
        QCOMPARE(legend.id, app::kNoControlId);
        // After C++ has undone its own escapes the table still holds backslash-n, backslash-quote
        // and a double backslash. The parser turns these into a line break, a quote and one
        // backslash, and leaves %1 and %2 alone.
        QCOMPARE(legend.text, QStringLiteral("%1 - Artist\n%2 - \"Album\"\\"));

        const auto* combo = layout->Find(1088);
        QVERIFY(combo);
        QVERIFY(combo->Has(app::kStyleDisabled) && combo->Has(app::kStyleDropList));
        QCOMPARE(combo->items, QStringList({"Artist", "Album"}));
        // Find gives null for the id the legend carries, because the dash means no id, and null
        // for an id absent from the table.
        QVERIFY(!layout->Find(app::kNoControlId));
        QVERIFY(!layout->Find(4242));
    }

    // Each row pairs a broken table with a fragment of the message it must cause. The fragment is
    // matched with contains, so the wording around it may change without touching the rows.
    void RejectsMalformedTables_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("why");
        // A valid first line, so that the rows built on it fail on what follows and not on the
        // header.
        const QString head = QStringLiteral("DIALOG 1 100 100 \"T\"\n");
        QTest::newRow("no dialog line")
            << QStringLiteral("CONTROL 1 static 0 0 1 1 \"\"\n") << "must begin with DIALOG";
        QTest::newRow("empty") << QString() << "no DIALOG";
        QTest::newRow("two dialog lines") << head + head << "second DIALOG";
        QTest::newRow("zero width") << QStringLiteral("DIALOG 1 0 100 \"T\"\n") << "not valid";
        QTest::newRow("caption unquoted")
            << QStringLiteral("DIALOG 1 10 10 T\n") << "quoted caption";
        QTest::newRow("unknown kind") << head + "CONTROL 1 slider 0 0 1 1 \"\"\n"
                                      << "kind \"slider\"";
        QTest::newRow("unknown style") << head + "CONTROL 1 static 0 0 1 1 \"\" shiny\n"
                                       << "style \"shiny\"";
        // The second control is of another kind, which shows that an id must be unique in the
        // whole table and not just within a kind.
        QTest::newRow("duplicate id") << head + "CONTROL 1 static 0 0 1 1 \"\"\n"
                                                "CONTROL 1 edit 0 0 1 1 \"\"\n"
                                      << "used twice";
        QTest::newRow("negative size") << head + "CONTROL 1 static 0 0 -1 1 \"\"\n"
                                       << "size";
        QTest::newRow("number as text") << head + "CONTROL 1 static 0 x 1 1 \"\"\n"
                                        << "size";
        QTest::newRow("text missing") << head + "CONTROL 1 static 0 0 1 1\n"
                                      << "quoted text";
        QTest::newRow("quote left open") << head + "CONTROL 1 static 0 0 1 1 \"abc\n"
                                         << "not closed";
        QTest::newRow("unknown escape") << head + "CONTROL 1 static 0 0 1 1 \"a\\tb\"\n"
                                        << "escape";
        QTest::newRow("items of no combo") << head + "CONTROL 1 static 0 0 1 1 \"\"\n"
                                                     "ITEMS 1 \"a\"\n"
                                           << "follow the combo box";
        // Order counts here: combo box 2 does exist, but it is read after its ITEMS line, and that
        // is refused with the same message as a wrong kind.
        QTest::newRow("items before combo") << head + "ITEMS 2 \"a\"\n"
                                                      "CONTROL 2 combobox 0 0 1 1 \"\"\n"
                                            << "follow the combo box";
        QTest::newRow("unquoted item") << head + "CONTROL 2 combobox 0 0 1 1 \"\"\nITEMS 2 a\n"
                                       << "quoted";
        QTest::newRow("unknown line") << head + "BUTTON 1 0 0 1 1\n"
                                      << "unknown line";
    }
    void RejectsMalformedTables()
    {
        QFETCH(QString, table);
        QFETCH(QString, why);
        const auto layout = app::ParseDialogLayout(table);
        QVERIFY(!layout.ok());
        const QString message = QString::fromStdString(layout.error().message);
        QVERIFY2(message.contains(why), qPrintable(message));
    }

    void ErrorsNameTheLine()
    {
        const auto layout = app::ParseDialogLayout(
            QStringLiteral("DIALOG 1 100 100 \"T\"\n\n# note\nCONTROL 1 blob 0 0 1 1 \"\"\n"));
        QVERIFY(!layout.ok());
        QVERIFY2(QString::fromStdString(layout.error().message).contains("line 4"),
                 layout.error().message.c_str());
    }

    // Every table the program ships reads, and no control reaches outside
    // its dialog.
    void ShippedTablesAreSound_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("caption");
        QTest::newRow("rename") << "rename" << 107 << "Rename Files";
        QTest::newRow("changetags") << "changetags" << 108 << "Change Tags";
        QTest::newRow("about") << "about" << 109 << "About";
        QTest::newRow("toss") << "toss" << 110 << "Toss Files";
    }
    void ShippedTablesAreSound()
    {
        QFETCH(QString, name);
        QFETCH(int, id);
        QFETCH(QString, caption);
        // The temporary from toLatin1 lives until the whole statement ends, which is long enough
        // for both nested calls.
        const auto layout = app::LoadDialogLayout(app::LayoutPath(name.toLatin1().constData()));
        QVERIFY2(layout.ok(), layout.ok() ? "" : layout.error().message.c_str());
        QCOMPARE(layout->id, id);
        QCOMPARE(layout->caption, caption);
        // The size is no column of the data because the four tables share it.
        QCOMPARE(layout->size, QSize(300, 250));
        // As a QRect this covers 0 to 299 across and 0 to 249 down. A control at x 5 that is 295
        // wide ends at 299 and fits; one unit more fails.
        const QRect dialog(QPoint(0, 0), layout->size);
        int stretching = 0;
        for (const auto& control : layout->controls) {
            // A combo box's height is its dropped list, which may pass the edge.
            QRect r = control.rect;
            // The copy is shortened, not the control. A combo box at y 230 with a height of 60 is
            // tested from 230 to 241 and passes.
            if (control.kind == ControlKind::ComboBox)
                r.setHeight(12);
            QVERIFY2(dialog.contains(r), qPrintable(QStringLiteral("control %1").arg(control.id)));
            stretching += control.Has(app::kStyleStretch) ? 1 : 0;
        }
        // A table may mark one control as stretching or none; a second one fails here.
        QVERIFY(stretching <= 1);
    }

    void FixedComboItemsAndCreationStates()
    {
        const auto toss = app::LoadDialogLayout(app::LayoutPath("toss"));
        QVERIFY(toss.ok());
        const auto* lonely = toss->Find(1088);
        QVERIFY(lonely);
        // The comparison covers the order of the entries as well as their texts.
        QCOMPARE(lonely->items, QStringList({"Artist", "Album", "Title", "Genre", "Year"}));
        QVERIFY(lonely->Has(app::kStyleDisabled));
        QCOMPARE(toss->Find(1003)->text, QStringLiteral("Static"));

        const auto tags = app::LoadDialogLayout(app::LayoutPath("changetags"));
        QVERIFY(tags.ok());
        int edits = 0;
        for (const auto& control : tags->controls) {
            if (control.kind != ControlKind::Edit)
                continue;
            ++edits;
            QVERIFY2(control.Has(app::kStyleDisabled) && control.Has(app::kStyleAutoHScroll),
                     qPrintable(QString::number(control.id)));
        }
        // The count backs up the loop above, which would pass without checking anything if the
        // table held no edits.
        QCOMPARE(edits, 10);
        QVERIFY(tags->Find(1068)->Has(app::kStyleNumber));
        QVERIFY(tags->Find(1044)->Has(app::kStyleMultiLine));
        QVERIFY(tags->Find(1081)->Has(app::kStyleDisabled));
        QVERIFY(!tags->Find(1035)->Has(app::kStyleDisabled));
        QVERIFY(tags->Find(1035)->Has(app::kStyleSort));
    }

    void DialogUnitsFollowTheFont()
    {
        QFont font = QApplication::font();
        // A set size keeps the result apart from the default font size of the machine.
        font.setPointSizeF(10);
        const auto small = app::DialogUnits::ForFont(font);
        font.setPointSizeF(20);
        const auto large = app::DialogUnits::ForFont(font);
        QVERIFY(small.baseX > 0 && small.baseY > 0);
        // Four horizontal units are one average character, eight vertical
        // units one line.
        QCOMPARE(small.X(4), small.baseX);
        QCOMPARE(small.Y(8), small.baseY);
        // Position and size scale alike: 40 / 4 gives 10 base widths and 80 / 8 gives 10 base
        // heights.
        QCOMPARE(small.ToPixels(QRect(4, 8, 40, 80)),
                 QRect(small.baseX, small.baseY, 10 * small.baseX, 10 * small.baseY));
        // Twice the font, about twice the pixels: the page keeps its shape.
        const double ratioX = double(large.X(300)) / small.X(300);
        // The band around 2 leaves room for font metrics that are rounded to pixels and so need
        // not double exactly.
        const double ratioY = double(large.Y(250)) / small.Y(250);
        QVERIFY2(ratioX > 1.7 && ratioX < 2.3, qPrintable(QString::number(ratioX)));
        QVERIFY2(ratioY > 1.7 && ratioY < 2.3, qPrintable(QString::number(ratioY)));
    }
};

// The .moc file is included below because the Q_OBJECT class is defined in a source file and not
// in a header.
SORVANE_GUI_TEST_MAIN(DialogLayoutTest)
#include "dialog_layout_test.moc"
