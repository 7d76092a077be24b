#include "pages/changetags/changetags_logic.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "pages/common/count_text.h"
#include "pages/common/ordered_work.h"
#include "pages/common/read_error.h"
#include "tags/code_page_decision.h"
#include "tags/genres.h"
#include "tags/id3v1.h"
#include "tags/probe.h"
#include "tags/tag_convert.h"
#include "tags/tag_dates.h"
#include "tags/tag_update.h"

namespace pages {

namespace {

using tags::Id3v1Tag;
using tags::Id3v2Tag;
using tags::OptText;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The reason a file that ProbeTrack found nothing in cannot be read, named
// as the other failures of a change are; "" when it opens.
std::string CannotReadReason(const std::string& path)
{
    std::string reason = ReadErrorFor(path);
    return reason.empty() ? reason : "cannot read " + path + ": " + reason;
}

// ---- The rules, field by field --------------------------------------------

// The text fields of each record that a row names; nullptr where the record
// has no such field.
struct TextRow {
    ChangeField field;
    OptText Id3v1Tag::*id3v1;
    OptText Id3v2Tag::*id3v2;
};

constexpr TextRow kTextRows[] = {
    {ChangeField::Artist, &Id3v1Tag::artist, &Id3v2Tag::TPE1},
    {ChangeField::Album, &Id3v1Tag::album, &Id3v2Tag::TALB},
    {ChangeField::Title, &Id3v1Tag::title, &Id3v2Tag::TIT2},
    {ChangeField::Composer, nullptr, &Id3v2Tag::TCOM},
    {ChangeField::OrigArtist, nullptr, &Id3v2Tag::TOPE},
    {ChangeField::Copyright, nullptr, &Id3v2Tag::TCOP},
    {ChangeField::Encoder, nullptr, &Id3v2Tag::TENC},
};

const TextRow* TextRowOf(ChangeField field)
{
    for (const auto& row : kTextRows)
        if (row.field == field)
            return &row;
    return nullptr;
}

tags::CommentRecord NewComment(const std::string& text)
{
    tags::CommentRecord c;
    c.language = {'X', 'X', 'X', '\0'};
    // No description: the comment other programs show.
    c.text = text;
    return c;
}

void SetFieldText(ChangeField field, const std::string& text, Id3v1Tag& id3v1, Id3v2Tag& id3v2)
{
    if (const TextRow* row = TextRowOf(field)) {
        if (row->id3v1)
            id3v1.*(row->id3v1) = text;
        id3v2.*(row->id3v2) = text;
        return;
    }
    switch (field) {
    case ChangeField::Year: {
        id3v1.year = text;
        // A recording time gives way to the year alone, and so do the date
        // frames kept as they were read (a TIME without TDAT, the TDRC of a
        // 2.3 tag): beside the new year they would tell another date.
        tags::RemoveKeptDateFrames(id3v2);
        tags::Id3Timestamp& rc = id3v2.TDRC;
        if (rc.present == 1)
            rc = tags::Id3Timestamp{};
        if (auto year = tags::LeadingNumber(text)) {
            // The magnitude of a year stays in the 32-bit range, either sign.
            rc.year = std::max(*year, -std::numeric_limits<std::int32_t>::max());
            rc.present = 1;
        } else {
            // An empty year edit: no year. A recording time of year 0 would
            // be written as "0000", a year no one typed.
            rc = tags::Id3Timestamp{};
        }
        break;
    }
    case ChangeField::Comment:
        id3v1.comment = text;
        if (tags::CommentRecord* c = tags::FindCommentRecord(id3v2))
            c->text = text;
        else
            text::ListAppend(id3v2.comments, NewComment(text));
        break;
    case ChangeField::Url: {
        // Every link without a description is the file's URL.
        bool found = false;
        for (auto& link : id3v2.userLinks) {
            if (link.description.empty()) {
                link.value = text;
                found = true;
            }
        }
        if (!found)
            text::ListAppend(id3v2.userLinks, tags::UserTextRecord{std::string(), text});
        break;
    }
    default:
        break;
    }
}

void ClearField(ChangeField field, Id3v1Tag& id3v1, Id3v2Tag& id3v2)
{
    if (const TextRow* row = TextRowOf(field)) {
        if (row->id3v1)
            (id3v1.*(row->id3v1)).reset();
        (id3v2.*(row->id3v2)).reset();
        return;
    }
    switch (field) {
    case ChangeField::Year: {
        // The genre shares the row on the page but is not the year's.
        id3v1.year.reset();
        id3v2.TDRC.present = 0;
        // A date frame of the other version's spelling (TDRC in a 2.3 tag,
        // TYER, TDAT or TIME in a 2.4 one) is kept whole as an unknown frame;
        // TagLib and mutagen read it as the year, so it goes too.
        auto isDate = [](const tags::FrameRecord& f) {
            const std::string_view id(f.id.data(), f.id.size());
            return id == "TDRC" || id == "TYER" || id == "TDAT" || id == "TIME";
        };
        auto& frames = id3v2.frames;
        frames.erase(std::remove_if(frames.begin(), frames.end(), isDate), frames.end());
        break;
    }
    case ChangeField::Comment:
        id3v1.comment.reset();
        // Every comment that other programs would show as the file's: those
        // without a description and those described "Comment". Comments
        // with other descriptions (iTunNORM, MusicMatch_...) stay.
        std::erase_if(id3v2.comments, tags::IsFileComment);
        break;
    case ChangeField::Url: {
        // The first link without a description only; later ones stay.
        auto& links = id3v2.userLinks;
        auto it = std::find_if(links.begin(), links.end(),
                               [](const tags::UserTextRecord& u) { return u.description.empty(); });
        if (it != links.end())
            links.erase(it);
        break;
    }
    default:
        break;
    }
}

constexpr ChangeField kFieldOrder[] = {
    ChangeField::Artist,  ChangeField::Album,    ChangeField::Title,      ChangeField::Year,
    ChangeField::Comment, ChangeField::Composer, ChangeField::OrigArtist, ChangeField::Copyright,
    ChangeField::Encoder, ChangeField::Url,
};

ChangeResult ResultOf(tags::UpdateOutcome outcome)
{
    switch (outcome) {
    case tags::UpdateOutcome::WrittenInPlace:
        return ChangeResult::Written;
    case tags::UpdateOutcome::Rewritten:
        return ChangeResult::Rewritten;
    case tags::UpdateOutcome::Untouched:
        return ChangeResult::Untouched;
    case tags::UpdateOutcome::Failed:
        return ChangeResult::Failed;
    }
    return ChangeResult::Failed;
}

} // namespace

bool IsYearText(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsDigit);
}

std::optional<std::int32_t> GenreFromText(std::string_view text)
{
    if (!text.empty() && std::all_of(text.begin(), text.end(), IsDigit)) {
        if (text.size() > 3)
            return std::nullopt;
        std::int32_t n = 0;
        for (char c : text)
            n = n * 10 + (c - '0');
        if (n < tags::kGenreCount)
            return n;
        return std::nullopt;
    }
    return tags::GenreNumber(text);
}

std::string_view ChangeResultName(ChangeResult result)
{
    switch (result) {
    case ChangeResult::Written:
        return "written";
    case ChangeResult::Rewritten:
        return "rewritten";
    case ChangeResult::Untouched:
        return "untouched";
    case ChangeResult::Failed:
        return "failed";
    }
    return "failed";
}

AppliedChanges ApplyTagChanges(const ChangeTagsOptions& options, int probeFlags, Id3v1Tag& id3v1,
                               Id3v2Tag& id3v2)
{
    AppliedChanges applied;
    const bool hadId3v1 = probeFlags & tags::kProbeId3v1;
    const bool hadId3v2 = probeFlags & tags::kProbeId3v2;

    // A missing tag is built from the other; at most one of the two applies.
    bool hasId3v1 = hadId3v1;
    bool hasId3v2 = hadId3v2;
    if (options.addId3v1 && !hasId3v1 && hasId3v2) {
        id3v1 = tags::Id3v1FromId3v2(id3v2, &applied.losses);
        // Taggers write the content type as the genre's plain name ("Rock")
        // far more often than as "(17)"; the number of such a name is the
        // ID3v1 genre, not "no genre".
        if (id3v1.genre == tags::kNoGenre && id3v2.TCON) {
            if (auto number = tags::GenreNumber(text::JoinValues(*id3v2.TCON)))
                id3v1.genre = *number;
        }
        hasId3v1 = true;
    } else if (options.addId3v2 && !hasId3v2 && hasId3v1) {
        id3v2 = tags::Id3v2FromId3v1(id3v1);
        hasId3v2 = true;
    }
    applied.writeId3v1 = hadId3v1 || options.addId3v1;
    applied.writeId3v2 = hadId3v2 || options.addId3v2;

    // A tag made from nothing gets the version a tag built from ID3v1 gets;
    // a record of version 0 would be written in the frames of version 2.2.
    if (!hasId3v2 && applied.writeId3v2)
        id3v2.version = kNewTagVersion;

    if (options.setVersion) {
        tags::UpgradeResult upgrade = tags::UpgradeId3v2Frames(id3v2, *options.setVersion);
        applied.losses = std::move(upgrade.losses);
    }

    for (ChangeField field : kFieldOrder) {
        const FieldRule& rule = options.Field(field);
        if (rule.change)
            SetFieldText(field, rule.text, id3v1, id3v2);
    }

    switch (options.genre.action) {
    case GenreAction::Leave:
        break;
    case GenreAction::Clear:
        id3v1.genre = tags::kNoGenre;
        id3v2.TCON.reset();
        break;
    case GenreAction::Set:
        if (auto name = tags::GenreName(options.genre.number)) {
            id3v1.genre = options.genre.number;
            id3v2.TCON = std::string(*name);
        }
        break;
    }

    for (ChangeField field : kFieldOrder) {
        if (options.Field(field).clear)
            ClearField(field, id3v1, id3v2);
    }

    // A text the conversion had to cut is no loss when a rule replaced it.
    constexpr std::pair<ChangeField, std::string_view> kId3v1Items[] = {
        {ChangeField::Artist, "ID3v1 artist"}, {ChangeField::Album, "ID3v1 album"},
        {ChangeField::Title, "ID3v1 title"},   {ChangeField::Year, "ID3v1 year"},
        {ChangeField::Comment, "ID3v1 comment"},
    };
    std::erase_if(applied.losses, [&options, &kId3v1Items](const tags::TagLoss& loss) {
        for (const auto& [field, item] : kId3v1Items) {
            const FieldRule& rule = options.Field(field);
            if (loss.item == item && (rule.change || rule.clear))
                return true;
        }
        return false;
    });
    return applied;
}

TrackChange ChangeTrackTags(const std::string& path, const ChangeTagsOptions& options)
{
    return ChangeTrackTags(path, options, platform::StatFile(path));
}

TrackChange ChangeTrackTags(const std::string& path, const ChangeTagsOptions& options,
                            const platform::Result<platform::FileIdentity>& before)
{
    TrackChange change;
    change.path = path;

    tags::MpegHeader header;
    Id3v1Tag id3v1 = tags::NewId3v1Tag();
    Id3v2Tag id3v2 = tags::NewId3v2Tag();
    change.probeFlags = tags::ProbeTrack(path, header, id3v1, id3v2, options.tagCodePage);
    // The room of the tag as read, before the rules change the record.
    const std::uint32_t id3v2Size = id3v2.size;
    if (change.probeFlags == 0) {
        if (std::string reason = CannotReadReason(path); !reason.empty()) {
            change.result = ChangeResult::Failed;
            change.reason = std::move(reason);
            return change;
        }
    }

    // The records as read, so that the update leaves a tag the rules did not
    // change exactly as it stands.
    const Id3v1Tag readId3v1 = id3v1;
    const Id3v2Tag readId3v2 = id3v2;
    AppliedChanges applied = ApplyTagChanges(options, change.probeFlags, id3v1, id3v2);
    change.losses = std::move(applied.losses);
    if (!applied.writeId3v1 && !applied.writeId3v2) {
        change.result = ChangeResult::Untouched;
        change.reason = "no tag, and no tag to add";
        return change;
    }

    tags::UpdateOptions update;
    update.mode =
        options.mode == ChangeMode::DryRun ? tags::UpdateMode::DryRun : tags::UpdateMode::Write;
    // The update checks the file against this step's probe instead of
    // probing it again. Without an identity (the stat failed) it takes its
    // own and reports why.
    if (before)
        update.probed =
            tags::PriorProbe{*before, change.probeFlags, id3v2Size, &readId3v1, &readId3v2};
    journal::Recorder* recorder = options.mode == ChangeMode::Write ? options.recorder : nullptr;
    if (recorder)
        update.beforeTagWrite = [recorder](const tags::TagWritePlan& plan) {
            return recorder->BeforeTagWrite(plan);
        };
    tags::UpdateResult result =
        tags::UpdateTrackTags(path, applied.writeId3v1 ? &id3v1 : nullptr,
                              applied.writeId3v2 ? &id3v2 : nullptr, options.tagCodePage, update);
    if (recorder)
        recorder->AfterTagWrite(path, result.outcome == tags::UpdateOutcome::WrittenInPlace ||
                                              result.outcome == tags::UpdateOutcome::Rewritten
                                          ? journal::StepDone::Yes
                                          : journal::StepDone::No);
    change.result = ResultOf(result.outcome);
    if (change.result == ChangeResult::Failed) {
        change.reason = result.status.message;
        change.losses.clear(); // nothing was stored, so nothing was lost
    } else {
        if (change.result == ChangeResult::Untouched)
            change.reason = result.note;
        change.losses.insert(change.losses.end(), result.losses.begin(), result.losses.end());
    }
    if (applied.writeId3v1) {
        // What the file holds afterwards: the texts as the code page and the
        // field widths let them be stored.
        const text::CodePage page = tags::Id3v1CodePage(id3v1, options.tagCodePage);
        const tags::Id3v1Block block = tags::EncodeId3v1(id3v1, page);
        Id3v1Tag stored = tags::NewId3v1Tag();
        if (tags::ReadId3v1(tags::ByteSpan(block), stored, page))
            id3v1 = std::move(stored);
    }
    if (applied.writeId3v1)
        change.id3v1 = std::move(id3v1);
    if (applied.writeId3v2)
        change.id3v2 = std::move(id3v2);
    return change;
}

std::size_t ChangeTagsReport::Tried() const
{
    std::size_t n = files.size();
    for (const std::size_t c : counted)
        n += c;
    return n;
}

std::size_t ChangeTagsReport::FilesWithLosses() const
{
    return countedLossy + static_cast<std::size_t>(std::count_if(
        files.begin(), files.end(), [](const ChangedFile& f) { return !f.losses.empty(); }));
}

std::size_t ChangeTagsReport::Count(ChangeResult result) const
{
    return counted[static_cast<std::size_t>(result)] +
           static_cast<std::size_t>(std::count_if(files.begin(), files.end(),
                                                  [result](const ChangedFile& f) {
                                                      return f.result == result;
                                                  }));
}

ChangeTagsReport ChangeFolderTags(std::string_view folder, const ChangeTagsOptions& options,
                                  const ChangeTagsHooks& hooks)
{
    ChangeTagsReport report;
    report.mode = options.mode;
    auto status = [&hooks](const std::string& s) {
        if (hooks.status)
            hooks.status(s);
    };

    // The whole list first, then the files: a rewrite puts a temporary file
    // beside the file, which a listing still going on must not meet.
    struct Listed {
        std::string path;
        bool isSymlink = false;
    };
    text::StringList<Listed> paths;
    ScanCallbacks scan;
    scan.perFile = [&paths, &hooks](const std::string& prefix, const platform::FolderEntry& entry) {
        text::ListAppend(paths, Listed{prefix + entry.name, entry.isSymlink});
        if (hooks.onListed)
            hooks.onListed(paths.size());
    };
    scan.recurse = hooks.recurse;
    scan.status = hooks.status;
    scan.keepGoing = hooks.keepGoing;
    report.scan = ScanFolderOrFiles(folder, options.files, scan);
    report.stopped = report.scan.stopped;

    if (!report.stopped && !paths.empty()) {
        OrderedWorkOptions work;
        // A journalled write waits for two flushes, its record's and its
        // own; twice the writers keep as many of the files' own flushes
        // going as without a journal, while the others wait on the
        // journal's flushes, which they share. Where the journal's flushes
        // cost nothing (tmpfs), more writers would only contend for the
        // processors.
        const bool journalled = options.recorder != nullptr && options.mode == ChangeMode::Write &&
                                options.recorder->FlushesWait();
        work.threads = options.threads != 0 ? options.threads
                                            : DiskWorkThreads() * (journalled ? 2 : 1);
        // Room for results to wait while the caller shows earlier ones.
        work.window = std::size_t{work.threads} * 4;
        // The status line names the file handed out last.
        std::size_t handedOut = 0;
        KeepGoing next = [&] {
            if (!ShouldContinue(hooks.keepGoing))
                return false;
            status(paths[handedOut++].path);
            return true;
        };
        report.stopped = RunOrdered<TrackChange>(
            paths.size(), work, next,
            [&paths, &options](std::size_t i, WorkGate& gate) {
                const std::string& path = paths[i].path;
                auto before = platform::StatFile(path);
                // Two paths to one file: the same device and inode. When the
                // file may have another path, another piece may have changed
                // it since the first look, so it is looked at again.
                const bool shared = paths[i].isSymlink || (before && before->links > 1);
                if (gate.Claim(before ? std::optional(WorkKey{before->device, before->inode})
                                      : std::nullopt,
                               shared) ||
                    shared)
                    before = platform::StatFile(path);
                return ChangeTrackTags(path, options, before);
            },
            [&](std::size_t i, TrackChange&& change) {
                // The report holds the path from here on: one copy per file.
                paths[i].path = std::string();
                if (hooks.onFile)
                    hooks.onFile(change);
                if (!hooks.keepFiles) {
                    ++report.counted[static_cast<std::size_t>(change.result)];
                    report.countedLossy += change.losses.empty() ? 0 : 1;
                    return;
                }
                text::ListAppend(report.files,
                                 ChangedFile{std::move(change.path), change.result,
                                             std::move(change.reason), std::move(change.losses)});
            });
    }
    status(std::string());
    return report;
}

std::string ChangeSummaryText(const ChangeTagsReport& report)
{
    const bool dry = report.mode == ChangeMode::DryRun;
    std::string s;
    if (report.Tried() == 0) {
        s = "No MP3 files found";
    } else {
        s = (dry ? "Checked " : "Processed ") + CountText(report.Tried(), "file", "files");
        struct Part {
            ChangeResult result;
            std::string_view word;
            std::string_view dryWord;
        };
        constexpr Part parts[] = {
            {ChangeResult::Written, "written", "would be written"},
            {ChangeResult::Rewritten, "rewritten", "would be rewritten"},
            {ChangeResult::Untouched, "untouched", "untouched"},
            {ChangeResult::Failed, "failed", "failed"},
        };
        std::string sep = ": ";
        for (const Part& part : parts) {
            const std::size_t n = report.Count(part.result);
            if (n == 0)
                continue;
            s += sep + std::to_string(n) + " " + std::string(dry ? part.dryWord : part.word);
            sep = ", ";
        }
    }
    if (const std::size_t lossy = report.FilesWithLosses(); lossy > 0)
        s += "; " + CountText(lossy, "file", "files") + " with losses";
    s += FolderErrorsText(report.scan);
    if (report.stopped)
        s += "; stopped";
    return s;
}

} // namespace pages
