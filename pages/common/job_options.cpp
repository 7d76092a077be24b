/*
 * Turns each job's option struct into an ordered list of name and text pairs for the journal.
 * Switches become "yes" or "no", numbers decimal text, and the tag code page its name. Rename and
 * toss jobs give a fixed set of entries, while a tag change adds field, version and genre entries
 * only where something is set or cleared.
 */
#include "pages/common/job_options.h"

#include <string>

namespace pages {

namespace {

const char* YesNo(bool b) { return b ? "yes" : "no"; }

} // namespace

journal::Options RenameJobOptions(const RenameOptions& options)
{
    return {{"template", options.nameStyle},
            {"recurse", YesNo(options.recurse == Recurse::Yes)},
            {"translit", YesNo(options.useTranslit == UseTranslit::Yes)},
            {"tag-code-page", std::string(text::TagCodePageName(options.tagCodePage))}};
}

journal::Options TossJobOptions(const TossOptions& options, bool recurse)
{
    // The "lonely" entry carries both switch and number: a lonelyOrder of 2 reads "2" when
    // tossLonely is set, else "no".
    return {{"template", options.dirStyle},
            {"recurse", YesNo(recurse)},
            {"lonely", options.tossLonely ? std::to_string(options.lonelyOrder) : "no"},
            {"translit", YesNo(options.useTranslit)},
            {"tag-code-page", std::string(text::TagCodePageName(options.tagCodePage))}};
}

journal::Options ChangeTagsJobOptions(const ChangeTagsOptions& options, bool recurse)
{
    // Must keep the order of options.fields, since the loop below pairs names and rules by index.
    static constexpr const char* kFieldNames[kChangeFieldCount] = {
        "artist", "album", "title", "year", "comment",
        "composer", "orig-artist", "copyright", "url", "encoded-by"};
    journal::Options o{{"recurse", YesNo(recurse)},
                       {"add-id3v1", YesNo(options.addId3v1)},
                       {"add-id3v2", YesNo(options.addId3v2)}};
    if (options.setVersion)
        o.emplace_back("set-version", "2." + std::to_string(*options.setVersion));
    for (std::size_t i = 0; i < kChangeFieldCount; ++i) {
        const FieldRule& rule = options.fields[i];
        // The two flags are tested separately, so a rule with both gives two entries; an empty
        // text is still recorded.
        if (rule.change)
            o.emplace_back(std::string("set-") + kFieldNames[i], rule.text);
        if (rule.clear)
            o.emplace_back(std::string("clear-") + kFieldNames[i], "yes");
    }
    if (options.genre.action == GenreAction::Set)
        o.emplace_back("genre", std::to_string(options.genre.number));
    else if (options.genre.action == GenreAction::Clear)
        o.emplace_back("clear-genre", "yes");
    o.emplace_back("tag-code-page", std::string(text::TagCodePageName(options.tagCodePage)));
    return o;
}

} // namespace pages
