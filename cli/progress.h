#pragma once
// The progress line of a long job: one line on standard error, rewritten in
// place, shown only when standard error is a terminal and the output is not
// JSON and --quiet was not given. It never reaches a file or a pipe, so
// captured output stays exactly what the command prints.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "pages/common/progress.h"

namespace cli {

// "12,345": a count with commas between thousands.
std::string GroupedCount(std::size_t n);

enum class ProgressWanted { No, IfTerminal };

class ProgressLine {
public:
    // With IfTerminal the line shows only when standard error (fd) is a
    // terminal.
    explicit ProgressLine(ProgressWanted wanted, int fd = 2);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool enabled() const { return m_enabled; }

    // "Listing: 12,345 files" while the folder is listed.
    void Listing(std::size_t found);
    // "Renaming 3,456 of 20,000", "Moving ...", "Changing tags ...".
    void Working(std::string_view verb, std::size_t done, std::size_t total);
    // Takes the line away, so that what is printed next starts on a clean
    // line; the next update draws it again.
    void Clear();

    // The line on screen now, if any: whatever prints to the terminal
    // clears it first (PrintError does).
    static void ClearActive();

private:
    void Show(std::string text);
    void ClearLocked();

    bool m_enabled = false;
    int m_fd = 2;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_last;
    std::mutex m_mutex;
};

// IfTerminal unless the output is JSON or --quiet was given.
inline ProgressWanted ProgressFor(bool json, bool quiet)
{
    return json || quiet ? ProgressWanted::No : ProgressWanted::IfTerminal;
}

// `keepGoing`, asked before each file of a job's second half, also moving
// the line on: "VERB n of total".
pages::KeepGoing CountingKeepGoing(pages::KeepGoing keepGoing, ProgressLine& line,
                                   std::string verb, std::size_t total);

} // namespace cli
