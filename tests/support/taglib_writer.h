#pragma once
// Tags written by TagLib, for interoperability tests: the frames a test
// names, saved by TagLib::MPEG::File as version 2.3 or 2.4 the way TagLib
// writes them (a comment's text without a closing NUL, several values of a
// 2.3 text frame separated by NUL, a TDRC frame kept in a 2.3 tag when it
// is given as TDRC...). Header-only, since only the executables that link
// TagLib (interop_tests) include it.

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct TagLibFrame {
    enum class Kind { Text, Comment, UserText, Picture };
    Kind kind = Kind::Text;
    std::string id;                  // a text frame's identifier
    std::vector<std::string> values; // UTF-8; a comment's text is values[0]
    std::string language = "eng";    // comments
    std::string description;         // comments, user texts, pictures
    std::string mime;                // pictures
    std::string data;                // a picture's bytes

    static TagLibFrame Text(std::string id, std::vector<std::string> values)
    {
        TagLibFrame f;
        f.id = std::move(id);
        f.values = std::move(values);
        return f;
    }
    static TagLibFrame Comment(std::string description, std::string text,
                               std::string language = "eng")
    {
        TagLibFrame f;
        f.kind = Kind::Comment;
        f.description = std::move(description);
        f.values = {std::move(text)};
        f.language = std::move(language);
        return f;
    }
    static TagLibFrame UserText(std::string description, std::vector<std::string> values)
    {
        TagLibFrame f;
        f.kind = Kind::UserText;
        f.description = std::move(description);
        f.values = std::move(values);
        return f;
    }
    static TagLibFrame Picture(std::string mime, std::string data, std::string description = "")
    {
        TagLibFrame f;
        f.kind = Kind::Picture;
        f.mime = std::move(mime);
        f.data = std::move(data);
        f.description = std::move(description);
        return f;
    }
};

inline TagLib::String TagLibString(const std::string& utf8)
{
    return TagLib::String(utf8, TagLib::String::UTF8);
}

// Replaces the tags of `path` with an ID3v2 tag of `version` (3 or 4)
// holding `frames`, in that order, and with `withId3v1` the ID3v1 tag TagLib
// fills from it. Texts are stored as UTF-16 in version 2.3 and as UTF-8 in
// 2.4, as TagLib's users commonly ask. Empty on success, else what failed.
inline std::string TagLibWrite(const std::string& path, int version,
                               const std::vector<TagLibFrame>& frames, bool withId3v1 = false)
{
    using namespace TagLib;
    MPEG::File file(path.c_str(), false);
    if (!file.isValid())
        return "TagLib cannot open " + path;
    file.strip(MPEG::File::AllTags);
    ID3v2::Tag* tag = file.ID3v2Tag(true);
    const String::Type encoding = version == 3 ? String::UTF16 : String::UTF8;
    for (const TagLibFrame& f : frames) {
        StringList values;
        for (const auto& v : f.values)
            values.append(TagLibString(v));
        switch (f.kind) {
        case TagLibFrame::Kind::Text: {
            auto* frame = new ID3v2::TextIdentificationFrame(ByteVector(f.id.c_str()), encoding);
            frame->setText(values);
            tag->addFrame(frame);
            break;
        }
        case TagLibFrame::Kind::Comment: {
            auto* frame = new ID3v2::CommentsFrame(encoding);
            frame->setLanguage(ByteVector(f.language.c_str(), 3));
            frame->setDescription(TagLibString(f.description));
            frame->setText(values.isEmpty() ? String() : values.front());
            tag->addFrame(frame);
            break;
        }
        case TagLibFrame::Kind::UserText: {
            auto* frame = new ID3v2::UserTextIdentificationFrame(encoding);
            frame->setDescription(TagLibString(f.description));
            frame->setText(values);
            tag->addFrame(frame);
            break;
        }
        case TagLibFrame::Kind::Picture: {
            auto* frame = new ID3v2::AttachedPictureFrame;
            frame->setTextEncoding(encoding);
            frame->setMimeType(f.mime);
            frame->setType(ID3v2::AttachedPictureFrame::FrontCover);
            frame->setDescription(TagLibString(f.description));
            frame->setPicture(ByteVector(f.data.data(), static_cast<unsigned>(f.data.size())));
            tag->addFrame(frame);
            break;
        }
        }
    }
    int kinds = MPEG::File::ID3v2;
    if (withId3v1) {
        file.ID3v1Tag(true);
        kinds |= MPEG::File::ID3v1;
    }
    if (!file.save(kinds, File::StripOthers, version == 3 ? ID3v2::v3 : ID3v2::v4,
                   withId3v1 ? File::Duplicate : File::DoNotDuplicate))
        return "TagLib could not save " + path;
    return {};
}

} // namespace testing_support
