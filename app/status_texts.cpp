#include "app/status_texts.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <unordered_map>
#include <vector>

namespace app {

namespace {

// Every sentence below is translated in this context. A new sentence of a
// job gets its line in one of the tables, its source in the translation
// files (cmake --build build --target update_translations) and there its
// Russian; the test translations.complete fails until it has one.
constexpr const char* kContext = "Status";

// One kind of clause: the English the jobs write, as a pattern, and the
// text the translation files know it by. In the source "%n" stands for the
// count (Russian has three forms of a noun after a number; the translation
// holds them), "%1" for the text of another group.
struct Phrase;
using PhraseTable = std::vector<Phrase>;

struct Phrase {
    const char* pattern;
    const char* source;
    int countGroup = 0; // the group of "%n"; 0 when there is none
    int textGroup = 0;  // the group of "%1"; 0 when there is none
    // What "%1" holds: nullptr, a number or name kept as it is; else a
    // phrase of this table, or with `list` several, separated by ", ".
    const PhraseTable* inner = nullptr;
    bool list = false;
};

// After "in" in "Listed 5 files in 2 directories".
const PhraseTable& DirectoryCounts()
{
    static const PhraseTable table = {
        //: After "in": "Listed 5 files in 2 directories".
        {"(\\d+) director(?:y|ies)", QT_TRANSLATE_N_NOOP("Status", "%n directory(ies)"), 1},
    };
    return table;
}

// Change Tags: "Processed 3 files: 2 written, 1 failed".
const PhraseTable& ResultCounts()
{
    static const PhraseTable table = {
        {"(\\d+) written", QT_TRANSLATE_N_NOOP("Status", "%n written"), 1},
        {"(\\d+) rewritten", QT_TRANSLATE_N_NOOP("Status", "%n rewritten"), 1},
        {"(\\d+) untouched", QT_TRANSLATE_N_NOOP("Status", "%n untouched"), 1},
        {"(\\d+) would be written", QT_TRANSLATE_N_NOOP("Status", "%n would be written"), 1},
        {"(\\d+) would be rewritten", QT_TRANSLATE_N_NOOP("Status", "%n would be rewritten"), 1},
        {"(\\d+) failed", QT_TRANSLATE_N_NOOP("Status", "%n failed"), 1},
    };
    return table;
}

// Whole clauses of a status line, and the result words and reasons of rows.
const PhraseTable& Clauses()
{
    static const PhraseTable table = {
        {"No MP3 files found", QT_TRANSLATE_NOOP("Status", "No MP3 files found")},
        {"Listed (\\d+) files?", QT_TRANSLATE_N_NOOP("Status", "Listed %n file(s)"), 1},
        {"Listed (\\d+) files? in (.+)", QT_TRANSLATE_N_NOOP("Status", "Listed %n file(s) in %1"),
         1, 2, &DirectoryCounts()},
        {"(\\d+) could not be read", QT_TRANSLATE_N_NOOP("Status", "%n could not be read"), 1},
        {"(\\d+) folders? could not be listed",
         QT_TRANSLATE_N_NOOP("Status", "%n folder(s) could not be listed"), 1},
        {"Renamed (\\d+) of (\\d+) files?",
         QT_TRANSLATE_N_NOOP("Status", "Renamed %1 of %n file(s)"), 2, 1},
        {"Moved (\\d+) of (\\d+) files?", QT_TRANSLATE_N_NOOP("Status", "Moved %1 of %n file(s)"),
         2, 1},
        {"Processed (\\d+) files?: (.+)", QT_TRANSLATE_N_NOOP("Status", "Processed %n file(s): %1"),
         1, 2, &ResultCounts(), true},
        {"Checked (\\d+) files?: (.+)", QT_TRANSLATE_N_NOOP("Status", "Checked %n file(s): %1"), 1,
         2, &ResultCounts(), true},
        {"(\\d+) unchanged", QT_TRANSLATE_N_NOOP("Status", "%n unchanged"), 1},
        {"(\\d+) names? taken", QT_TRANSLATE_N_NOOP("Status", "%n name(s) taken"), 1},
        {"(\\d+) would fail", QT_TRANSLATE_N_NOOP("Status", "%n would fail"), 1},
        {"(\\d+) new names? (?:does|do) not end in \"\\.mp3\"",
         QT_TRANSLATE_N_NOOP("Status", "%n new name(s) do(es) not end in \".mp3\""), 1},
        {"\"(.+)\" in the template is not a placeholder",
         QT_TRANSLATE_NOOP("Status", "\"%1\" in the template is not a placeholder"), 0, 1},
        {"(\\d+) empty folders? removed",
         QT_TRANSLATE_N_NOOP("Status", "%n empty folder(s) removed"), 1},
        {"(\\d+) files? with losses", QT_TRANSLATE_N_NOOP("Status", "%n file(s) with losses"), 1},
        {"(\\d+) failed", QT_TRANSLATE_N_NOOP("Status", "%n failed"), 1},
        {"stopped", QT_TRANSLATE_NOOP("Status", "stopped")},
        // The last line of a status line's tooltip that lists files.
        {"and (\\d+) more", QT_TRANSLATE_N_NOOP("Status", "and %n more"), 1},
        {"nothing was moved", QT_TRANSLATE_NOOP("Status", "nothing was moved")},
        // A row's result.
        {"renamed", QT_TRANSLATE_NOOP("Status", "renamed")},
        {"unchanged", QT_TRANSLATE_NOOP("Status", "unchanged")},
        {"failed", QT_TRANSLATE_NOOP("Status", "failed")},
        {"unreadable", QT_TRANSLATE_NOOP("Status", "unreadable")},
        {"name taken", QT_TRANSLATE_NOOP("Status", "name taken")},
        {"would fail", QT_TRANSLATE_NOOP("Status", "would fail")},
        {"moved", QT_TRANSLATE_NOOP("Status", "moved")},
        {"written", QT_TRANSLATE_NOOP("Status", "written")},
        {"rewritten", QT_TRANSLATE_NOOP("Status", "rewritten")},
        {"untouched", QT_TRANSLATE_NOOP("Status", "untouched")},
        // Why a row failed, where the job itself says it.
        {"the new name is empty", QT_TRANSLATE_NOOP("Status", "the new name is empty")},
        {"\"(.+)\" is not a usable file name",
         QT_TRANSLATE_NOOP("Status", "\"%1\" is not a usable file name"), 0, 1},
        {"no tag, and no tag to add", QT_TRANSLATE_NOOP("Status", "no tag, and no tag to add")},
    };
    return table;
}

const QRegularExpression& PatternOf(const Phrase& phrase)
{
    // One compiled pattern per phrase, made on first use; the tables are
    // static, so a phrase's address names it.
    static std::unordered_map<const Phrase*, QRegularExpression> compiled;
    auto it = compiled.find(&phrase);
    if (it == compiled.end())
        it = compiled
                 .emplace(&phrase, QRegularExpression(QRegularExpression::anchoredPattern(
                                       QString::fromUtf8(phrase.pattern))))
                 .first;
    return it->second;
}

std::optional<QString> Translate(const QString& clause, const PhraseTable& table);

// The inner text of a clause, translated when it is a phrase or a list.
std::optional<QString> InnerText(const QString& text, const Phrase& phrase)
{
    if (!phrase.inner)
        return text;
    if (!phrase.list)
        return Translate(text, *phrase.inner);
    QStringList parts = text.split(QStringLiteral(", "));
    for (QString& part : parts) {
        auto translated = Translate(part, *phrase.inner);
        if (!translated)
            return std::nullopt;
        part = *translated;
    }
    return parts.join(QStringLiteral(", "));
}

// The translation of one clause, or nullopt when no phrase of `table`
// matches it or no translation of it is loaded.
std::optional<QString> Translate(const QString& clause, const PhraseTable& table)
{
    for (const Phrase& phrase : table) {
        const QRegularExpressionMatch match = PatternOf(phrase).match(clause);
        if (!match.hasMatch())
            continue;
        const int n = phrase.countGroup ? match.captured(phrase.countGroup).toInt() : -1;
        const QString translated = QCoreApplication::translate(kContext, phrase.source, nullptr, n);
        // Without a translation Qt hands back the source.
        QString source = QString::fromUtf8(phrase.source);
        if (n >= 0)
            source.replace(QStringLiteral("%n"), QString::number(n));
        if (translated == source)
            return std::nullopt;
        if (!phrase.textGroup)
            return translated;
        const auto inner = InnerText(match.captured(phrase.textGroup), phrase);
        if (!inner)
            return std::nullopt;
        return translated.arg(*inner);
    }
    return std::nullopt;
}

} // namespace

std::string TrStatus(std::string_view english)
{
    const QString text = QString::fromUtf8(english.data(), static_cast<qsizetype>(english.size()));
    QStringList clauses = text.split(QStringLiteral("; "));
    bool changed = false;
    for (QString& clause : clauses) {
        if (auto translated = Translate(clause, Clauses())) {
            clause = *translated;
            changed = true;
        }
    }
    return changed ? clauses.join(QStringLiteral("; ")).toStdString() : std::string(english);
}

std::string TrWord(std::string_view english)
{
    const QString text = QString::fromUtf8(english.data(), static_cast<qsizetype>(english.size()));
    const auto translated = Translate(text, Clauses());
    return translated ? translated->toStdString() : std::string(english);
}

void StatusTipLines::Add(const std::string& line)
{
    if (m_shown >= kMaxLines) {
        ++m_more;
        return;
    }
    if (!m_text.empty())
        m_text += '\n';
    m_text += line;
    ++m_shown;
}

std::string StatusTipLines::Text() const
{
    if (m_more == 0)
        return m_text;
    return m_text + '\n' + TrWord("and " + std::to_string(m_more) + " more");
}

} // namespace app
