#pragma once
// The jobs' own texts in the window's language. The jobs (pages/*/..._logic)
// write their summaries, result words and reasons in English, for the
// command line and the window alike; the window shows them through these
// functions, which know every sentence the jobs make and translate it piece
// by piece. A piece they do not know is shown as the job wrote it.

#include <cstddef>
#include <string>
#include <string_view>

namespace app {

// A status line or summary: "Renamed 118 of 120 files; 2 failed" and the
// like, its clauses separated by "; ".
std::string TrStatus(std::string_view english);
// A row's result word ("renamed", "failed", ...) or a job's reason for a
// row ("the new name is empty"); the same as TrStatus, for texts of one
// clause.
std::string TrWord(std::string_view english);

// The lines of a status line's tooltip: the files that failed (or would),
// each with its reason, up to a limit, then "and 12 more".
class StatusTipLines {
public:
    static constexpr std::size_t kMaxLines = 30;

    void Add(const std::string& line);
    std::string Text() const;

private:
    std::string m_text;
    std::size_t m_shown = 0;
    std::size_t m_more = 0;
};

} // namespace app
