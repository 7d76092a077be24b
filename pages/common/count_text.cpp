/*
 * Builds counted phrases for status lines. The folder and foreseen-failure texts begin with "; "
 * to be appended to a summary, and are empty when there is nothing to tell.
 */
#include "pages/common/count_text.h"

namespace pages {

// Only 1 takes `one`; 0 reads as "0 folders".
std::string CountText(std::size_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + ' ' + std::string(n == 1 ? one : many);
}

std::string FolderErrorsText(const ScanSummary& scan)
{
    if (scan.folderErrors.empty())
        return {};
    return "; " + CountText(scan.folderErrors.size(), "folder", "folders") + " could not be listed";
}

} // namespace pages

namespace pages {

std::string ForeseenText(const ForeseenFailures& foreseen)
{
    std::string s;
    if (foreseen.namesTaken > 0)
        s += "; " + CountText(foreseen.namesTaken, "name", "names") + " taken";
    if (foreseen.wouldFail > 0)
        s += "; " + std::to_string(foreseen.wouldFail) + " would fail";
    return s;
}

} // namespace pages
