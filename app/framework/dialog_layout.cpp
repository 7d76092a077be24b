/*
 * Reads a controls table line by line into a DialogLayout, and in a separate step puts its texts
 * through the translators. LoadDialogLayout decodes the file as UTF-8 and hands it to
 * ParseDialogLayout, which cuts each line into tokens and chooses a branch by the first one. Order
 * matters: DIALOG comes before any other line that has tokens, and ITEMS comes after the combo box
 * it fills. Parsing stops at the first error, so a caller gets a complete layout or a message, not
 * part of a table.
 */
#include "app/framework/dialog_layout.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <set>
#include <utility>

namespace app {

namespace {

// The quotes are dropped from the text, so the flag is what still tells the text "5" from the
// number 5, and an empty quoted text from no token at all.
struct Token {
    QString text;
    bool quoted = false;
};

// Splits one line into words and quoted texts. Returns nullopt with `error`
// set when a quote is left open or an escape is unknown.
std::optional<std::vector<Token>> Tokenize(const QString& line, QString& error)
{
    std::vector<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        const QChar c = line[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // A comment starts only where a new token could start. Inside quotes or in the middle of a
        // bare word the character is ordinary, so a#b is one word.
        if (c == u'#')
            break;
        Token token;
        if (c == u'"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar d = line[i++];
                if (d == u'"') {
                    closed = true;
                    break;
                }
                if (d != u'\\') {
                    token.text += d;
                    continue;
                }
                // A backslash as the last character leaves the loop with closed still false, so it
                // is reported as an open quote and nothing is read past the end of the line.
                if (i >= n)
                    break;
                const QChar e = line[i++];
                if (e == u'n')
                    token.text += u'\n';
                else if (e == u'"' || e == u'\\')
                    token.text += e;
                else {
                    error = QStringLiteral("unknown escape \\%1").arg(e);
                    return std::nullopt;
                }
            }
            if (!closed) {
                error = QStringLiteral("a quoted text is not closed");
                return std::nullopt;
            }
        } else {
            // A bare word ends only at white space, so a quote in its middle belongs to it. A
            // quoted text ends at its closing quote, and the next token may follow without a
            // space.
            while (i < n && !line[i].isSpace())
                token.text += line[i++];
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

std::optional<int> ToInt(const Token& token)
{
    // A number in quotes is a text and is refused. The conversion also fails for trailing letters,
    // as in 12x, and for values that do not fit an int.
    if (token.quoted)
        return std::nullopt;
    bool ok = false;
    const int value = token.text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<ControlKind> KindFromName(const QString& name)
{
    // Names match exactly, case included, so "Button" is an unknown kind. A new kind needs an
    // entry here before a table can use it.
    static const std::pair<const char*, ControlKind> kinds[] = {
        {"static", ControlKind::Static},     {"groupbox", ControlKind::GroupBox},
        {"button", ControlKind::PushButton}, {"checkbox", ControlKind::CheckBox},
        {"edit", ControlKind::Edit},         {"combobox", ControlKind::ComboBox},
        {"listview", ControlKind::ListView}, {"treeview", ControlKind::TreeView},
        {"picture", ControlKind::Picture},   {"icon", ControlKind::Icon},
    };
    for (const auto& [text, kind] : kinds) {
        if (name == QLatin1String(text))
            return kind;
    }
    return std::nullopt;
}

std::optional<ControlStyle> StyleFromName(const QString& name)
{
    static const std::pair<const char*, ControlStyle> styles[] = {
        {"disabled", kStyleDisabled},   {"sunken", kStyleSunken},
        {"center", kStyleCenter},       {"vcenter", kStyleVCenter},
        {"default", kStyleDefault},     {"readonly", kStyleReadOnly},
        {"multiline", kStyleMultiLine}, {"number", kStyleNumber},
        {"sort", kStyleSort},           {"dropdown", kStyleDropDown},
        {"droplist", kStyleDropList},   {"autohscroll", kStyleAutoHScroll},
        {"vscroll", kStyleVScroll},     {"border", kStyleBorder},
        {"flat", kStyleFlat},           {"job", kStyleJob},
        {"stretch", kStyleStretch},     {"growx", kStyleGrowX},
        {"singlesel", kStyleSingleSel}, {"nosortheader", kStyleNoSortHeader},
        {"report", kStyleReport},       {"hasbuttons", kStyleHasButtons},
        {"haslines", kStyleHasLines},   {"linesatroot", kStyleLinesAtRoot},
        {"nodrag", kStyleNoDrag},       {"elide", kStyleElide},
        {"elidemiddle", kStyleElideMiddle}, {"right", kStyleRight},
    };
    for (const auto& [text, style] : styles) {
        if (name == QLatin1String(text))
            return style;
    }
    return std::nullopt;
}

platform::Status LineError(int lineNumber, const QString& why)
{
    // The reason goes in last, so a percent sign that it quotes from the table is not taken for a
    // place marker.
    return platform::Status::Fail(
        QStringLiteral("dialog layout, line %1: %2").arg(lineNumber).arg(why).toStdString());
}

} // namespace

// The result points into controls, so it holds only as long as the layout lives and that vector is
// not changed.
const ControlSpec* DialogLayout::Find(int controlId) const
{
    // Without this test, asking for -1 would return the first control marked "-", since all of
    // those share that id.
    if (controlId == kNoControlId)
        return nullptr;
    for (const auto& control : controls) {
        if (control.id == controlId)
            return &control;
    }
    return nullptr;
}

platform::Result<DialogLayout> ParseDialogLayout(const QString& text)
{
    DialogLayout layout;
    bool haveDialog = false;
    // Holds the numeric control ids seen so far. Controls marked "-" are not entered, so a table
    // may have many of them.
    std::set<int> ids;
    const QStringList lines = text.split(u'\n');
    for (int index = 0; index < lines.size(); ++index) {
        // Counted from one, as editors do. Splitting keeps empty lines, so blank and comment lines
        // count too. The carriage return of a CRLF line end is white space to Tokenize and
        // vanishes there.
        const int lineNumber = index + 1;
        QString error;
        auto tokens = Tokenize(lines[index], error);
        if (!tokens)
            return LineError(lineNumber, error);
        if (tokens->empty())
            continue;
        const auto& words = *tokens;
        const QString& keyword = words[0].text;

        if (keyword == QLatin1String("DIALOG")) {
            if (haveDialog)
                return LineError(lineNumber, QStringLiteral("a second DIALOG line"));
            // Exactly five tokens: the keyword, three numbers and the caption. Only a comment may
            // follow them.
            if (words.size() != 5 || !words[4].quoted)
                return LineError(lineNumber, QStringLiteral("DIALOG wants an id, a width, a "
                                                            "height and a quoted caption"));
            const auto id = ToInt(words[1]);
            const auto width = ToInt(words[2]);
            const auto height = ToInt(words[3]);
            if (!id || !width || !height || *width <= 0 || *height <= 0)
                return LineError(lineNumber, QStringLiteral("DIALOG numbers are not valid"));
            layout.id = *id;
            layout.size = QSize(*width, *height);
            layout.caption = words[4].text;
            haveDialog = true;
            continue;
        }
        // Stands after the DIALOG branch and before the others, so that a CONTROL, ITEMS or
        // unknown line ahead of DIALOG ends here.
        if (!haveDialog)
            return LineError(lineNumber, QStringLiteral("the table must begin with DIALOG"));

        if (keyword == QLatin1String("CONTROL")) {
            // Tokens 0 to 7 are fixed: keyword, id, kind, x, y, width, height, text. Styles are
            // optional and start at token 8.
            if (words.size() < 8 || !words[7].quoted)
                return LineError(lineNumber, QStringLiteral("CONTROL wants an id, a kind, x, y, "
                                                            "width, height and a quoted text"));
            ControlSpec control;
            // Tested before ToInt, which would refuse a dash. A quoted dash is not this mark and
            // fails below as a bad id.
            if (words[1].text == QLatin1String("-") && !words[1].quoted) {
                control.id = kNoControlId;
            } else {
                const auto id = ToInt(words[1]);
                // Negative ids are refused because -1 is kNoControlId, which Find never looks up.
                if (!id || *id < 0)
                    return LineError(lineNumber,
                                     QStringLiteral("bad control id \"%1\"").arg(words[1].text));
                if (!ids.insert(*id).second)
                    return LineError(lineNumber,
                                     QStringLiteral("control id %1 is used twice").arg(*id));
                control.id = *id;
            }
            const auto kind = KindFromName(words[2].text);
            if (!kind)
                return LineError(lineNumber,
                                 QStringLiteral("unknown control kind \"%1\"").arg(words[2].text));
            control.kind = *kind;
            int numbers[4];
            for (int k = 0; k < 4; ++k) {
                const auto value = ToInt(words[3 + k]);
                // Zero passes, for a place as well as for a size; a negative number does not.
                if (!value || *value < 0)
                    return LineError(
                        lineNumber,
                        QStringLiteral("bad place or size \"%1\"").arg(words[3 + k].text));
                numbers[k] = *value;
            }
            control.rect = QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
            control.text = words[7].text;
            // Each style adds its bit, so their order does not matter and a repeated one changes
            // nothing. For "report singlesel stretch" the bits 20, 18 and 16 give 0x150000. A
            // quoted word is refused even when it spells a style.
            for (std::size_t k = 8; k < words.size(); ++k) {
                const auto style = words[k].quoted ? std::nullopt : StyleFromName(words[k].text);
                if (!style)
                    return LineError(lineNumber,
                                     QStringLiteral("unknown style \"%1\"").arg(words[k].text));
                control.style |= *style;
            }
            layout.controls.push_back(std::move(control));
            continue;
        }

        if (keyword == QLatin1String("ITEMS")) {
            if (words.size() < 2)
                return LineError(lineNumber, QStringLiteral("ITEMS wants a control id"));
            const auto id = ToInt(words[1]);
            // Points into layout.controls. That is valid here because no control is added until
            // this line is done. An id that is not a number matches nothing and ends in the same
            // error as a missing combo box.
            ControlSpec* target = nullptr;
            for (auto& control : layout.controls) {
                if (id && control.id == *id)
                    target = &control;
            }
            if (!target || target->kind != ControlKind::ComboBox)
                return LineError(lineNumber, QStringLiteral("ITEMS must follow the combo box it "
                                                            "fills"));
            for (std::size_t k = 2; k < words.size(); ++k) {
                if (!words[k].quoted)
                    return LineError(lineNumber, QStringLiteral("an item must be quoted"));
                // Entries are appended, so several ITEMS lines for one combo box add up in the
                // order of the table.
                target->items << words[k].text;
            }
            continue;
        }
        return LineError(lineNumber, QStringLiteral("unknown line \"%1\"").arg(keyword));
    }
    // Reached without DIALOG only when the text is empty or holds nothing but blank and comment
    // lines.
    if (!haveDialog)
        return platform::Status::Fail("dialog layout: no DIALOG line");
    return layout;
}

platform::Result<DialogLayout> LoadDialogLayout(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return platform::Status::Fail(QStringLiteral("cannot read dialog layout %1: %2")
                                          .arg(path, file.errorString())
                                          .toStdString());
    auto layout = ParseDialogLayout(QString::fromUtf8(file.readAll()));
    // The parser does not know where its text came from, so the path is put in front of its
    // message here.
    if (!layout)
        return platform::Status::Fail(path.toStdString() + ": " + layout.error().message);
    return layout;
}

void TranslateDialogLayout(DialogLayout& layout, const char* context)
{
    // The English text is itself the lookup key, and a text without a translation comes back
    // unchanged. Run this once on a freshly parsed layout: a second pass would look up the
    // translated texts as if they were English.
    const auto translate = [context](QString& text) {
        if (!text.isEmpty())
            text = QCoreApplication::translate(context, text.toUtf8().constData());
    };
    translate(layout.caption);
    for (ControlSpec& control : layout.controls) {
        if (control.kind == ControlKind::Picture || control.kind == ControlKind::Icon)
            continue;
        translate(control.text);
        for (QString& item : control.items)
            translate(item);
    }
}

QByteArray LayoutContext(const QString& path)
{
    // The folder plays no part, so tables of the same name in two folders share a context. The
    // caller must keep the returned array alive while it passes its data on as a const char*.
    return QFileInfo(path).fileName().toUtf8();
}

} // namespace app
