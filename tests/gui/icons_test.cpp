// The drawings the window shows, reached the way the window reaches them:
// every resource path exists, Qt's SVG module reads it without complaint
// (a broken reference or a malformed part is only a warning to it, and the
// part is drawn as nothing), it draws at the sizes the window asks for, the
// tree and list icons stay sharp at 16 pixels, and no two paths show the
// same drawing.

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtTest>

#include <vector>

namespace {

struct Drawing {
    const char* path;
    QSize size; // the size the drawing declares
    // Drawn on the 16-pixel grid: shown at 16x16 in the trees and lists.
    bool shownAt16;
};

const std::vector<Drawing>& Drawings()
{
    static const std::vector<Drawing> drawings = {
        {":/icons/program.svg", {128, 128}, true},
        {":/icons/mp3file.svg", {16, 16}, true},
        {":/icons/folder-closed.svg", {16, 16}, true},
        {":/icons/folder-open.svg", {16, 16}, true},
        {":/icons/logo.svg", {135, 54}, false},
    };
    return drawings;
}

QStringList g_svgMessages;
QtMessageHandler g_previousHandler = nullptr;

void CollectSvgMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category != nullptr && QByteArray(context.category).startsWith("qt.svg"))
        g_svgMessages << message;
    else if (g_previousHandler != nullptr)
        g_previousHandler(type, context, message);
}

QImage Render(QSvgRenderer& renderer, QSize size, QPointF offset = {})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(offset);
    renderer.render(&painter);
    return image;
}

struct Coverage {
    int drawn = 0;   // pixels with any alpha
    int partial = 0; // pixels neither empty nor opaque: the blurred ones
};

Coverage Measure(const QImage& image)
{
    Coverage c;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            if (alpha > 0)
                ++c.drawn;
            if (alpha > 0 && alpha < 255)
                ++c.partial;
        }
    }
    return c;
}

} // namespace

class IconsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The resources live in a static library; nothing else pulls them in.
        Q_INIT_RESOURCE(icons);
        g_previousHandler = qInstallMessageHandler(CollectSvgMessages);
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void drawing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("shownAt16");
        for (const Drawing& d : Drawings())
            QTest::newRow(d.path) << QString::fromLatin1(d.path) << d.size << d.shownAt16;
    }

    // Each drawing is read cleanly and fills a fair part of its square (or
    // of its card, for the logo) at every size it is shown at.
    void drawing()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFETCH(bool, shownAt16);
        g_svgMessages.clear();

        QVERIFY2(QFile::exists(path), qPrintable(path + " is not in the resources"));
        QSvgRenderer renderer(path);
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.defaultSize(), size);

        const std::vector<QSize> sizes = shownAt16
                                             ? std::vector<QSize>{{16, 16}, {32, 32}, {128, 128}}
                                             : std::vector<QSize>{size, size * 2};
        for (QSize s : sizes) {
            const Coverage c = Measure(Render(renderer, s));
            const int area = s.width() * s.height();
            QVERIFY2(c.drawn * 4 >= area,
                     qPrintable(QString("%1 at %2x%3 draws only %4 of %5 pixels")
                                    .arg(path)
                                    .arg(s.width())
                                    .arg(s.height())
                                    .arg(c.drawn)
                                    .arg(area)));
        }
        QVERIFY2(g_svgMessages.isEmpty(), qPrintable(g_svgMessages.join('\n')));
    }

    // At 16x16 the straight edges sit on whole pixels and only corners and
    // curves are blended. The same drawing moved by half a pixel, as an
    // edit that puts it off the grid would, blurs every straight edge: the
    // drawing as it stands must blend clearly fewer pixels than that.
    void sharpAt16_data() { drawing_data(); }
    void sharpAt16()
    {
        QFETCH(QString, path);
        QFETCH(bool, shownAt16);
        if (!shownAt16)
            QSKIP("shown at its own size only");
        QSvgRenderer renderer(path);
        const Coverage onGrid = Measure(Render(renderer, {16, 16}));
        const Coverage offGrid = Measure(Render(renderer, {16, 16}, {0.5, 0.5}));
        QVERIFY(onGrid.drawn > 0);
        QVERIFY2(onGrid.partial * 3 <= offGrid.partial * 2,
                 qPrintable(QString("%1: %2 of %3 pixels blended, no sharper than the same "
                                    "drawing half a pixel off the grid (%4)")
                                .arg(path)
                                .arg(onGrid.partial)
                                .arg(onGrid.drawn)
                                .arg(offGrid.partial)));
    }

    // The window takes its icons through QIcon, which needs Qt's SVG icon
    // engine or image plugin at run time; without them every icon is blank.
    void iconsThroughQIcon_data() { drawing_data(); }
    void iconsThroughQIcon()
    {
        QFETCH(QString, path);
        const QIcon icon(path);
        QVERIFY(!icon.isNull());
        for (int side : {16, 32}) {
            const QImage image = icon.pixmap(side, side).toImage();
            QVERIFY(!image.isNull());
            QVERIFY2(Measure(image).drawn > 0, qPrintable(path + " comes out blank"));
        }
    }

    // Each alias names its own file: the open folder is not the closed one,
    // the file icon is not the program icon, and so on.
    void distinctDrawings()
    {
        std::vector<QImage> images;
        for (const Drawing& d : Drawings()) {
            QSvgRenderer renderer(QString::fromLatin1(d.path));
            images.push_back(Render(renderer, {32, 32}));
        }
        for (size_t i = 0; i < images.size(); ++i) {
            for (size_t j = i + 1; j < images.size(); ++j) {
                QVERIFY2(images[i] != images[j],
                         qPrintable(QString("%1 and %2 draw the same picture")
                                        .arg(Drawings()[i].path)
                                        .arg(Drawings()[j].path)));
            }
        }
    }
};

QTEST_MAIN(IconsTest)
#include "icons_test.moc"
