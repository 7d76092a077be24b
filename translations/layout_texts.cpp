// layout_texts OUTPUT LAYOUT...: writes a C++ file that names every text of
// the dialog layouts with QT_TRANSLATE_NOOP, in the context the window
// translates it in (the layout's file name), so that lupdate finds the texts
// of the tables as it finds those of the code. The tables are read with the
// window's own reader, so the list holds exactly what the window shows.

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <cstdio>

#include "app/framework/dialog_layout.h"

namespace {

// A C++ string literal of `text`; lupdate reads the file as UTF-8.
QByteArray Literal(const QString& text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out + '"';
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: layout_texts OUTPUT LAYOUT...\n");
        return 2;
    }
    QByteArray out = "// Generated at build time from the dialog layouts by layout_texts; read by\n"
                     "// lupdate, never compiled.\n#include <QtGlobal>\n";
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString& path = arguments[i];
        auto layout = app::LoadDialogLayout(path);
        if (!layout) {
            std::fprintf(stderr, "layout_texts: %s\n", layout.error().message.c_str());
            return 1;
        }
        const QByteArray context = Literal(QString::fromUtf8(app::LayoutContext(path)));
        QStringList texts{layout->caption};
        for (const app::ControlSpec& control : layout->controls) {
            if (control.kind == app::ControlKind::Picture || control.kind == app::ControlKind::Icon)
                continue;
            texts << control.text << control.items;
        }
        QSet<QString> seen;
        out += "\nstatic const char* const texts" + QByteArray::number(i - 1) + "[] = {\n";
        for (const QString& text : texts) {
            if (text.isEmpty() || seen.contains(text))
                continue;
            seen.insert(text);
            out += "    QT_TRANSLATE_NOOP(" + context + ", " + Literal(text) + "),\n";
        }
        out += "};\n";
    }
    QFile file(arguments[1]);
    // Written only when it changes, so that nothing after it runs again.
    if (file.open(QIODevice::ReadOnly) && file.readAll() == out)
        return 0;
    file.close();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size()) {
        std::fprintf(stderr, "layout_texts: cannot write %s\n", qPrintable(arguments[1]));
        return 1;
    }
    return 0;
}
