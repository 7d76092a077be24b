// sorvane-cli probe: what ProbeTrack finds in each file, as a listing or as
// one JSON object.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cli/commands.h"
#include "cli/common.h"
#include "tags/genres.h"
#include "tags/probe.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

struct ProbeOptions {
    std::vector<std::string> files;
    std::string codePage;
    bool json = false;
};

struct Probed {
    std::string path;
    int flags = 0;
    std::string error; // why the file could not be read; empty when it could
    tags::MpegHeader header;
    tags::Id3v1Tag id3v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag id3v2 = tags::NewId3v2Tag();
};

// ProbeTrack answers 0 both for a file it cannot open and for one with
// nothing in it; this tells the two apart. A folder opens for reading on
// Linux but is no file.
std::string OpenError(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::strerror(errno);
    struct stat st {};
    int err = ::fstat(::fileno(f), &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
    std::fclose(f);
    return err ? std::strerror(err) : std::string();
}

Probed ProbeOne(const std::string& path, text::CodePage page)
{
    Probed p;
    p.path = path;
    p.flags = tags::ProbeTrack(path, p.header, p.id3v1, p.id3v2, page);
    if (p.flags == 0)
        p.error = OpenError(path);
    return p;
}

std::string FrameId(const tags::FrameRecord& f, int version)
{
    std::size_t len = version <= 2 ? 3 : 4;
    std::string id(f.id.data(), len);
    return Printable(id.substr(0, id.find('\0')));
}

std::string Language(const std::array<char, 4>& lang)
{
    std::string s(lang.data(), 3);
    return Printable(s.substr(0, s.find('\0')));
}

// ---- JSON

Json TextJson(const tags::OptText& t)
{
    if (!t)
        return nullptr;
    if (t->find('\0') == std::string::npos)
        return Printable(*t);
    Json values = Json::array();
    std::size_t start = 0;
    while (true) {
        auto nul = t->find('\0', start);
        values.push_back(Printable(t->substr(start, nul == std::string::npos ? nul : nul - start)));
        if (nul == std::string::npos)
            break;
        start = nul + 1;
    }
    return values;
}

Json OptJson(const tags::OptText& t)
{
    return t ? Json(Printable(*t)) : Json(nullptr);
}

Json StampJson(const tags::Id3Timestamp& s)
{
    return Json{{"year", s.year},     {"month", s.month},   {"day", s.day},        {"hour", s.hour},
                {"minute", s.minute}, {"second", s.second}, {"present", s.present}};
}

Json MpegJson(const tags::MpegHeader& h)
{
    return Json{{"versionId", h.versionId},     {"layer", h.layer},
                {"protection", h.protection},   {"bitrate", h.bitrate},
                {"sampleRate", h.sampleRate},   {"privateBit", h.privateBit},
                {"channelMode", h.channelMode}, {"modeExtension", h.modeExtension},
                {"copyright", h.copyright},     {"original", h.original},
                {"emphasis", h.emphasis}};
}

Json Id3v1Json(const tags::Id3v1Tag& t)
{
    return Json{
        {"title", OptJson(t.title)}, {"artist", OptJson(t.artist)},   {"album", OptJson(t.album)},
        {"year", OptJson(t.year)},   {"comment", OptJson(t.comment)}, {"genre", t.genre},
        {"track", t.track}};
}

Json Id3v2Json(const tags::Id3v2Tag& t)
{
    Json j;
    j["version"] = t.version;
    j["revision"] = t.revision;
    j["size"] = t.size;
    j["flags"] = t.flags;
    j["TLEN"] = t.TLEN;
    j["TBPM"] = t.TBPM;
    j["TDLY"] = t.TDLY;
    j["TDEN"] = StampJson(t.TDEN);
    j["TDOR"] = StampJson(t.TDOR);
    j["TDRC"] = StampJson(t.TDRC);
    j["TDRL"] = StampJson(t.TDRL);
    j["TDTG"] = StampJson(t.TDTG);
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
    for (const auto& [name, value] : texts)
        j[name] = TextJson(*value);
    j["TKEY"] = Printable(t.TKEY);
    j["TSRC"] = Printable(t.TSRC);
    Json comments = Json::array();
    for (const auto& c : t.comments)
        comments.push_back({{"language", Language(c.language)},
                            {"description", Printable(c.description)},
                            {"text", OptJson(c.text)}});
    j["comments"] = comments;
    auto users = [](const text::StringList<tags::UserTextRecord>& list) {
        Json a = Json::array();
        for (const auto& u : list)
            a.push_back({{"description", Printable(u.description)}, {"value", TextJson(u.value)}});
        return a;
    };
    j["userTexts"] = users(t.userTexts);
    j["userLinks"] = users(t.userLinks);
    Json frames = Json::array();
    for (const auto& f : t.frames)
        frames.push_back({{"id", FrameId(f, t.version)}, {"size", f.size}, {"flags", f.flags}});
    j["frames"] = frames;
    return j;
}

Json ProbedJson(const Probed& p)
{
    Json j;
    j["path"] = Printable(p.path);
    j["result"] = p.error.empty() ? "read" : "failed";
    if (!p.error.empty())
        j["reason"] = p.error;
    j["flags"] = p.flags;
    j["mpeg"] = (p.flags & tags::kProbeMpeg) ? MpegJson(p.header) : Json(nullptr);
    j["id3v1"] = (p.flags & tags::kProbeId3v1) ? Id3v1Json(p.id3v1) : Json(nullptr);
    j["id3v2"] = (p.flags & tags::kProbeId3v2) ? Id3v2Json(p.id3v2) : Json(nullptr);
    return j;
}

// ---- Listing

std::string Shown(const tags::OptText& t)
{
    return t ? "\"" + Printable(text::JoinValues(*t)) + "\"" : std::string("(none)");
}

// Year, then the month and day when set, then the time when set: a year
// read from TYER shows as "1966", not as a made-up date.
std::string StampText(const tags::Id3Timestamp& s)
{
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(s.year));
    if (s.month)
        n += std::snprintf(buf + n, sizeof buf - n, "-%02u-%02u", unsigned{s.month},
                           unsigned{s.day});
    if (s.hour || s.minute || s.second)
        std::snprintf(buf + n, sizeof buf - n, " %02u:%02u:%02u", unsigned{s.hour},
                      unsigned{s.minute}, unsigned{s.second});
    return buf;
}

const char* VersionName(unsigned id)
{
    static const char* const names[] = {"MPEG-2.5", "reserved version", "MPEG-2", "MPEG-1"};
    return names[id & 3];
}

const char* LayerName(unsigned layer)
{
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
    auto name = tags::GenreName(genre);
    return std::to_string(genre) + (name ? " (" + std::string(*name) + ")" : " (none)");
}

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
    if (p.flags & tags::kProbeMpeg) {
        const auto& h = p.header;
        out << "  MPEG: " << VersionName(h.versionId) << ' ' << LayerName(h.layer) << ", "
            << h.bitrate << " kbit/s, " << h.sampleRate << " Hz, " << ChannelName(h.channelMode)
            << (h.protection ? "" : ", CRC") << '\n';
    }
    if (p.flags & tags::kProbeId3v1) {
        const auto& t = p.id3v1;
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
            std::snprintf(flags, sizeof flags, "%04x", unsigned{f.flags});
            out << "    " << FrameId(f, t.version) << ": " << f.size << " bytes kept, flags 0x"
                << flags << '\n';
        }
    }
}

void RunProbe(const ProbeOptions& options, int& exitCode)
{
    auto page = ResolveTagCodePage(options.codePage);
    if (!page) {
        exitCode = 2;
        return;
    }
    Json all = Json::array();
    std::size_t failed = 0;
    bool first = true;
    std::size_t done = 0;
    for (const auto& path : options.files) {
        // Nobody reads the rest (a closed pipe): stop.
        if (OutputFailed())
            break;
        Probed p = ProbeOne(path, *page);
        if (!p.error.empty()) {
            ++failed;
            PrintError("cannot read " + Printable(path) + ": " + p.error);
        }
        if (options.json) {
            all.push_back(ProbedJson(p));
        } else {
            if (!first)
                std::cout << '\n';
            PrintListing(std::cout, p);
        }
        first = false;
        ++done;
    }
    if (options.json) {
        // The shape of every command's document: the list, then "summary".
        const std::size_t total = all.size();
        Json doc{{"files", std::move(all)},
                 {"summary", {{"total", total}, {"read", total - failed}, {"failed", failed}}}};
        std::cout << doc.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    }
    exitCode = FinishJob(failed > 0 ? 1 : 0, "read " + std::to_string(done) + " of " +
                                                 std::to_string(options.files.size()) + " files");
}

} // namespace

void AddProbeCommand(CLI::App& app, int& exitCode)
{
    auto options = std::make_shared<ProbeOptions>();
    auto* cmd =
        app.add_subcommand("probe", "Show the MPEG header and the ID3 tags read from files");
    cmd->add_flag("--json", options->json,
                  "Print one JSON object: \"files\", an object per file, and \"summary\"");
    AddTagCodePageOption(*cmd, options->codePage);
    cmd->add_option("FILE", options->files, "MP3 files to read")->required();
    cmd->callback([options, &exitCode] { RunProbe(*options, exitCode); });
}

} // namespace cli
