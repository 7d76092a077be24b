#include "cli/json_out.h"

#include <rapidjson/filewritestream.h>
#include <rapidjson/prettywriter.h>

#include <vector>

#include "text/codepage.h"

namespace cli {

struct JsonOut::State {
    explicit State(std::FILE* out)
        : buffer(64 * 1024), stream(out, buffer.data(), buffer.size()), writer(stream)
    {
        writer.SetIndent(' ', 2);
        // An empty array as "[]", as the layout has always been.
        writer.SetFormatOptions(rapidjson::kFormatDefault);
    }
    std::vector<char> buffer;
    rapidjson::FileWriteStream stream;
    rapidjson::PrettyWriter<rapidjson::FileWriteStream> writer;
    bool finished = false;
};

JsonOut::JsonOut(std::FILE* out) : m_state(std::make_unique<State>(out)) {}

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

void JsonOut::Finish()
{
    if (m_state->finished)
        return;
    m_state->finished = true;
    m_state->stream.Put('\n');
    m_state->stream.Flush();
}

} // namespace cli
