// sorvane-cli probe: what ProbeTrack finds in each file, as a listing or as
// one JSON object.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/json_out.h"
#include "pages/common/ordered_work.h"
#include "tags/genres.h"
#include "tags/probe.h"

namespace cli {

namespace {

// Filled in by the command-line parser and read by RunProbe once parsing is done. codePage stays
// the text the user gave until RunProbe resolves it.
struct ProbeOptions {
    std::vector<std::string> files;
    std::string codePage;
    bool json = false;
};

// What one probe found. The tag and header members hold something to show only where the matching
// bit of flags is set, so the writers below test the bit first.
struct Probed {
    std::string path;
    int flags = 0;
    std::string error; // why the file could not be read; empty when it could
    tags::MpegHeader header;
    tags::Id3v1Tag id3v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag id3v2 = tags::NewId3v2Tag();
    text::CodePageDecision codePage; // the page the 8-bit texts were read with
};

// ProbeTrack answers 0 both for a file it cannot open and for one with
// nothing in it; this tells the two apart. A folder opens for reading on
// Linux but is no file.
std::string OpenError(const std::string& path)
{
    // errno is read straight after the failed open, before another call can change it.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::strerror(errno);
    struct stat st {};
    // The error number is kept in err before fclose, which may set errno itself. A folder that
    // opened is reported with EISDIR.
    int err = ::fstat(::fileno(f), &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
    std::fclose(f);
    // An empty answer means the file can be opened and simply holds nothing ProbeTrack knows. It
    // is then listed as read, with flags 0.
    return err ? std::strerror(err) : std::string();
}

// Runs on the reading threads, several at a time, so it works only on its arguments and its own
// result.
Probed ProbeOne(const std::string& path, const text::TagCodePage& page)
{
    Probed p;
    p.path = path;
    p.flags = tags::ProbeTrack(path, p.header, p.id3v1, p.id3v2, page, tags::FrameBodies::All,
                               &p.codePage);
    // Only a result of 0 is ambiguous, so the second open is spared for every file in which
    // something was found.
    if (p.flags == 0)
        p.error = OpenError(path);
    return p;
}

// The id is taken by length, since it need not end in a zero byte: three characters up to version
// 2.2 ("TT2"), four from 2.3 on ("TIT2"). It is cut at a zero byte if there is one, and passed
// through Printable because it comes from the file.
std::string FrameId(const tags::FrameRecord& f, int version)
{
    std::size_t len = version <= 2 ? 3 : 4;
    std::string id(f.id.data(), len);
    return Printable(id.substr(0, id.find('\0')));
}

// Three of the four characters are the language code. A code of zero bytes gives an empty string.
std::string Language(const std::array<char, 4>& lang)
{
    std::string s(lang.data(), 3);
    return Printable(s.substr(0, s.find('\0')));
}

// ---- JSON: written file by file, the shape fixed here

void PutText(JsonOut& out, const tags::OptText& t)
{
    // Three shapes come out of here: null for an absent text, a string for a single value (an
    // empty one stays ""), and an array for values parted by zero bytes.
    if (!t) {
        out.Null();
        return;
    }
    if (t->find('\0') == std::string::npos) {
        out.String(*t);
        return;
    }
    // A version 2.4 frame of several values: an array of them.
    out.StartArray();
    std::size_t start = 0;
    while (true) {
        const auto nul = t->find('\0', start);
        // substr takes npos as "up to the end", which serves the last value. "A\0B" gives "A" and
        // "B"; a zero byte at the very end adds an empty last value.
        out.String(std::string_view(*t).substr(start, nul == std::string::npos ? nul : nul - start));
        if (nul == std::string::npos)
            break;
        start = nul + 1;
    }
    out.EndArray();
}

// All parts are written even for a stamp that was not in the tag; a reader tells the two apart by
// "present".
void PutStamp(JsonOut& out, const char* key, const tags::Id3Timestamp& s)
{
    out.Key(key);
    out.StartObject();
    out.Member("year", s.year);
    out.Member("month", s.month);
    out.Member("day", s.day);
    out.Member("hour", s.hour);
    out.Member("minute", s.minute);
    out.Member("second", s.second);
    out.Member("present", s.present);
    out.EndObject();
}

// The fields go out as the numbers the header holds. Only the listing turns version, layer and
// channel mode into names.
void PutMpeg(JsonOut& out, const tags::MpegHeader& h)
{
    out.StartObject();
    out.Member("versionId", h.versionId);
    out.Member("layer", h.layer);
    out.Member("protection", h.protection);
    out.Member("bitrate", h.bitrate);
    out.Member("sampleRate", h.sampleRate);
    out.Member("privateBit", h.privateBit);
    out.Member("channelMode", h.channelMode);
    out.Member("modeExtension", h.modeExtension);
    out.Member("copyright", h.copyright);
    out.Member("original", h.original);
    out.Member("emphasis", h.emphasis);
    out.EndObject();
}

void PutId3v1(JsonOut& out, const tags::Id3v1Tag& t)
{
    out.StartObject();
    out.Member("title", t.title);
    out.Member("artist", t.artist);
    out.Member("album", t.album);
    out.Member("year", t.year);
    out.Member("comment", t.comment);
    out.Member("genre", t.genre);
    out.Member("track", t.track);
    out.EndObject();
}

// Every key is written for every tag, with null for an absent text, so a reader can rely on the
// same keys whatever the file holds. A new text field has to be added here and to the table in
// PrintListing, as the two are kept apart.
void PutId3v2(JsonOut& out, const tags::Id3v2Tag& t)
{
    out.StartObject();
    out.Member("version", t.version);
    out.Member("revision", t.revision);
    out.Member("size", t.size);
    out.Member("flags", t.flags);
    out.Member("TLEN", t.TLEN);
    out.Member("TBPM", t.TBPM);
    out.Member("TDLY", t.TDLY);
    PutStamp(out, "TDEN", t.TDEN);
    PutStamp(out, "TDOR", t.TDOR);
    PutStamp(out, "TDRC", t.TDRC);
    PutStamp(out, "TDRL", t.TDRL);
    PutStamp(out, "TDTG", t.TDTG);
    // The table holds pointers into t and copies no text; it is used up before t can go away.
    const std::pair<const char*, const tags::OptText*> texts[] = {
        {"TALB", &t.TALB}, {"TCOM", &t.TCOM}, {"TCON", &t.TCON}, {"TCOP", &t.TCOP},
        {"TENC", &t.TENC}, {"TEXT", &t.TEXT}, {"TFLT", &t.TFLT}, {"TIT1", &t.TIT1},
        {"TIT2", &t.TIT2}, {"TIT3", &t.TIT3}, {"TLAN", &t.TLAN}, {"TMED", &t.TMED},
        {"TMOO", &t.TMOO}, {"TOAL", &t.TOAL}, {"TOFN", &t.TOFN}, {"TOLY", &t.TOLY},
        {"TOPE", &t.TOPE}, {"TOWN", &t.TOWN}, {"TPE1", &t.TPE1}, {"TPE2", &t.TPE2},
        {"TPE3", &t.TPE3}, {"TPE4", &t.TPE4}, {"TPOS", &t.TPOS}, {"TPRO", &t.TPRO},
        {"TPUB", &t.TPUB}, {"TRCK", &t.TRCK}, {"TRSN", &t.TRSN}, {"TRSO", &t.TRSO},
        {"TSOA", &t.TSOA}, {"TSOP", &t.TSOP}, {"TSOT", &t.TSOT}, {"TSSE", &t.TSSE},
        {"TSST", &t.TSST}, {"WCOM", &t.WCOM}, {"WCOP", &t.WCOP}, {"WOAF", &t.WOAF},
        {"WOAR", &t.WOAR}, {"WOAS", &t.WOAS}, {"WORS", &t.WORS}, {"WPAY", &t.WPAY},
        {"WPUB", &t.WPUB},
    };
    for (const auto& [name, value] : texts) {
        out.Key(name);
        PutText(out, *value);
    }
    // These two are plain strings, not optional ones: when not set they show as "" here, while the
    // listing leaves them out.
    out.Member("TKEY", t.TKEY);
    out.Member("TSRC", t.TSRC);
    out.Key("comments");
    out.StartArray();
    for (const auto& c : t.comments) {
        out.StartObject();
        out.Member("language", Language(c.language));
        out.Member("description", c.description);
        out.Member("text", c.text);
        out.EndObject();
    }
    out.EndArray();
    // User texts and user links are lists of the same record type, so one function writes both;
    // only the key differs.
    auto users = [&out](const char* key, const text::StringList<tags::UserTextRecord>& list) {
        out.Key(key);
        out.StartArray();
        for (const auto& u : list) {
            out.StartObject();
            out.Member("description", u.description);
            out.Key("value");
            PutText(out, u.value);
            out.EndObject();
        }
        out.EndArray();
    };
    users("userTexts", t.userTexts);
    users("userLinks", t.userLinks);
    out.Key("frames");
    out.StartArray();
    for (const auto& f : t.frames) {
        out.StartObject();
        // The version of the tag decides how many characters the frame's id has.
        out.Member("id", FrameId(f, t.version));
        out.Member("size", f.size);
        out.Member("flags", f.flags);
        out.EndObject();
    }
    out.EndArray();
    out.EndObject();
}

// One entry of "files". The keys "mpeg", "id3v1" and "id3v2" are always there, null when the part
// was not found; "reason" appears only for a file that could not be read.
void PutProbed(JsonOut& out, const Probed& p)
{
    out.StartObject();
    out.Member("path", p.path);
    out.Member("result", p.error.empty() ? "read" : "failed");
    if (!p.error.empty())
        out.Member("reason", p.error);
    out.Member("flags", p.flags);
    out.Member("codePage", text::CodePageName(p.codePage.page));
    out.Member("detected", p.codePage.detected);
    out.Key("mpeg");
    if (p.flags & tags::kProbeMpeg)
        PutMpeg(out, p.header);
    else
        out.Null();
    out.Key("id3v1");
    if (p.flags & tags::kProbeId3v1)
        PutId3v1(out, p.id3v1);
    else
        out.Null();
    out.Key("id3v2");
    if (p.flags & tags::kProbeId3v2)
        PutId3v2(out, p.id3v2);
    else
        out.Null();
    out.EndObject();
}

// ---- Listing

std::string Shown(const tags::OptText& t)
{
    // An absent text shows as (none) without quotes, so it cannot be mistaken for an empty one,
    // shown as "". Several values are joined into one text before printing.
    return t ? "\"" + Printable(text::JoinValues(*t)) + "\"" : std::string("(none)");
}

// Year, then the month and day when set, then the time when set: a year
// read from TYER shows as "1966", not as a made-up date.
std::string StampText(const tags::Id3Timestamp& s)
{
    char buf[64];
    // n counts the characters written so far, and each later part is added at that place. 1 April
    // 1999 at 13:05 gives "1999-04-01 13:05:00".
    int n = std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(s.year));
    if (s.month)
        n += std::snprintf(buf + n, sizeof buf - n, "-%02u-%02u", unsigned{s.month},
                           unsigned{s.day});
    // A time of exactly 00:00:00 is not told apart from a time that was not set, and is left out.
    if (s.hour || s.minute || s.second)
        std::snprintf(buf + n, sizeof buf - n, " %02u:%02u:%02u", unsigned{s.hour},
                      unsigned{s.minute}, unsigned{s.second});
    return buf;
}

const char* VersionName(unsigned id)
{
    // Indexed by the two-bit field as it stands in the MPEG frame header, so the order of the
    // names must not change. The mask keeps any other value inside the table.
    static const char* const names[] = {"MPEG-2.5", "reserved version", "MPEG-2", "MPEG-1"};
    return names[id & 3];
}

const char* LayerName(unsigned layer)
{
    // The header counts layers backwards: 1 is Layer III and 3 is Layer I.
    static const char* const names[] = {"reserved layer", "Layer III", "Layer II", "Layer I"};
    return names[layer & 3];
}

const char* ChannelName(unsigned mode)
{
    static const char* const names[] = {"stereo", "joint stereo", "dual channel", "mono"};
    return names[mode & 3];
}

std::string GenreText(std::int32_t genre)
{
    // The number is always shown, with the name behind it when the genre table has one: 17 gives
    // "17 (Rock)". A number without a name is followed by "(none)".
    auto name = tags::GenreName(genre);
    return std::to_string(genre) + (name ? " (" + std::string(*name) + ")" : " (none)");
}

// Writes to the stream it is given, not to std::cout, because it runs on a reading thread and the
// text is printed later in its turn. A file that could not be read gets its path and the error,
// nothing more.
void PrintListing(std::ostream& out, const Probed& p)
{
    out << Printable(p.path) << '\n';
    if (!p.error.empty()) {
        out << "  error: " << p.error << '\n';
        return;
    }
    out << "  flags: " << p.flags;
    if (p.flags == 0)
        out << " (no MPEG audio, no tag)";
    out << '\n';
    out << "  code page: " << text::CodePageName(p.codePage.page)
        << (p.codePage.detected ? " (detected)" : "") << '\n';
    if (p.flags & tags::kProbeMpeg) {
        const auto& h = p.header;
        // A set protection bit means that the frames carry no checksum, so ", CRC" is added when
        // the bit is clear.
        out << "  MPEG: " << VersionName(h.versionId) << ' ' << LayerName(h.layer) << ", "
            << h.bitrate << " kbit/s, " << h.sampleRate << " Hz, " << ChannelName(h.channelMode)
            << (h.protection ? "" : ", CRC") << '\n';
    }
    if (p.flags & tags::kProbeId3v1) {
        const auto& t = p.id3v1;
        // A track number marks the 1.1 form of the tag, which keeps it in the last byte of the
        // comment. All fields of this short tag are listed, the absent ones as (none).
        out << "  ID3v1" << (t.track ? ".1" : "") << ":\n"
            << "    title:   " << Shown(t.title) << '\n'
            << "    artist:  " << Shown(t.artist) << '\n'
            << "    album:   " << Shown(t.album) << '\n'
            << "    year:    " << Shown(t.year) << '\n'
            << "    comment: " << Shown(t.comment) << '\n'
            << "    genre:   " << GenreText(t.genre) << '\n'
            << "    track:   " << t.track << '\n';
    }
    if (p.flags & tags::kProbeId3v2) {
        const auto& t = p.id3v2;
        out << "  ID3v2." << t.version << '.' << t.revision << ", " << t.size << " bytes\n";
        // Title, artist, album and track come first, the rest after them. Unlike in the JSON, only
        // the texts that are present get a line.
        const std::pair<const char*, const tags::OptText*> texts[] = {
            {"TIT2", &t.TIT2}, {"TPE1", &t.TPE1}, {"TALB", &t.TALB}, {"TRCK", &t.TRCK},
            {"TCON", &t.TCON}, {"TCOM", &t.TCOM}, {"TOPE", &t.TOPE}, {"TCOP", &t.TCOP},
            {"TENC", &t.TENC}, {"TEXT", &t.TEXT}, {"TFLT", &t.TFLT}, {"TIT1", &t.TIT1},
            {"TIT3", &t.TIT3}, {"TLAN", &t.TLAN}, {"TMED", &t.TMED}, {"TMOO", &t.TMOO},
            {"TOAL", &t.TOAL}, {"TOFN", &t.TOFN}, {"TOLY", &t.TOLY}, {"TOWN", &t.TOWN},
            {"TPE2", &t.TPE2}, {"TPE3", &t.TPE3}, {"TPE4", &t.TPE4}, {"TPOS", &t.TPOS},
            {"TPRO", &t.TPRO}, {"TPUB", &t.TPUB}, {"TRSN", &t.TRSN}, {"TRSO", &t.TRSO},
            {"TSOA", &t.TSOA}, {"TSOP", &t.TSOP}, {"TSOT", &t.TSOT}, {"TSSE", &t.TSSE},
            {"TSST", &t.TSST}, {"WCOM", &t.WCOM}, {"WCOP", &t.WCOP}, {"WOAF", &t.WOAF},
            {"WOAR", &t.WOAR}, {"WOAS", &t.WOAS}, {"WORS", &t.WORS}, {"WPAY", &t.WPAY},
            {"WPUB", &t.WPUB},
        };
        for (const auto& [name, value] : texts) {
            if (*value)
                out << "    " << name << ": " << Shown(*value) << '\n';
        }
        if (!t.TKEY.empty())
            out << "    TKEY: \"" << Printable(t.TKEY) << "\"\n";
        if (!t.TSRC.empty())
            out << "    TSRC: \"" << Printable(t.TSRC) << "\"\n";
        // Zero counts as "not set" for these numbers and gets no line.
        const std::pair<const char*, std::int32_t> numbers[] = {
            {"TLEN", t.TLEN}, {"TBPM", t.TBPM}, {"TDLY", t.TDLY}};
        for (const auto& [name, value] : numbers) {
            if (value)
                out << "    " << name << ": " << value << '\n';
        }
        const std::pair<const char*, const tags::Id3Timestamp*> stamps[] = {{"TDRC", &t.TDRC},
                                                                            {"TDOR", &t.TDOR},
                                                                            {"TDEN", &t.TDEN},
                                                                            {"TDRL", &t.TDRL},
                                                                            {"TDTG", &t.TDTG}};
        for (const auto& [name, value] : stamps) {
            if (value->present)
                out << "    " << name << ": " << StampText(*value) << '\n';
        }
        for (const auto& c : t.comments)
            out << "    COMM [" << Language(c.language) << "] \"" << Printable(c.description)
                << "\": " << Shown(c.text) << '\n';
        for (const auto& u : t.userTexts)
            out << "    TXXX \"" << Printable(u.description) << "\": " << Shown(u.value) << '\n';
        for (const auto& u : t.userLinks)
            out << "    WXXX \"" << Printable(u.description) << "\": " << Shown(u.value) << '\n';
        for (const auto& f : t.frames) {
            char flags[8];
            // Padded to four hexadecimal digits: flags of 0x40 print as 0x0040.
            std::snprintf(flags, sizeof flags, "%04x", unsigned{f.flags});
            out << "    " << FrameId(f, t.version) << ": " << f.size << " bytes kept, flags 0x"
                << flags << '\n';
        }
    }
}

void RunProbe(const ProbeOptions& options, int& exitCode)
{
    // Resolved before any output is begun, so a bad code page ends with exit code 2 and no
    // half-written JSON document.
    auto page = ResolveTagCodePage(options.codePage);
    if (!page) {
        exitCode = 2;
        return;
    }
    // Only the function that takes the finished files in order changes these two, so they need no
    // lock. done counts every file handled, the failed ones too.
    std::size_t failed = 0;
    std::size_t done = 0;
    // Made only when JSON is asked for; further down, whether it holds a value decides between the
    // two forms of output.
    std::optional<JsonOut> json;
    if (options.json) {
        // The shape of every command's document: the list, then "summary".
        json.emplace();
        json->StartObject();
        json->Key("files");
        json->StartArray();
    }
    // Several files are read at once, and each is written out where it was
    // read, so that the thread that prints only puts the texts in order:
    // each is printed, in the order given, as soon as it and those before
    // it are read.
    struct Written {
        // The path and the error travel beside the finished text, so that the printing side can
        // report a failure without the tags, which are dropped on the reading thread.
        std::string path;
        std::string error;
        std::string text; // the file's JSON object or its listing
    };
    const bool asJson = options.json;
    const auto threads = pages::ScanReadOptions();
    (void)pages::RunOrdered<Written>(
        options.files.size(), threads,
        // Nobody reads the rest (a closed pipe): stop.
        [] { return !OutputFailed(); },
        [&options, &page, asJson](std::size_t i, pages::WorkGate&) {
            // The options and the code page are shared by all reading threads and must only be
            // read here.
            const Probed p = ProbeOne(options.files[i], *page);
            Written w{p.path, p.error, {}};
            if (asJson) {
                // An object in "files": two levels down.
                JsonOut out(w.text, 2);
                PutProbed(out, p);
            } else {
                // Built whole in memory: listings written straight to std::cout from several
                // threads would run into one another.
                std::ostringstream listing;
                PrintListing(listing, p);
                w.text = std::move(listing).str();
            }
            return w;
        },
        [&](std::size_t, Written&& w) {
            // A failed file is reported as an error in addition to its entry in the output, and
            // does not stop the files after it.
            if (!w.error.empty()) {
                ++failed;
                PrintError("cannot read " + Printable(w.path) + ": " + w.error);
            }
            if (json) {
                // The object was already written out with its indentation by the reading thread,
                // so it goes in as it is.
                json->Raw(w.text);
            } else {
                // The blank line goes before each listing except the first, so none trails after
                // the last.
                if (done > 0)
                    std::cout << '\n';
                std::cout << w.text;
            }
            ++done;
        });
    // Also reached when the run was stopped early, so the array and the objects are closed again.
    // With five files of which one failed, the summary says total 5, read 4, failed 1.
    if (json) {
        json->EndArray();
        json->Key("summary");
        json->StartObject();
        json->Member("total", done);
        json->Member("read", done - failed);
        json->Member("failed", failed);
        json->EndObject();
        json->EndObject();
        json->Finish();
    }
    // One unreadable file is enough for a code of 1. FinishJob has the last word on the exit code.
    exitCode = FinishJob(failed > 0 ? 1 : 0, "read " + std::to_string(done) + " of " +
                                                 std::to_string(options.files.size()) + " files");
}

} // namespace

void AddProbeCommand(CLI::App& app, int& exitCode)
{
    // Shared because the parser writes into the options after this function has returned. The
    // callback's copy of the pointer keeps them alive until then; exitCode is held by reference
    // and must outlive the parsing.
    auto options = std::make_shared<ProbeOptions>();
    auto* cmd =
        app.add_subcommand("probe", "Show the MPEG header and the ID3 tags read from files");
    cmd->add_flag("--json", options->json,
                  "Print one JSON object: \"files\", an object per file, and \"summary\"");
    AddTagCodePageOption(*cmd, options->codePage);
    // At least one file is required, so the parser turns down an empty list before RunProbe is
    // called.
    cmd->add_option("FILE", options->files, "MP3 files to read")->required();
    cmd->callback([options, &exitCode] { RunProbe(*options, exitCode); });
}

} // namespace cli
