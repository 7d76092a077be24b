// sorvane-cli tags: what "Process" on the Change Tags page does, with the
// same options, over every MP3 file of a folder; --dry-run shows what would
// be written and touches nothing.

#include <CLI/CLI.hpp>
#include <array>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/journal_job.h"
#include "cli/json_out.h"
#include "cli/progress.h"
#include "pages/common/job_options.h"
#include "pages/changetags/changetags_logic.h"
#include "tags/genres.h"
#include "tags/tag_convert.h"
#include "tags/tag_dates.h"
#include "text/codepage.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;
using pages::ChangeField;

// The option names of the ten field rows, in the page's order.
struct FieldOption {
    // Which rule of ChangeTagsOptions the row feeds: RunTags and AsksForAChange look the rule up
    // by this value, not by the row's place.
    ChangeField field;
    // Without dashes: AddTagsCommand builds two options from it, for "artist" both --artist and
    // --clear-artist.
    const char* name;
    // Stands in the middle of a help sentence, as in "Set the song name to TEXT", hence the lower
    // case.
    const char* label;
};
// A row's index here is also its index in texts, changeOptions and clears of TagsCommandOptions.
// One new row is enough to get both options, their storage and their copy into the rules.
constexpr FieldOption kFieldOptions[] = {
    {ChangeField::Artist, "artist", "artist"},
    {ChangeField::Album, "album", "album"},
    {ChangeField::Title, "title", "song name"},
    {ChangeField::Year, "year", "year"},
    {ChangeField::Comment, "comment", "comment"},
    {ChangeField::Composer, "composer", "composer"},
    {ChangeField::OrigArtist, "orig-artist", "original artist"},
    {ChangeField::Copyright, "copyright", "copyright"},
    {ChangeField::Url, "url", "URL"},
    {ChangeField::Encoder, "encoder", "encoder (\"Encoded by\")"},
};
// Sizes the per-field arrays below, so they grow with the table.
constexpr std::size_t kFields = std::size(kFieldOptions);

// CLI11 writes the parsed values straight into these members, so the object has to stay at one
// address until the parse is over. AddTagsCommand keeps it in a shared_ptr for that.
struct TagsCommandOptions {
    std::vector<std::string> paths; // one folder, or MP3 files
    bool addId3v1 = false;
    bool addId3v2 = false;
    int setVersion = 0; // 0: not given
    std::array<std::string, kFields> texts;
    // Kept so that RunTags can ask count(): the text alone can't tell --artist "" from no --artist
    // at all.
    std::array<CLI::Option*, kFields> changeOptions{};
    std::array<bool, kFields> clears{};
    std::string genre;
    CLI::Option* genreOption = nullptr;
    bool clearGenre = false;
    bool recurse = false;
    std::string codePage;
    bool dryRun = false;
    bool json = false;
    bool quiet = false;
};

// ---- What a tag holds, for --dry-run ---------------------------------------

using Fields = std::vector<std::pair<std::string, std::string>>;

// An absent value gives no entry, while a present one gives an entry even when its text is empty.
// The output so keeps "no such field" apart from "empty field".
void Put(Fields& out, const char* name, const tags::OptText& value)
{
    if (value)
        out.emplace_back(name, text::JoinValues(*value));
}

// Keys are the same as in Id3v2Fields, so the two tags of a file can be compared name by name.
Fields Id3v1Fields(const tags::Id3v1Tag& t)
{
    Fields f;
    Put(f, "artist", t.artist);
    Put(f, "album", t.album);
    Put(f, "title", t.title);
    Put(f, "year", t.year);
    Put(f, "comment", t.comment);
    // Track 0 stands for no track number in ID3v1.1, so it is left out and not shown as "0".
    if (t.track != 0)
        f.emplace_back("track", std::to_string(t.track));
    // A genre number without a name in the table gives no entry.
    if (auto name = tags::GenreName(t.genre))
        f.emplace_back("genre", std::string(*name));
    return f;
}

Fields Id3v2Fields(const tags::Id3v2Tag& t)
{
    Fields f;
    Put(f, "artist", t.TPE1);
    Put(f, "album", t.TALB);
    Put(f, "title", t.TIT2);
    // The year as it stands in the tag ("-500", "Unknown"), not its number.
    if (tags::HasDate(t.TDRC))
        f.emplace_back("year", tags::TimestampYear(t.TDRC));
    // One comment is shown, the record FindCommentRecord picks. If that record has no text it
    // still appears, as an empty comment.
    if (const tags::CommentRecord* c = tags::FindCommentRecord(t))
        Put(f, "comment", c->text.value_or(std::string()));
    Put(f, "composer", t.TCOM);
    Put(f, "orig-artist", t.TOPE);
    Put(f, "copyright", t.TCOP);
    // Links with a description are passed over. The break keeps "url" to a single entry, the first
    // link without a description.
    for (const auto& link : t.userLinks) {
        if (link.description.empty()) {
            Put(f, "url", link.value.value_or(std::string()));
            break;
        }
    }
    Put(f, "encoder", t.TENC);
    // Here the track is text and shown as it stands, so it may read "3/12", where ID3v1 has a
    // plain number.
    Put(f, "track", t.TRCK);
    Put(f, "genre", t.TCON);
    return f;
}

// dump() adds the quotes and the escapes, so a value holding a quote or a comma can't be confused
// with the separators of the line. By default it throws on text that is not valid UTF-8, so
// Printable's result has to be valid.
std::string Quoted(const std::string& s)
{
    // A JSON string is a quoted text any reader can take apart again.
    return Json(Printable(s)).dump();
}

// With artist A and year 1999 under the heading ID3v1 the line reads: ID3v1: artist "A", year
// "1999". "(empty)" means the tag is there but has none of the fields shown.
void PrintFieldsHuman(const std::string& heading, const Fields& fields)
{
    std::cout << "  " << heading << ':';
    if (fields.empty())
        std::cout << " (empty)";
    for (std::size_t i = 0; i < fields.size(); ++i)
        std::cout << (i == 0 ? " " : ", ") << fields[i].first << ' ' << Quoted(fields[i].second);
    std::cout << '\n';
}

void PutFields(JsonOut& out, const Fields& fields)
{
    out.StartObject();
    for (const auto& [name, value] : fields)
        out.Member(name, value);
    out.EndObject();
}

// ---- Output ----------------------------------------------------------------

void PrintFileHuman(const pages::TrackChange& c, bool dryRun)
{
    // A dry run reports the same result values as a real one. Only the two that mean a write get
    // "would be " in front; the others read the same in both modes.
    const bool wouldWrite = dryRun && (c.result == pages::ChangeResult::Written ||
                                       c.result == pages::ChangeResult::Rewritten);
    std::cout << Printable(c.path) << '\t' << (wouldWrite ? "would be " : "")
              << pages::ChangeResultName(c.result);
    if (!c.reason.empty())
        std::cout << ": " << Printable(c.reason);
    std::cout << '\n';
    for (const auto& loss : c.losses)
        std::cout << "  lost: " << Printable(loss.Text()) << '\n';
    // The tags themselves are listed in a dry run only, and not for a failed file.
    if (!dryRun || c.result == pages::ChangeResult::Failed)
        return;
    // A tag the file would not have prints no line here, while PutFile writes null for it.
    if (c.id3v1)
        PrintFieldsHuman("ID3v1", Id3v1Fields(*c.id3v1));
    if (c.id3v2)
        PrintFieldsHuman("ID3v2." + std::to_string(c.id3v2->version), Id3v2Fields(*c.id3v2));
}

// One file of "files", written as soon as the file is done.
void PutFile(JsonOut& out, const pages::TrackChange& c, bool dryRun)
{
    out.StartObject();
    out.Member("path", c.path);
    out.Member("result", pages::ChangeResultName(c.result));
    // The same text goes under "reason" for a failure and under "note" otherwise, so a reader of
    // the JSON can take "reason" beside "result" as a sign of failure.
    if (c.result == pages::ChangeResult::Failed)
        out.Member("reason", c.reason);
    else if (!c.reason.empty())
        out.Member("note", c.reason);
    // Written even when nothing was lost, as an empty array, so readers need not test for the key.
    out.Key("losses");
    out.StartArray();
    for (const auto& loss : c.losses) {
        out.StartObject();
        out.Member("item", loss.item);
        out.Member("reason", loss.reason);
        out.EndObject();
    }
    out.EndArray();
    // In a dry run of a file that did not fail, both keys are present, with null for a missing
    // tag. In all other cases neither is written.
    if (dryRun && c.result != pages::ChangeResult::Failed) {
        out.Key("id3v1");
        if (c.id3v1)
            PutFields(out, Id3v1Fields(*c.id3v1));
        else
            out.Null();
        out.Key("id3v2");
        if (c.id3v2) {
            out.StartObject();
            // PutFields is not used here because it closes the object, and "version" still has to
            // go in.
            for (const auto& [name, value] : Id3v2Fields(*c.id3v2))
                out.Member(name, value);
            out.Member("version", "2." + std::to_string(c.id3v2->version));
            out.EndObject();
        } else {
            out.Null();
        }
    }
    out.EndObject();
}

// True when the options ask for anything to be added, set or cleared.
bool AsksForAChange(const pages::ChangeTagsOptions& change)
{
    // The code page is not tested: alone it asks for no edit, so it does not get a run past this
    // check.
    if (change.addId3v1 || change.addId3v2 || change.setVersion.has_value() ||
        change.genre.action != pages::GenreAction::Leave)
        return true;
    for (std::size_t i = 0; i < kFields; ++i) {
        // The flags are tested and not the text, so --artist "" counts as a change.
        const pages::FieldRule& rule = change.Field(kFieldOptions[i].field);
        if (rule.change || rule.clear)
            return true;
    }
    return false;
}

// Everything that can be wrong with the options is checked first and ends with exit code 2, before
// recovery or the journal touch the disk. A journal that can't be begun gives 1. After that
// FinishJob decides the code from the report.
void RunTags(TagsCommandOptions& options, int& exitCode)
{
    auto page = ResolveTagCodePage(options.codePage);
    if (!page) {
        exitCode = 2;
        return;
    }

    pages::ChangeTagsOptions change;
    change.addId3v1 = options.addId3v1;
    change.addId3v2 = options.addId3v2;
    if (options.setVersion != 0)
        change.setVersion = options.setVersion;
    for (std::size_t i = 0; i < kFields; ++i) {
        pages::FieldRule& rule = change.Field(kFieldOptions[i].field);
        // Given at all, even as "", the row's Change box is ticked.
        rule.change = options.changeOptions[i]->count() > 0;
        // Both change and clear may be set for one field; they are passed on together and not
        // resolved here.
        rule.clear = options.clears[i];
        rule.text = options.texts[i];
    }
    // count() is asked, as for the fields, so --genre "" is looked up as a genre and not taken as
    // absent.
    if (options.genreOption->count() > 0) {
        auto number = pages::GenreFromText(options.genre);
        if (!number) {
            PrintError("unknown genre '" + Printable(options.genre) +
                       "' (a name of the genre table or its number, 0 to 147)");
            exitCode = 2;
            return;
        }
        change.genre = {pages::GenreAction::Set, *number};
    } else if (options.clearGenre) {
        change.genre = {pages::GenreAction::Clear, tags::kNoGenre};
    }
    change.tagCodePage = *page;
    change.mode = options.dryRun ? pages::ChangeMode::DryRun : pages::ChangeMode::Write;
    if (!AsksForAChange(change)) {
        // Like eyeD3 and mid3v2 without an edit: nothing is written, and
        // saying so beats rewriting every file to the same tags.
        PrintError("nothing to change: give at least one of --add-v1, --add-v2, --set-version, "
                   "--FIELD TEXT, --clear-FIELD, --genre, --clear-genre (see sorvane-cli tags "
                   "--help)");
        exitCode = 2;
        return;
    }

    auto paths = ResolveJobPaths(options.paths);
    if (!paths) {
        exitCode = 2;
        return;
    }
    change.files = paths->files;

    // Left out of a dry run, which must touch nothing. The result is dropped on purpose: a failed
    // recovery does not stop this job.
    if (!options.dryRun)
        (void)RecoverFirst();

    const bool recurse = options.recurse;
    std::unique_ptr<journal::JobWriter> jobJournal;
    if (!options.dryRun) {
        // Without a journal no file is changed, so this comes before ChangeFolderTags and a null
        // result ends the run.
        jobJournal = BeginJournal(journal::JobKind::ChangeTags, paths->folder,
                               pages::ChangeTagsJobOptions(change, recurse));
        if (!jobJournal) {
            exitCode = 1;
            return;
        }
        // Only borrowed: jobJournal keeps ownership and has to live until ChangeFolderTags has
        // returned.
        change.recorder = jobJournal.get();
    }

    // --json: the document is written as the files are done, each file's
    // object as soon as it and those before it are.
    std::optional<JsonOut> json;
    // The hooks hold references to locals of this function (json, line, listed, done), so they may
    // be called only while it runs.
    pages::ChangeTagsHooks hooks;
    hooks.recurse = [recurse] { return recurse; };
    hooks.keepGoing = StopOnInterrupt();
    ProgressLine line(ProgressFor(options.json, options.quiet));
    std::size_t listed = 0;
    std::size_t done = 0;
    // found replaces the count and is not added to it. The last value becomes the total that
    // Working shows.
    hooks.onListed = [&](std::size_t found) { line.Listing(listed = found); };
    const char* verb = options.dryRun ? "Checking" : "Changing tags";
    if (options.json) {
        json.emplace();
        json->StartObject();
        json->Key("files");
        json->StartArray();
        // --quiet is not looked at here: the JSON holds every file reported.
        hooks.onFile = [&json, &options](const pages::TrackChange& c) {
            PutFile(*json, c, options.dryRun);
        };
    } else {
        // A quiet run prints only failed files, yet done goes up for each one, so the third of 10
        // files shows as 3 of 10 whether or not rows were printed.
        hooks.onFile = [&](const pages::TrackChange& c) {
            if (!options.quiet || c.result == pages::ChangeResult::Failed) {
                line.Clear();
                PrintFileHuman(c, options.dryRun);
                if (line.enabled())
                    std::cout.flush(); // the row before the line comes back
            }
            line.Working(verb, ++done, listed);
        };
    }
    // Each file is printed as it is done: the report only counts them.
    hooks.keepFiles = false;
    const pages::ChangeTagsReport report = pages::ChangeFolderTags(paths->folder, change, hooks);
    // There is a journal only when files were written. It is told whether the run was stopped
    // early.
    if (jobJournal)
        FinishJournal(*jobJournal, report.stopped);
    line.Clear();

    PrintFolderErrors(report.scan);
    if (json) {
        // Closes the "files" array opened before the run. The document is written as a stream, so
        // these calls must keep this order, with Finish() after the outer object is closed.
        json->EndArray();
        json->Key("summary");
        json->StartObject();
        json->Member("total", report.Tried());
        // The results are listed by hand: a new ChangeResult needs a place here to be counted in
        // the summary.
        for (auto r : {pages::ChangeResult::Written, pages::ChangeResult::Rewritten,
                       pages::ChangeResult::Untouched, pages::ChangeResult::Failed})
            json->Member(pages::ChangeResultName(r), report.Count(r));
        json->Member("losses", report.FilesWithLosses());
        json->EndObject();
        if (options.dryRun)
            json->Member("dryRun", true);
        StreamFolderErrors(*json, report.scan);
        json->EndObject();
        json->Finish();
    } else {
        std::cout << pages::ChangeSummaryText(report) << '\n';
    }
    // Losses don't count as failures here; only failed files and the scan go into the exit code.
    exitCode = FinishJob(ExitCodeOf(report.Count(pages::ChangeResult::Failed) > 0, report.scan),
                         pages::ChangeSummaryText(report));
}

} // namespace

void AddTagsCommand(CLI::App& app, int& exitCode)
{
    // Shared with the callback below, which runs during the parse, after this function has
    // returned.
    auto options = std::make_shared<TagsCommandOptions>();
    auto* cmd = app.add_subcommand(
        "tags",
        "Change the tags of every MP3 file in FOLDER, as \"Process\" on the Change Tags page");
    cmd->add_flag("--add-v1", options->addId3v1,
                  "Add an ID3v1.1 tag, built from the ID3v2 tag, where a file has none");
    cmd->add_flag("--add-v2", options->addId3v2,
                  "Add an ID3v2 tag, built from the ID3v1 tag, where a file has none (version "
                  "2.4 unless --set-version says otherwise)");
    cmd->add_option("--set-version", options->setVersion,
                    "Write every ID3v2 tag as version 2.3 or 2.4 (older tags are upgraded)")
        ->type_name("INT:{3,4}")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                // "2.4" is what users call the version; the option takes
                // the minor number the page's combo stands for.
                return value == "3" || value == "4" ? std::string()
                                                    : "'" + value +
                                                          "' is not a version it writes: use 3 or "
                                                          "4 (for ID3v2.3 or ID3v2.4)";
            },
            ""));
    for (std::size_t i = 0; i < kFields; ++i) {
        const FieldOption& f = kFieldOptions[i];
        const std::string label = f.label;
        const bool year = f.field == ChangeField::Year;
        auto* opt = cmd->add_option(std::string("--") + f.name, options->texts[i],
                                    "Set the " + label + " to " + (year ? "DIGITS" : "TEXT") +
                                        " (\"\" sets an empty text)");
        opt->option_text(year ? "DIGITS" : "TEXT");
        if (year)
            opt->check(CLI::Validator(
                [](std::string& value) -> std::string {
                    // In CLI11 an empty string from a validator means the value is accepted; any
                    // other string is the error message.
                    return pages::IsYearText(value) ? std::string()
                                                    : "the year takes digits only: '" + value + "'";
                },
                ""));
        // RunTags calls count() on every slot without a null check, so each pass of the loop has
        // to fill its own.
        options->changeOptions[i] = opt;
        cmd->add_flag(std::string("--clear-") + f.name, options->clears[i],
                      "Remove the " + label + " (after any --" + f.name + ")");
    }
    options->genreOption =
        cmd->add_option("--genre", options->genre,
                        "Set the genre: a name of the ID3v1 genre table (case ignored) or its "
                        "number, 0 to 147");
    auto* clearGenre = cmd->add_flag("--clear-genre", options->clearGenre, "Remove the genre");
    // Giving both is a parse error, so RunTags never has to choose between them. The field options
    // have no such bar: --artist and --clear-artist may be given together.
    options->genreOption->excludes(clearGenre);
    cmd->add_flag("--recurse", options->recurse, "Include the subfolders");
    AddTagCodePageOption(*cmd, options->codePage);
    cmd->add_flag("--dry-run", options->dryRun,
                  "Show what would be written to each file, and write nothing");
    cmd->add_flag("--json", options->json, "Print one JSON object with \"files\" and \"summary\"");
    AddQuietOption(*cmd, options->quiet);
    AddJobPathsArgument(*cmd, options->paths);
    // The lambda's copy of the pointer keeps the options alive. exitCode is held by reference, so
    // the caller's variable must outlive the parse.
    cmd->callback([options, &exitCode] { RunTags(*options, exitCode); });
}

} // namespace cli
