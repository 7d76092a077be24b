#include "cli/progress.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace cli {

namespace {

// At most ten drawings a second: a terminal that redraws on every file
// would slow a job of many small files down, and nobody reads faster.
constexpr auto kInterval = std::chrono::milliseconds(100);

std::atomic<ProgressLine*> g_active{nullptr};

void WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // a progress line is never worth failing a job for
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

std::string GroupedCount(std::size_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

ProgressLine::ProgressLine(ProgressWanted wanted, int fd)
    : m_enabled(wanted == ProgressWanted::IfTerminal && ::isatty(fd) == 1), m_fd(fd),
      // The first text shows at once; later ones wait out the interval.
      m_last(std::chrono::steady_clock::now() - kInterval)
{
    if (m_enabled)
        g_active.store(this);
}

ProgressLine::~ProgressLine()
{
    if (!m_enabled)
        return;
    ProgressLine* self = this;
    g_active.compare_exchange_strong(self, nullptr);
    Clear();
}

void ProgressLine::Listing(std::size_t found)
{
    if (m_enabled)
        Show("Listing: " + GroupedCount(found) + (found == 1 ? " file" : " files"));
}

void ProgressLine::Working(std::string_view verb, std::size_t done, std::size_t total)
{
    if (m_enabled)
        Show(std::string(verb) + ' ' + GroupedCount(done) + " of " + GroupedCount(total));
}

void ProgressLine::Show(std::string text)
{
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (now - m_last < kInterval)
        return;
    m_last = now;
    // Back to the start of the line, the text, then erase what a longer
    // earlier text left to its right.
    WriteAll(m_fd, "\r" + text + "\x1b[K");
    m_shown = true;
}

void ProgressLine::Clear()
{
    std::lock_guard lock(m_mutex);
    ClearLocked();
}

void ProgressLine::ClearLocked()
{
    if (!m_shown)
        return;
    WriteAll(m_fd, "\r\x1b[K");
    m_shown = false;
}

pages::KeepGoing CountingKeepGoing(pages::KeepGoing keepGoing, ProgressLine& line,
                                   std::string verb, std::size_t total)
{
    if (!line.enabled())
        return keepGoing;
    return [keepGoing = std::move(keepGoing), &line, verb = std::move(verb), total,
            done = std::size_t{0}]() mutable {
        if (!pages::ShouldContinue(keepGoing))
            return false;
        line.Working(verb, ++done, total);
        return true;
    };
}

void ProgressLine::ClearActive()
{
    if (ProgressLine* line = g_active.load())
        line->Clear();
}

} // namespace cli
