#pragma once
// The round trip a tag write must survive, shared by the round-trip fuzz
// target and the tests that keep its findings: a file is probed, its tags
// are written back by UpdateTrackTags (as read, with the artist set as a
// Change Tags job sets it, or converted to version 2.3 or 2.4), and the file
// is probed again. The write breaks its promise when
// - it fails without a reason, or changes the file although it failed or
//   says it left the file untouched; tags written back as read change it;
// - a byte outside the old tag region changed, or a byte of that region
//   that was neither a frame it parsed nor zero padding vanished (the audio
//   and what a damaged tag held stay, in order, behind the new tag);
// - the records read back differ from those written beyond what the
//   result's loss list (and the version change's) names; a kept frame left
//   out counts as kept when the written tag says the same under its id.
// Header-only.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tags/id3v1.h"
#include "tags/id3v2_header.h"
#include "tags/probe.h"
#include "tags/tag_convert.h"
#include "tags/tag_text.h"
#include "tags/tag_update.h"
#include "tests/support/audio_part.h"
#include "tests/support/tag_describe.h"
#include "text/codepage.h"

namespace testing_support {

struct RoundTripPass {
    int version;       // 0: keep the tag's version, else 3 or 4
    bool changeArtist; // set the artist, as a Change Tags job does
};

inline constexpr RoundTripPass kRoundTripPasses[] = {
    {0, false}, {0, true}, {3, false}, {4, false}};

inline std::string RoundTripPassName(RoundTripPass pass)
{
    return "version " + std::to_string(pass.version) + (pass.changeArtist ? ", artist set" : "");
}

namespace roundtrip_detail {

inline bool WriteWhole(const std::string& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

inline std::string ReadWhole(const std::string& path)
{
    std::string out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, n);
    std::fclose(f);
    return out;
}

struct Probed {
    int flags = 0;
    tags::Id3v1Tag v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag v2 = tags::NewId3v2Tag();
};

inline Probed Probe(const std::string& path, text::CodePage page)
{
    Probed p;
    tags::MpegHeader header;
    p.flags = tags::ProbeTrack(path, header, p.v1, p.v2, page);
    return p;
}

inline bool Named(const tags::TagLosses& losses, std::string_view item)
{
    for (const auto& l : losses)
        if (l.item == item)
            return true;
    return false;
}

// A text frame's body as what it says, in UTF-8 (encoding 3).
inline std::vector<std::uint8_t> CanonicalText(const std::vector<std::uint8_t>& body)
{
    const tags::OptText text =
        tags::ReadTextFrame(tags::ByteSpan(body), text::CodePage::Windows1252, tags::TextValues::All);
    if (!text)
        return body;
    std::vector<std::uint8_t> out{3};
    out.insert(out.end(), text->begin(), text->end());
    return out;
}

// Where the frames inside a CHAP or CTOC body start.
inline std::size_t SubFramesStart(std::string_view id, const std::vector<std::uint8_t>& body)
{
    std::size_t at = 0;
    while (at < body.size() && body[at] != 0)
        ++at;
    ++at; // the element identifier's NUL
    if (id == "CHAP")
        return at + 16;
    if (at + 2 > body.size())
        return body.size() + 1;
    std::size_t entries = body[at + 1];
    at += 2;
    while (entries-- > 0 && at <= body.size()) {
        while (at < body.size() && body[at] != 0)
            ++at;
        ++at;
    }
    return at;
}

// A CHAP or CTOC body with the text frames inside it as what they say: the
// bytes before `start` as they are, then each frame (headers of `version`),
// then what follows the last frame unless it is zero padding.
inline std::vector<std::uint8_t> CanonicalSubFrames(const std::vector<std::uint8_t>& body,
                                                    std::size_t start, int version)
{
    if (start > body.size())
        return body;
    std::vector<std::uint8_t> out(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(start));
    std::size_t at = start;
    while (at + 10 <= body.size() && body[at] != 0) {
        auto byte = [&](std::size_t i) { return std::uint32_t(body[at + i]); };
        const std::uint32_t size = version == 3
                                       ? byte(4) << 24 | byte(5) << 16 | byte(6) << 8 | byte(7)
                                       : byte(4) << 21 | byte(5) << 14 | byte(6) << 7 | byte(7);
        if (size > body.size() - at - 10)
            break;
        const std::string id(body.begin() + static_cast<std::ptrdiff_t>(at),
                             body.begin() + static_cast<std::ptrdiff_t>(at + 4));
        std::vector<std::uint8_t> sub(body.begin() + static_cast<std::ptrdiff_t>(at + 10),
                                      body.begin() + static_cast<std::ptrdiff_t>(at + 10 + size));
        if (byte(9) == 0 && id[0] == 'T' && id != "TXXX")
            sub = CanonicalText(sub);
        else if (byte(9) == 0 && (id == "CHAP" || id == "CTOC"))
            sub = CanonicalSubFrames(sub, SubFramesStart(id, sub), version);
        out.insert(out.end(), id.begin(), id.end());
        for (int shift : {24, 16, 8, 0})
            out.push_back(static_cast<std::uint8_t>(sub.size() >> shift));
        out.push_back(body[at + 8]);
        out.push_back(body[at + 9]);
        out.insert(out.end(), sub.begin(), sub.end());
        at += 10 + size;
    }
    // Zero bytes behind the last frame are padding: they say nothing.
    if (std::any_of(body.begin() + static_cast<std::ptrdiff_t>(at), body.end(),
                    [](std::uint8_t b) { return b != 0; }))
        out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(at), body.end());
    return out;
}

// The frames of the ID3v2 tag at the start of `file` (written by the
// program: no unsynchronisation, no extended header), as identifier and
// body; empty when the tag is not such a one.
inline std::vector<std::pair<std::string, std::string>> TagFrames(const std::string& file)
{
    std::vector<std::pair<std::string, std::string>> frames;
    const auto h = tags::ParseId3v2Header(tags::AsBytes(file));
    if (!h || (h->flags & 0xC0) || h->version < 2 || h->version > 4)
        return frames;
    const std::size_t end = std::min<std::size_t>(file.size(), 10 + std::size_t{h->size});
    const std::size_t head = h->version == 2 ? 6 : 10;
    std::size_t at = 10;
    while (at + head <= end && file[at] != '\0') {
        auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(file[at + i])); };
        std::uint32_t size = 0;
        if (h->version == 2)
            size = byte(3) << 16 | byte(4) << 8 | byte(5);
        else if (h->version == 3)
            size = byte(4) << 24 | byte(5) << 16 | byte(6) << 8 | byte(7);
        else
            size = byte(4) << 21 | byte(5) << 14 | byte(6) << 7 | byte(7);
        if (size > end - at - head)
            break;
        frames.emplace_back(file.substr(at, head == 6 ? 3 : 4), file.substr(at + head, size));
        at += head + size;
    }
    return frames;
}

// What a text or URL frame says, whatever its encoding and terminators.
inline std::string FrameSays(std::string_view id, std::string_view body)
{
    if (id[0] == 'W') {
        std::string url(body);
        url.erase(url.find_last_not_of('\0') + 1);
        return url;
    }
    const auto bytes = tags::AsBytes(body);
    const tags::OptText text =
        tags::ReadTextFrame(bytes, text::CodePage::Windows1252, tags::TextValues::All);
    return text ? *text : std::string();
}

// Kept frames the write left out although the file it wrote still says
// what they said word for word under the same identifier (a second copy of
// a field's frame that another tool wrote), or that said nothing beside a
// frame of that identifier: nothing of them is lost.
inline void ForgetRepeatedFrames(const std::string& written, tags::Id3v2Tag& want,
                                 const tags::Id3v2Tag& got)
{
    const auto frames = TagFrames(written);
    std::erase_if(want.frames, [&](const tags::FrameRecord& f) {
        if (std::find(got.frames.begin(), got.frames.end(), f) != got.frames.end())
            return false;
        const std::string id(f.id.data(), f.id[3] ? 4 : 3);
        if ((id[0] != 'T' && id[0] != 'W') || id == "TXXX" || id == "WXXX" || (f.flags & 0x00FF))
            return false;
        const std::string body(f.data.begin(), f.data.end());
        const std::string says = FrameSays(id, body);
        // A copy that says nothing loses nothing beside the field's frame;
        // a date frame that says nothing, nothing beside the date the
        // version keeps in its own frame (TYER in 2.3, TDRC in 2.4).
        const bool date = id == "TDRC" || id == "TYER" || id == "TDAT" || id == "TIME" ||
                          id == "TORY" || id == "TDOR" || id == "TRDA";
        return std::any_of(frames.begin(), frames.end(), [&](const auto& frame) {
            if (says.empty() && date && (frame.first == "TYER" || frame.first == "TDRC"))
                return true;
            return frame.first == id && (says.empty() || FrameSays(frame.first, frame.second) == says);
        });
    });
}

// The fields a loss names, cleared in both records, and what no reader can
// tell apart made equal, so that the rest is compared: the header values; a
// comment with an empty text and one with none; the encoding of a text frame
// kept whole, alone or inside a chapter; the spelling of a timestamp the program made (its text
// empty), which is whatever the writer chose for its numbers.
inline void ForgetLosses(const tags::TagLosses& losses, tags::Id3v2Tag& want, tags::Id3v2Tag& got)
{
    for (auto stamp : {&tags::Id3v2Tag::TDEN, &tags::Id3v2Tag::TDOR, &tags::Id3v2Tag::TDRC,
                       &tags::Id3v2Tag::TDRL, &tags::Id3v2Tag::TDTG})
        if ((want.*stamp).text.empty())
            (got.*stamp).text.clear();
    for (tags::Id3v2Tag* t : {&want, &got}) {
        const int version = t->version;
        t->version = 0;
        t->revision = 0;
        t->size = 0;
        t->flags = 0;
        for (auto& c : t->comments)
            if (c.text && c.text->empty())
                c.text.reset();
        // A text frame kept whole says its text in any encoding: a 2.3 tag
        // is written with none that 2.3 lacks, so its bytes may change.
        // So may the frames inside chapters and tables of contents.
        for (auto& f : t->frames) {
            const std::string_view id(f.id.data(), f.id[3] ? 4 : 3);
            if (f.flags & 0x00FF)
                continue; // compressed, encrypted...: the bytes are not the text
            if (id[0] == 'T' && id != "TXXX" && id != "TXX")
                f.data = CanonicalText(f.data);
            else if ((id == "CHAP" || id == "CTOC") && (version == 3 || version == 4))
                f.data = CanonicalSubFrames(f.data, SubFramesStart(id, f.data), version);
            f.size = static_cast<std::uint32_t>(f.data.size());
        }
        // Dropped whole by a version change.
        for (auto [id, stamp] : {std::pair{"TDEN", &tags::Id3v2Tag::TDEN},
                                 {"TDRL", &tags::Id3v2Tag::TDRL},
                                 {"TDTG", &tags::Id3v2Tag::TDTG}})
            if (Named(losses, id))
                t->*stamp = {};
        // What version 2.3 cannot hold of a date: the seconds, a month
        // without its day; of the original date, all but the year.
        if (Named(losses, "TDRC")) {
            t->TDRC.second = 0;
            t->TDRC.text.clear();
            if (t->TDRC.day == 0)
                t->TDRC.month = 0;
        }
        if (Named(losses, "TDOR"))
            t->TDOR = {t->TDOR.year, 0, 0, 0, 0, 0, t->TDOR.present, {}};
        for (auto [id, field] : {std::pair{"TMOO", &tags::Id3v2Tag::TMOO},
                                 {"TOWN", &tags::Id3v2Tag::TOWN}, {"TPRO", &tags::Id3v2Tag::TPRO},
                                 {"TRSN", &tags::Id3v2Tag::TRSN}, {"TRSO", &tags::Id3v2Tag::TRSO},
                                 {"TSOA", &tags::Id3v2Tag::TSOA}, {"TSOP", &tags::Id3v2Tag::TSOP},
                                 {"TSOT", &tags::Id3v2Tag::TSOT}, {"TSST", &tags::Id3v2Tag::TSST},
                                 {"WORS", &tags::Id3v2Tag::WORS}, {"WPAY", &tags::Id3v2Tag::WPAY}})
            if (Named(losses, id))
                (t->*field).reset();
        std::erase_if(t->frames, [&losses](const tags::FrameRecord& f) {
            return Named(losses, std::string_view(f.id.data(), f.id[3] ? 4 : 3));
        });
    }
}

} // namespace roundtrip_detail

// One pass over `input` written to `path`; empty when every promise held,
// else what broke, with the records that show it.
inline std::string CheckRoundTrip(const std::string& path, const std::string& input,
                                  text::CodePage page, RoundTripPass pass)
{
    using namespace roundtrip_detail;
    const std::string name = " (" + RoundTripPassName(pass) + ")";
    if (!WriteWhole(path, input))
        return "cannot write the input file";
    const Probed before = Probe(path, page);
    const bool hasV1 = before.flags & tags::kProbeId3v1;
    const bool hasV2 = before.flags & tags::kProbeId3v2;
    if (!hasV1 && !hasV2)
        return {};
    tags::Id3v1Tag v1 = before.v1;
    tags::Id3v2Tag v2 = before.v2;
    tags::TagLosses upgradeLosses;
    if (hasV2 && pass.version != 0 && v2.version >= 2 && v2.version <= 4)
        upgradeLosses = tags::UpgradeId3v2Frames(v2, pass.version).losses;
    if (pass.changeArtist) {
        v1.artist = "Fuzz";
        v2.TPE1 = "Fuzz";
    }
    const tags::Id3v2Tag written = v2;
    const tags::UpdateResult r =
        tags::UpdateTrackTags(path, hasV1 ? &v1 : nullptr, hasV2 ? &v2 : nullptr, page);
    const std::string after = ReadWhole(path);
    if (r.outcome == tags::UpdateOutcome::Failed) {
        if (r.status.message.empty())
            return "failed without a reason" + name;
        if (after != input)
            return "failed, and changed the file: " + r.status.message;
        return {};
    }
    if (r.outcome == tags::UpdateOutcome::Untouched && after != input)
        return "untouched, and changed the file" + name;
    if (pass.version == 0 && !pass.changeArtist && after != input)
        return "the tags as read, written back, changed the file";
    if (KeptOf(after) != KeptOf(input))
        return "bytes outside the tags, or not understood inside the old one, changed" + name;

    const Probed back = Probe(path, page);
    if (hasV1) {
        // The ID3v1 tag as the code page and the field widths store it.
        const tags::Id3v1Block block = tags::EncodeId3v1(v1, page);
        tags::Id3v1Tag stored = tags::NewId3v1Tag();
        (void)tags::ReadId3v1(tags::ByteSpan(block), stored, page);
        if (!(back.flags & tags::kProbeId3v1))
            return "the ID3v1 tag vanished" + name;
        if (!(back.v1 == stored) && !(back.v1 == v1))
            return "the ID3v1 tag read back differs" + name + "\nexpected:\n" + Describe(stored) +
                   "read back:\n" + Describe(back.v1);
    }
    if (hasV2) {
        if (!(back.flags & tags::kProbeId3v2))
            return "the ID3v2 tag vanished" + name;
        tags::TagLosses losses = r.losses;
        losses.insert(losses.end(), upgradeLosses.begin(), upgradeLosses.end());
        tags::Id3v2Tag want = written;
        tags::Id3v2Tag got = back.v2;
        ForgetLosses(losses, want, got);
        ForgetRepeatedFrames(after, want, got);
        if (!(got == want)) {
            std::string lost;
            for (const auto& l : losses)
                lost += "  " + l.Text() + "\n";
            return "the ID3v2 tag read back differs beyond its losses" + name + "\nexpected:\n" +
                   Describe(want) + "read back:\n" + Describe(got) + "losses:\n" + lost;
        }
    }
    return {};
}

} // namespace testing_support
