// A command's JSON document is the same bytes whether each file's object is
// written in place or written on its own (on a worker thread) and put into
// the document as it stands.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/json_out.h"

namespace {

using cli::JsonOut;

// What a temporary FILE received.
std::string Written(const std::function<void(JsonOut&)>& write)
{
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    {
        JsonOut out(file);
        write(out);
        out.Finish();
    }
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

TEST(JsonOut, AValueWrittenOnItsOwnReadsAsTheSameDocument)
{
    // Values of every shape a file's object holds: nested objects and
    // arrays, empty ones, texts with escapes and line breaks, a text that is
    // not UTF-8, numbers and nulls.
    const std::vector<std::function<void(JsonOut&)>> values = {
        [](JsonOut& o) {
            o.StartObject();
            o.Member("path", "a/b \"c\".mp3");
            o.Member("flags", 3);
            o.Key("id3v1");
            o.Null();
            o.Key("frames");
            o.StartArray();
            o.EndArray();
            o.Key("nested");
            o.StartObject();
            o.Member("lines", "one\ntwo\tthree");
            o.Key("values");
            o.StartArray();
            o.String("x");
            o.String(std::string("\xC0\xFF", 2));
            o.UInt(18446744073709551615ull);
            o.EndArray();
            o.EndObject();
            o.EndObject();
        },
        [](JsonOut& o) {
            o.StartObject();
            o.EndObject();
        },
        [](JsonOut& o) {
            o.StartObject();
            o.Member("negative", -42);
            o.Member("yes", true);
            o.EndObject();
        },
    };
    const auto document = [&](bool raw) {
        return Written([&](JsonOut& out) {
            out.StartObject();
            out.Key("files");
            out.StartArray();
            for (const auto& value : values) {
                if (raw) {
                    std::string text;
                    JsonOut part(text, 2);
                    value(part);
                    out.Raw(text);
                } else {
                    value(out);
                }
            }
            out.EndArray();
            out.Key("summary");
            out.StartObject();
            out.Member("total", values.size());
            out.EndObject();
            out.EndObject();
        });
    };
    const std::string inPlace = document(false);
    EXPECT_EQ(document(true), inPlace);
    // The layout itself: two spaces a level, the files' members four deep.
    EXPECT_NE(inPlace.find("\n  \"files\": [\n    {\n      \"path\": "), std::string::npos)
        << inPlace;
    EXPECT_NE(inPlace.find("\"frames\": [],"), std::string::npos) << inPlace;
    EXPECT_NE(inPlace.find("\"lines\": \"one\\ntwo\\tthree\""), std::string::npos) << inPlace;
}

TEST(JsonOut, ALargeDocumentReachesTheFileWhole)
{
    // Far more than the writer's buffer, with raw values across its edges.
    const std::string text = Written([&](JsonOut& out) {
        out.StartArray();
        for (int i = 0; i < 20000; ++i) {
            std::string part;
            JsonOut one(part, 1);
            one.StartObject();
            one.Member("n", i);
            one.EndObject();
            out.Raw(part);
        }
        out.EndArray();
    });
    EXPECT_EQ(text.substr(0, 16), "[\n  {\n    \"n\": 0");
    EXPECT_EQ(text.substr(text.size() - 23), "{\n    \"n\": 19999\n  }\n]\n");
    std::size_t objects = 0;
    for (std::size_t at = text.find("\"n\": "); at != std::string::npos;
         at = text.find("\"n\": ", at + 1))
        ++objects;
    EXPECT_EQ(objects, 20000u);
}

} // namespace
