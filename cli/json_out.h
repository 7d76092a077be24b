#pragma once
// A command's JSON document written to standard output as it is produced,
// file by file, instead of a tree of every file's values built first and
// printed at the end: the output keeps a fixed shape, and memory does not
// grow with the number of files.
//
// The layout is the one every command printed before: two spaces an
// indent, "key": value. Texts that are not valid UTF-8 are printed with
// replacement characters.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

class JsonOut {
public:
    // Writes to `out` (standard output when omitted).
    explicit JsonOut(std::FILE* out = stdout);
    // Writes one value into `text`, laid out as it would be at `depth`
    // levels inside a document, for a document's Raw: files can be written
    // out on worker threads while the document is printed in order.
    JsonOut(std::string& text, int depth);
    ~JsonOut();
    JsonOut(const JsonOut&) = delete;
    JsonOut& operator=(const JsonOut&) = delete;

    void StartObject();
    void EndObject();
    void StartArray();
    void EndArray();
    void Key(std::string_view key);

    void String(std::string_view text);
    void Int(std::int64_t value);
    void UInt(std::uint64_t value);
    void Bool(bool value);
    void Null();
    // A text or null.
    void OptString(const std::optional<std::string>& text);
    // A value written by a JsonOut into a string at this place's depth.
    void Raw(std::string_view json);

    // "key": value in one call.
    template <class T>
    void Member(std::string_view key, const T& value)
    {
        Key(key);
        Value(value);
    }

    // Ends the document with a newline and hands the bytes to the system.
    void Finish();

private:
    void Value(std::string_view v) { String(v); }
    void Value(const std::string& v) { String(v); }
    void Value(const char* v) { String(v); }
    void Value(const std::optional<std::string>& v) { OptString(v); }
    void Value(bool v) { Bool(v); }
    void Value(int v) { Int(v); }
    void Value(long v) { Int(v); }
    void Value(long long v) { Int(v); }
    void Value(unsigned v) { UInt(v); }
    void Value(unsigned long v) { UInt(v); }
    void Value(unsigned long long v) { UInt(v); }
    void Value(unsigned short v) { UInt(v); }
    void Value(short v) { Int(v); }
    void Value(unsigned char v) { UInt(v); }
    void Value(std::nullptr_t) { Null(); }

    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace cli
