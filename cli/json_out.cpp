#include "cli/json_out.h"

#include <rapidjson/prettywriter.h>

#include <vector>

#include "text/codepage.h"

namespace cli {

namespace {

// rapidjson's output stream: into a buffer handed to a FILE when full, or
// into a string that is kept. After each line break it puts the indent of
// the depth the text is written at, so that a value written on its own can
// be put into a document as it stands (a JSON text never holds a raw line
// break inside a string).
class OutStream {
public:
    using Ch = char;
    OutStream(std::FILE* file, std::string* text, int depth)
        : m_file(file), m_text(text ? text : &m_buffer), m_indent(static_cast<std::size_t>(depth) * 2)
    {
        if (m_file)
            m_buffer.reserve(kFlushAt + 4096);
    }
    void Put(char c)
    {
        m_text->push_back(c);
        if (c == '\n' && m_indent > 0)
            m_text->append(m_indent, ' ');
        else if (m_file && m_text->size() >= kFlushAt)
            Flush();
    }
    void Append(std::string_view raw)
    {
        m_text->append(raw);
        if (m_file && m_text->size() >= kFlushAt)
            Flush();
    }
    void Flush()
    {
        if (!m_file || m_buffer.empty())
            return;
        std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file);
        m_buffer.clear();
    }

private:
    static constexpr std::size_t kFlushAt = 64 * 1024;
    std::FILE* m_file;
    std::string m_buffer;
    std::string* m_text;
    std::size_t m_indent;
};

} // namespace

struct JsonOut::State {
    State(std::FILE* out, std::string* text, int depth) : stream(out, text, depth), writer(stream)
    {
        writer.SetIndent(' ', 2);
        // An empty array as "[]", as the layout has always been.
        writer.SetFormatOptions(rapidjson::kFormatDefault);
    }
    OutStream stream;
    rapidjson::PrettyWriter<OutStream> writer;
    bool finished = false;
};

JsonOut::JsonOut(std::FILE* out) : m_state(std::make_unique<State>(out, nullptr, 0)) {}

JsonOut::JsonOut(std::string& text, int depth)
    : m_state(std::make_unique<State>(nullptr, &text, depth))
{
}

JsonOut::~JsonOut()
{
    m_state->stream.Flush();
}

void JsonOut::StartObject()
{
    m_state->writer.StartObject();
}
void JsonOut::EndObject()
{
    m_state->writer.EndObject();
}
void JsonOut::StartArray()
{
    m_state->writer.StartArray();
}
void JsonOut::EndArray()
{
    m_state->writer.EndArray();
}

void JsonOut::Key(std::string_view key)
{
    m_state->writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}

void JsonOut::String(std::string_view s)
{
    if (text::IsValidUtf8(s)) {
        m_state->writer.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
        return;
    }
    const std::string valid = text::ToValidUtf8(s);
    m_state->writer.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
}

void JsonOut::Int(std::int64_t value)
{
    m_state->writer.Int64(value);
}
void JsonOut::UInt(std::uint64_t value)
{
    m_state->writer.Uint64(value);
}
void JsonOut::Bool(bool value)
{
    m_state->writer.Bool(value);
}
void JsonOut::Null()
{
    m_state->writer.Null();
}
void JsonOut::OptString(const std::optional<std::string>& text)
{
    if (text)
        String(*text);
    else
        Null();
}

void JsonOut::Raw(std::string_view json)
{
    // The writer puts what comes before a value (a comma, a line break and
    // the indent); the value itself goes to the stream as it stands.
    m_state->writer.RawValue("", 0, rapidjson::kObjectType);
    m_state->stream.Append(json);
}

void JsonOut::Finish()
{
    if (m_state->finished)
        return;
    m_state->finished = true;
    m_state->stream.Put('\n');
    m_state->stream.Flush();
}

} // namespace cli
