/*
 * Reads the tags of the files a scan finds and sorts the files into a list of target directories;
 * it moves nothing on disk. PlanToss drives it: tags are probed by queued jobs, and the results
 * come back in scan order to the planning thread, where TossTargetBuilder turns them into a
 * directory text and a group key and TossPlan files them. Only when every read has been filed may
 * GroupLonelyFiles take out the files that are alone and place them again by key. TossPlan's list
 * is shared by all these steps and has two indexes beside it, which must change whenever the list
 * does. PreviewSummaryText then words the result for the status line.
 */
#include "pages/toss/toss_plan.h"

#include "pages/common/template_check.h"

#include <utility>

#include "pages/common/count_text.h"
#include "pages/common/name_template.h"
#include "pages/common/ordered_work.h"
#include "pages/common/read_error.h"
#include "pages/common/template_check.h"
#include "platform/directory.h"
#include "tags/probe.h"
#include "text/name_clean.h"
#include "text/path_guard.h"
#include "text/translit.h"

namespace pages {

namespace {

std::optional<TemplateField> KeyField(int lonelyOrder)
{
    // Any index outside the five fields, such as -1 for no choice in the combo, ends in nullopt,
    // and the caller then works with an empty key.
    switch (lonelyOrder) {
    case static_cast<int>(LonelyField::Artist):
        return TemplateField::Artist;
    case static_cast<int>(LonelyField::Album):
        return TemplateField::Album;
    case static_cast<int>(LonelyField::Title):
        return TemplateField::Title;
    case static_cast<int>(LonelyField::Genre):
        return TemplateField::Genre;
    case static_cast<int>(LonelyField::Year):
        return TemplateField::Year;
    default:
        return std::nullopt;
    }
}

// Cleaning, transliteration and the guard, the same for a directory text
// and a key so that the two compare.
std::string FinishDirectoryText(std::string_view expanded, const TossOptions& options)
{
    std::string dir = text::CleanPathName(expanded, text::CleanMode::Directory);
    if (options.useTranslit)
        dir = text::TransliterateName(dir);
    // The guard comes last because transliteration can change the number of bytes: a limit applied
    // before it might no longer hold for the final text.
    return text::GuardDirectoryText(dir, options.maxNameBytes == 0 ? 255 : options.maxNameBytes);
}

// A plain byte comparison that knows nothing of path components: "\Abba\" begins with "\Ab". An
// empty prefix matches every text.
bool BeginsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TossTarget TargetForTrack(const TossOptions& options, int probeFlags, const tags::Id3v1Tag& id3v1,
                          const tags::Id3v2Tag& id3v2)
{
    // The builder lives for this one call, so nothing it cleaned is remembered; a loop over many
    // files should keep one TossTargetBuilder instead.
    return TossTargetBuilder(options).Target(probeFlags, id3v1, id3v2);
}

// The template is read from m_options, not from the parameter, which has been moved from by then.
// This relies on m_options being declared before m_template in the class.
TossTargetBuilder::TossTargetBuilder(TossOptions options)
    : m_options(std::move(options)),
      m_template(text::DirectoryTemplateSeparators(m_options.dirStyle))
{
    m_templateOptions.now = m_options.now;
    // Separators are replaced in the tag values only, before they enter the template, so an artist
    // "AC/DC" stays one directory level while the template's own separators still split levels.
    m_templateOptions.valueFilter = [](std::string_view value) {
        return text::ReplaceSeparators(value);
    };
}

// Looks up the raw expanded text and runs the cleaning steps only on a miss. Directory texts and
// keys can share one map because both go through the same steps, and results stay valid because
// the options never change after construction. The returned reference survives later insertions,
// since an unordered_map does not move its elements when it grows.
const std::string& TossTargetBuilder::Finish(std::string_view expanded)
{
    const auto it = m_finished.find(expanded);
    if (it != m_finished.end())
        return it->second;
    return m_finished.emplace(std::string(expanded), FinishDirectoryText(expanded, m_options))
        .first->second;
}

TossTarget TossTargetBuilder::Target(int probeFlags, const tags::Id3v1Tag& id3v1,
                                     const tags::Id3v2Tag& id3v2)
{
    TossTarget target;
    std::string_view key;
    // Declared outside the block because key is only a view and may refer to text held in here; it
    // has to live until the key has been finished below.
    ExpandedTemplate expanded;
    if ((probeFlags & (tags::kProbeId3v1 | tags::kProbeId3v2)) != 0) {
        expanded = ExpandTemplate(m_template, id3v1, id3v2, m_templateOptions);
        if (const auto field = KeyField(m_options.lonelyOrder))
            key = expanded.value(*field);
        target.dir = Finish(expanded.text);
    }
    // A file without tags keeps the empty directory text, uncleaned, but its
    // key is cleaned like any other and becomes "\".
    target.groupKey = Finish(key);
    return target;
}

std::size_t TossPlan::fileCount() const
{
    std::size_t n = 0;
    for (const TossDir& d : m_dirs)
        n += d.files.size();
    return n;
}

// The length picks the kind of search: ("\Abba\", 0) wants an entry equal to the text, while
// ("\Abba\Gold\", 6) wants the first entry that begins with "\Abba\". A length beyond the end of
// the text uses the whole text.
const TossDir* TossPlan::FindTossDir(std::string_view text, std::size_t length) const
{
    if (length == 0) {
        const auto index = FirstDirEqualTo(text);
        return index ? &m_dirs[*index] : nullptr;
    }
    const std::string_view prefix = text.substr(0, length);
    // The sorted index quickly rules out a prefix nobody has, but it is in byte order. Which match
    // was created first can only be told by walking the list.
    if (!AnyDirBeginsWith(prefix))
        return nullptr;
    for (const TossDir& d : m_dirs) {
        if (BeginsWith(d.dir, prefix))
            return &d;
    }
    return nullptr;
}

std::optional<std::size_t> TossPlan::FirstDirEqualTo(std::string_view dir) const
{
    const auto it = m_firstByText.find(dir);
    if (it == m_firstByText.end())
        return std::nullopt;
    return it->second;
}

bool TossPlan::AnyDirBeginsWith(std::string_view prefix) const
{
    // One look is enough: no text that begins with the prefix sorts before it, and such texts
    // stand together. With "\Abba\" and "\Cher\" in the plan, the prefix "\B" lands on "\Cher\",
    // which does not begin with it, so the answer is false.
    const auto it = m_texts.lower_bound(prefix);
    return it != m_texts.end() && BeginsWith(it->first, prefix);
}

void TossFile::SetPath(std::string_view path)
{
    const auto slash = path.rfind('/');
    // Cutting after the slash keeps it in the folder, so folder + name gives back the same path:
    // "a/b/c.mp3" becomes "a/b/" and "c.mp3". Without a slash the folder is empty.
    const std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
    folder = std::string(path.substr(0, cut));
    name = std::string(path.substr(cut));
}

std::size_t TossPlan::AddFile(std::string_view dir, TossFile file)
{
    const auto index = FirstDirEqualTo(dir);
    const std::size_t at = index ? *index : AppendDir(std::string(dir));
    AppendFile(at, std::move(file));
    return at;
}

// Both indexes must be valid; they are not checked. The flag is tested first so that marking a
// file twice counts it once.
void TossPlan::MarkMovedEarly(std::size_t dir, std::size_t file)
{
    TossFile& f = m_dirs[dir].files[file];
    if (!f.movedEarly) {
        f.movedEarly = true;
        ++m_movedEarly;
    }
}

std::size_t TossPlan::AppendDir(std::string dir)
{
    TossDir entry;
    entry.dir = std::move(dir);
    text::ListAppend(m_dirs, std::move(entry));
    // Indexing reads the text back from the list, so the entry must be appended first.
    IndexDir(m_dirs.size() - 1);
    return m_dirs.size() - 1;
}

void TossPlan::AppendFile(std::size_t dirIndex, TossFile file)
{
    // Thousands of entries of an album's files each: grown by a quarter
    // rather than doubled, an entry holds about a tenth more room than its
    // files need instead of a third (a plan of 100,000 files: 3 MB less).
    auto& files = m_dirs[dirIndex].files;
    // The extra 4 lets small lists grow at all, as a quarter of 0 to 3 is 0. The sizes asked for
    // run 4, 9, 15 when each reserve gives exactly what was requested.
    if (files.size() == files.capacity())
        files.reserve(files.size() + files.size() / 4 + 4);
    text::ListAppend(files, std::move(file));
}

void TossPlan::IndexDir(std::size_t index)
{
    const std::string& dir = m_dirs[index].dir;
    m_firstByText.try_emplace(dir, index); // an earlier entry keeps the text
    // Counts entries, not files: a second entry with the same text raises the number here, while
    // m_firstByText still points to the first one.
    ++m_texts[dir];
}

// Needed whenever entries leave the list, because the positions behind them shift. Going upwards
// makes the lowest position win for texts that occur twice.
void TossPlan::Reindex()
{
    m_firstByText.clear();
    m_texts.clear();
    for (std::size_t i = 0; i < m_dirs.size(); ++i)
        IndexDir(i);
}

text::StringList<TossFile> TossPlan::TakeLonelyFiles()
{
    text::StringList<TossFile> lonely;
    text::StringList<TossDir> kept;
    kept.reserve(m_dirs.size());
    for (TossDir& d : m_dirs) {
        // Exactly one file makes an entry lonely; an entry without files is kept. Files and
        // entries are moved out, so the old list is unusable until it is replaced below.
        if (d.files.size() == 1)
            text::ListAppend(lonely, std::move(d.files.front()));
        else
            text::ListAppend(kept, std::move(d));
    }
    m_dirs = std::move(kept);
    Reindex();
    return lonely;
}

LonelyFiles::LonelyFiles(text::StringList<TossFile> files) : m_files(std::move(files))
{
    // Runs over the member because the parameter has been moved from. The map holds its own copies
    // of the keys, so CountLonely still answers after Take has handed the files away.
    for (const TossFile& f : m_files)
        ++m_counts[f.groupKey];
}

std::size_t LonelyFiles::CountLonely(std::string_view key) const
{
    const auto it = m_counts.find(key);
    return it == m_counts.end() ? 0 : it->second;
}

void GroupLonelyFiles(TossPlan& plan)
{
    LonelyFiles lonely(plan.TakeLonelyFiles());
    for (TossFile& file : lonely.Take()) {
        // Counted over all lonely files, those filed already included.
        const std::size_t count = lonely.CountLonely(file.groupKey);
        std::size_t target = 0;
        // Say two lonely files have the key "\Abba\" and one has "\Cher\". The first Abba file
        // creates the entry if none exists and the second finds it. The Cher file gets an entry
        // "\Cher\" if, for example, "\Cher\Hits\" is in the plan, and otherwise goes to the chosen
        // folder. Entries added earlier in this loop count too, so the order of the files can
        // affect the result.
        if (count >= 2) {
            const auto found = plan.FirstDirEqualTo(file.groupKey);
            target = found ? *found : plan.AppendDir(file.groupKey);
        } else if (plan.AnyDirBeginsWith(file.groupKey)) {
            target = plan.AppendDir(file.groupKey);
        } else {
            const auto found = plan.FirstDirEqualTo("");
            target = found ? *found : plan.AppendDir("");
        }
        // The file is moved only here, after the last use of its key.
        plan.AppendFile(target, std::move(file));
    }
}

// The result is a view into the argument and is good only as long as that text is. A path ending
// in '/' gives an empty name.
std::string_view FileNameOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

int BuildTargetDir(TossPlan& plan, TossTargetBuilder& targets, const std::string& prefix,
                   const platform::FolderEntry& entry, std::string* readError)
{
    TossFile file;
    file.folder = prefix;
    file.name = entry.name;
    file.inode = entry.inode;
    file.isSymlink = entry.isSymlink;
    const std::string path = file.path();
    tags::MpegHeader header;
    tags::Id3v1Tag id3v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag id3v2 = tags::NewId3v2Tag();
    const int flags = tags::ProbeTrack(path, header, id3v1, id3v2,
                                       targets.options().tagCodePage, tags::FrameBodies::TextOnly);
    // Zero flags alone do not tell an unreadable file from one without known tags. Only a
    // non-empty reason from ReadErrorFor keeps the file out; otherwise it is planned for the
    // chosen folder.
    if (flags == 0) {
        // Left out of the plan, as PlanToss leaves it out.
        if (std::string reason = ReadErrorFor(path); !reason.empty()) {
            if (readError)
                *readError = std::move(reason);
            return flags;
        }
    }
    TossTarget target = targets.Target(flags, id3v1, id3v2);
    file.groupKey = std::move(target.groupKey);
    plan.AddFile(target.dir, std::move(file));
    return flags;
}

TossPreview PlanToss(std::string_view folder, const TossOptions& options,
                     const TossScanHooks& hooks)
{
    TossPreview preview;
    TossOptions planOptions = options;
    // Settled before the builder is made, since the builder remembers texts already cut to this
    // limit. The caller's options stay untouched and are still read further down.
    if (planOptions.maxNameBytes == 0)
        planOptions.maxNameBytes = platform::NameMax(std::string(folder));
    TossTargetBuilder targets(std::move(planOptions));
    ScanCallbacks callbacks;
    callbacks.recurse = hooks.recurse;
    callbacks.status = hooks.status;
    callbacks.keepGoing = hooks.keepGoing;
    // Several files are read at once (a folder not yet in the page cache
    // waits on the disk for each); each is planned, in scan order, on this
    // thread, since the target builder remembers what it cleaned.
    struct Read {
        // Carries one file's result from the reading job to the planning step. The job fills its
        // own Read and touches neither the plan nor the target builder, so those need no lock.
        text::SharedText folder;
        std::string name;
        int flags = 0;
        tags::Id3v1Tag id3v1;
        tags::Id3v2Tag id3v2;
        std::string reason; // why it could not be read
        std::uint64_t inode = 0;
        bool isSymlink = false;
    };
    const auto page = targets.options().tagCodePage;
    OrderedStream<Read> reads(ScanReadOptions(), [&](Read&& read) {
        // Planned for the chosen folder like a file without tags, a file
        // nobody could read would be moved out of its album on no evidence:
        // it stays out of the plan.
        if (!read.reason.empty()) {
            text::ListAppend(preview.readErrors, TossReadError{read.folder + read.name, std::move(read.reason)});
            return;
        }
        TossTarget target = targets.Target(read.flags, read.id3v1, read.id3v2);
        TossFile file;
        file.groupKey = std::move(target.groupKey);
        file.folder = std::move(read.folder);
        file.name = std::move(read.name);
        file.inode = read.inode;
        file.isSymlink = read.isSymlink;
        const std::size_t d = preview.plan.AddFile(target.dir, std::move(file));
        // AddFile appends, so the new file is the last one in its entry. The hook gets the plan by
        // reference and sees it before later files are added.
        if (hooks.onPlanned)
            hooks.onPlanned(preview.plan, d, preview.plan.dirs()[d].files.size() - 1);
    });
    // The files of one folder share one copy of its prefix.
    text::SharedText lastFolder;
    callbacks.perFile = [&](const std::string& prefix, const platform::FolderEntry& entry) {
        ++preview.filesListed;
        if (hooks.onListed)
            hooks.onListed(preview.filesListed);
        // Compares the text and makes a new shared copy only when the prefix changes. If files of
        // different folders alternated, the result would be the same with more copies.
        if (lastFolder.str() != prefix)
            lastFolder = prefix;
        // Everything is captured by value because the job may run after this callback has
        // returned, when prefix and entry may be gone. It is mutable so that the captured folder
        // and name can be moved out.
        reads.Submit([folder = lastFolder, name = entry.name, page, inode = entry.inode,
                      isSymlink = entry.isSymlink]() mutable {
            Read read{std::move(folder), std::move(name), 0, tags::NewId3v1Tag(), tags::NewId3v2Tag(),
                      {}, inode, isSymlink};
            // Built from the Read, as the captured strings were just moved into it.
            const std::string path = read.folder + read.name;
            tags::MpegHeader header;
            // A target needs the fields only: no picture is read.
            read.flags = tags::ProbeTrack(path, header, read.id3v1, read.id3v2, page,
                                          tags::FrameBodies::TextOnly);
            if (read.flags == 0)
                read.reason = ReadErrorFor(path);
            return read;
        });
    };
    preview.scan = ScanFolderOrFiles(folder, options.files, callbacks);
    // The plan must be complete before the regrouping: a file whose neighbours were still being
    // read would look lonely and be taken out of its directory.
    reads.Finish();
    if (options.tossLonely)
        GroupLonelyFiles(preview.plan);
    preview.templateWarnings = TemplateWarnings(options.dirStyle);
    return preview;
}

namespace {

// Entries that stand for the same directory count once; "" and "\" are
// both the chosen folder.
std::size_t DistinctDirectories(const TossPlan& plan)
{
    // The set holds views into the plan's own texts, which works because the plan does not change
    // here. Entries "", "\", "\Abba\" and a second "\Abba\", all with files, count as 2.
    std::set<std::string_view> seen;
    for (const TossDir& d : plan.dirs()) {
        if (d.files.empty())
            continue;
        const bool folderItself = d.dir.find_first_not_of('\\') == std::string::npos;
        seen.insert(folderItself ? std::string_view() : std::string_view(d.dir));
    }
    return seen.size();
}

} // namespace

std::string PreviewSummaryText(const TossPreview& preview)
{
    std::string s;
    // filesListed includes files that could not be read, while the directories come from the plan,
    // which leaves those out. With 12 files listed and 2 unreadable, the text says 12 files and
    // then "; 2 could not be read".
    if (preview.filesListed == 0)
        s = "No MP3 files found";
    else
        s = "Listed " + CountText(preview.filesListed, "file", "files") + " in " +
            CountText(DistinctDirectories(preview.plan), "directory", "directories");
    if (!preview.readErrors.empty())
        s += "; " + std::to_string(preview.readErrors.size()) + " could not be read";
    s += ForeseenText(preview.foreseen);
    s += FolderErrorsText(preview.scan);
    for (const std::string& warning : preview.templateWarnings)
        s += "; " + warning;
    // Either stage may have been stopped, the scan or the check for failing moves; the word is
    // added once even when both were.
    if (preview.scan.stopped || preview.foreseen.stopped)
        s += "; stopped";
    return s;
}

} // namespace pages
