/*
 * Works out which code page a file's two tags are read or written in and fills the caller's
 * records with the decoded texts. Under an automatic choice, VisitTexts walks the texts of each
 * first reading, Gather sorts them into one Gathered shared by both tags, and Decide turns that
 * into a single page. A tag is then either taken over from its first reading or read again with
 * that page. The span and stream overloads follow the same path but differ in how they treat a
 * second reading that fails.
 */
#include "tags/code_page_decision.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tags/id3v2_header.h"
#include "tags/probe.h"

namespace tags {

namespace {

// Every text of the records that a reader decodes with the tag code page.
// URL texts are left out: they are ISO-8859-1 whatever the page.
template <typename F>
void VisitTexts(const Id3v1Tag& tag, F&& visit)
{
    // An absent field is skipped, while one that is present but empty is still visited.
    for (const OptText* t : {&tag.title, &tag.artist, &tag.album, &tag.year, &tag.comment}) {
        if (*t)
            visit(**t);
    }
}

template <typename F>
void VisitTexts(const Id3v2Tag& tag, F&& visit)
{
    // This table has to name each optional text frame of the record. A frame left out would give
    // Decide no evidence, and if it held the tag's only 8-bit text, the tag would not be read
    // again and the text would stay undecided.
    static constexpr OptText Id3v2Tag::*kTexts[] = {
        &Id3v2Tag::TALB, &Id3v2Tag::TCOM, &Id3v2Tag::TCON, &Id3v2Tag::TCOP, &Id3v2Tag::TENC,
        &Id3v2Tag::TEXT, &Id3v2Tag::TFLT, &Id3v2Tag::TIT1, &Id3v2Tag::TIT2, &Id3v2Tag::TIT3,
        &Id3v2Tag::TLAN, &Id3v2Tag::TMED, &Id3v2Tag::TMOO, &Id3v2Tag::TOAL, &Id3v2Tag::TOFN,
        &Id3v2Tag::TOLY, &Id3v2Tag::TOPE, &Id3v2Tag::TOWN, &Id3v2Tag::TPE1, &Id3v2Tag::TPE2,
        &Id3v2Tag::TPE3, &Id3v2Tag::TPE4, &Id3v2Tag::TPOS, &Id3v2Tag::TPRO, &Id3v2Tag::TPUB,
        &Id3v2Tag::TRCK, &Id3v2Tag::TRSN, &Id3v2Tag::TRSO, &Id3v2Tag::TSOA, &Id3v2Tag::TSOP,
        &Id3v2Tag::TSOT, &Id3v2Tag::TSSE, &Id3v2Tag::TSST,
    };
    for (auto member : kTexts) {
        if (tag.*member)
            visit(*(tag.*member));
    }
    // These two are not optional in the record, so they are visited without a test.
    visit(tag.TKEY);
    visit(tag.TSRC);
    for (const CommentRecord& c : tag.comments) {
        visit(c.description);
        if (c.text)
            visit(*c.text);
    }
    for (const UserTextRecord& u : tag.userTexts) {
        visit(u.description);
        if (u.value)
            visit(*u.value);
    }
    for (const UserTextRecord& u : tag.userLinks)
        visit(u.description);
    // A date is written back from the text it was read as ("1999 г.").
    for (const Id3Timestamp* stamp : {&tag.TDEN, &tag.TDOR, &tag.TDRC, &tag.TDRL, &tag.TDTG})
        visit(stamp->text);
}

struct Gathered {
    // Copies of the bytes, so they do not depend on the tag they came from.
    std::vector<std::string> eightBit;      // raw bytes
    // Views, not copies: the tags passed to Gather must stay alive and unchanged until Decide has
    // returned.
    std::vector<std::string_view> unicode; // texts of Unicode frames, not ASCII
    bool inId3v1 = false;
    bool inId3v2 = false;
};

// Returns true only when the tag holds undecided bytes, which is what makes a second reading
// necessary. Unicode texts are collected but do not count.
template <typename Tag>
bool Gather(const Tag& tag, Gathered& g)
{
    bool found = false;
    VisitTexts(tag, [&](const std::string& t) {
        // ASCII gives no hint of the page. A tag holding just "Rock" and "1999" adds nothing to
        // `g` and returns false.
        if (text::IsAscii(t))
            return;
        if (text::HasUndecidedBytes(t)) {
            g.eightBit.push_back(text::UndecidedBytes(t));
            found = true;
        } else {
            g.unicode.push_back(t);
        }
    });
    return found;
}

// The 8-bit texts of both records, decided together; the Unicode texts
// serve as references.
text::CodePageDecision Decide(const Gathered& g, text::CodePage localePage)
{
    // Without 8-bit texts there is nothing to detect, however many Unicode texts were found: the
    // locale page is reported as not detected.
    if (g.eightBit.empty())
        return {localePage, false};
    std::vector<std::string_view> texts(g.eightBit.begin(), g.eightBit.end());
    return text::DetectCodePage(texts, localePage, g.unicode);
}

void Report(text::CodePageDecision* used, text::CodePageDecision decision)
{
    if (used)
        *used = decision;
}

} // namespace

int ReadTagsWithCodePage(ByteSpan id3v1Block, ByteSpan fileStart, Id3v1Tag& id3v1,
                         Id3v2Tag& id3v2, const text::TagCodePage& choice,
                         text::CodePageDecision* used)
{
    int result = 0;
    // A named page needs no evidence, so one reading goes straight into the caller's records.
    if (!choice.automatic()) {
        if (ReadId3v1(id3v1Block, id3v1, choice.page()))
            result |= kProbeId3v1;
        if (ReadId3v2(fileStart, id3v2, choice.page()))
            result |= kProbeId3v2;
        Report(used, {choice.page(), false});
        return result;
    }
    // The first reading goes into copies, so that a tag read again starts
    // from the caller's records as they were.
    Id3v1Tag firstId3v1 = id3v1;
    Id3v2Tag firstId3v2 = id3v2;
    if (ReadId3v1(id3v1Block, firstId3v1, text::CodePage::Undecided))
        result |= kProbeId3v1;
    if (ReadId3v2(fileStart, firstId3v2, text::CodePage::Undecided))
        result |= kProbeId3v2;
    Gathered g;
    // A tag that was not read is not gathered, so texts the caller's record already held cannot
    // sway the decision. Both tags are gathered before Decide runs, which gives them one common
    // page.
    g.inId3v1 = (result & kProbeId3v1) && Gather(firstId3v1, g);
    g.inId3v2 = (result & kProbeId3v2) && Gather(firstId3v2, g);
    // This has to come before the moves below, because `g.unicode` points into the first readings.
    // Under Automatic, choice.page() serves as the locale page.
    const text::CodePageDecision decision = Decide(g, choice.page());
    // The result can be dropped: ReadId3v1 refuses a block only for its size or a missing "TAG",
    // and this block has already passed both tests.
    if (g.inId3v1)
        (void)ReadId3v1(id3v1Block, id3v1, decision.page);
    else
        id3v1 = std::move(firstId3v1);
    if (g.inId3v2)
        (void)ReadId3v2(fileStart, id3v2, decision.page);
    else
        id3v2 = std::move(firstId3v2);
    Report(used, decision);
    return result;
}

int ReadTagsWithCodePage(std::FILE* file, Id3v1Tag& id3v1, Id3v2Tag& id3v2,
                         const text::TagCodePage& choice, text::CodePageDecision* used)
{
    int result = 0;
    if (!choice.automatic()) {
        if (ReadId3v1(file, id3v1, choice.page()))
            result |= kProbeId3v1;
        if (ReadId3v2(file, id3v2, choice.page()))
            result |= kProbeId3v2;
        Report(used, {choice.page(), false});
        return result;
    }
    Id3v1Tag firstId3v1 = id3v1;
    Id3v2Tag firstId3v2 = id3v2;
    if (ReadId3v1(file, firstId3v1, text::CodePage::Undecided))
        result |= kProbeId3v1;
    if (ReadId3v2(file, firstId3v2, text::CodePage::Undecided))
        result |= kProbeId3v2;
    Gathered g;
    g.inId3v1 = (result & kProbeId3v1) && Gather(firstId3v1, g);
    g.inId3v2 = (result & kProbeId3v2) && Gather(firstId3v2, g);
    const text::CodePageDecision decision = Decide(g, choice.page());
    // A stream that read once reads again; should it fail, the tag counts
    // as not read rather than keep texts no page has decoded.
    if (!g.inId3v1)
        id3v1 = std::move(firstId3v1);
    else if (Id3v1Tag again = id3v1; ReadId3v1(file, again, decision.page))
        id3v1 = std::move(again);
    else
        result &= ~kProbeId3v1;
    // As for ID3v1, the second reading goes into a copy, so when it fails `id3v2` still holds what
    // the caller passed in and only the result bit is cleared.
    if (!g.inId3v2)
        id3v2 = std::move(firstId3v2);
    else if (Id3v2Tag again = id3v2; ReadId3v2(file, again, decision.page))
        id3v2 = std::move(again);
    else
        result &= ~kProbeId3v2;
    // The decision is reported even when a second reading failed and its tag was dropped from the
    // result.
    Report(used, decision);
    return result;
}

text::CodePage Id3v1CodePage(const Id3v1Tag& tag, const text::TagCodePage& choice)
{
    if (!choice.automatic())
        return choice.page();
    // Unlike Gather, this passes on ASCII texts too. The views point into `tag` and are used
    // before the function returns.
    std::vector<std::string_view> texts;
    VisitTexts(tag, [&](const std::string& t) { texts.push_back(t); });
    return text::ChooseCodePageFor(texts, choice);
}

} // namespace tags
