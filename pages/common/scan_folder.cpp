#include "pages/common/scan_folder.h"

#include <sys/stat.h>
#include <utility>

namespace pages {

namespace {

void ShowStatus(const ScanCallbacks& callbacks, const std::string& status)
{
    if (callbacks.status)
        callbacks.status(status);
}

// One folder and, when recursing, everything under it. Returns false once
// the job was asked to stop, so that every enclosing level ends at once.
bool ScanOne(const std::string& folder, const ScanCallbacks& callbacks, ScanSummary& summary)
{
    const std::string prefix = FolderPrefix(folder);
    ShowStatus(callbacks, prefix);

    auto listing = platform::ListFolder(prefix);
    if (!listing) {
        summary.folderErrors.push_back(listing.error());
        ShowStatus(callbacks, std::string());
        return true;
    }

    // One listing serves both steps: the files first, in listing order, then
    // the subfolders in the same order.
    for (const platform::FolderEntry& entry : *listing) {
        // Only regular files: opening a fifo or a device named x.mp3 to
        // probe it could block or read without end.
        if (entry.kind != platform::EntryKind::File || !platform::MatchesMp3(entry.name))
            continue;
        if (!ShouldContinue(callbacks.keepGoing)) {
            summary.stopped = true;
            ShowStatus(callbacks, std::string());
            return false;
        }
        callbacks.perFile(prefix, entry);
        ++summary.filesVisited;
    }
    ShowStatus(callbacks, std::string());

    // The flag is read here, not at the start, as the Toss Files page reads
    // the main sheet's shared flag at this point of every folder.
    if (!callbacks.recurse || !callbacks.recurse())
        return true;
    for (const platform::FolderEntry& entry : *listing) {
        if (!platform::IsEnterableDirectory(entry))
            continue;
        if (!ShouldContinue(callbacks.keepGoing)) {
            summary.stopped = true;
            return false;
        }
        if (!ScanOne(prefix + entry.name, callbacks, summary))
            return false;
    }
    return true;
}

} // namespace

std::string FolderPrefix(std::string_view folder)
{
    std::string prefix(folder);
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    return prefix;
}

ScanSummary ScanFolder(std::string_view folder, const ScanCallbacks& callbacks)
{
    ScanSummary summary;
    // An empty text would become "/", the whole file system; the pages stop
    // before scanning one, and so does the scan.
    if (folder.empty() || !callbacks.perFile)
        return summary;
    ScanOne(std::string(folder), callbacks, summary);
    return summary;
}

ScanSummary ScanFiles(const text::StringList<std::string>& paths, const ScanCallbacks& callbacks)
{
    ScanSummary summary;
    if (!callbacks.perFile)
        return summary;
    std::string shownPrefix;
    for (const std::string& path : paths) {
        const auto slash = path.rfind('/');
        const std::string prefix = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
        platform::FolderEntry entry;
        entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            entry.isSymlink = true;
            if (::stat(path.c_str(), &st) != 0)
                st.st_mode = 0;
        }
        if (entry.name.empty() || !S_ISREG(st.st_mode) || !platform::MatchesMp3(entry.name))
            continue;
        entry.kind = platform::EntryKind::File;
        if (!ShouldContinue(callbacks.keepGoing)) {
            summary.stopped = true;
            break;
        }
        if (prefix != shownPrefix) {
            shownPrefix = prefix;
            ShowStatus(callbacks, prefix);
        }
        callbacks.perFile(prefix, entry);
        ++summary.filesVisited;
    }
    ShowStatus(callbacks, std::string());
    return summary;
}

ScanSummary ScanFolderOrFiles(std::string_view folder, const text::StringList<std::string>& files,
                              const ScanCallbacks& callbacks)
{
    return files.empty() ? ScanFolder(folder, callbacks) : ScanFiles(files, callbacks);
}

} // namespace pages
