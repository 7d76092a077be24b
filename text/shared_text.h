#pragma once
// A text that many items hold alike, kept once: the folder prefix of every
// row listed in one folder, say, where a copy per row would cost more than
// the row. Immutable once made; copies share it (a reference count), and
// it reads as a const std::string.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace text {

class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text) : m_text(std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}
    SharedText& operator=(std::string text)
    {
        m_text = std::make_shared<const std::string>(std::move(text));
        return *this;
    }
    SharedText& operator=(const char* text) { return *this = std::string(text); }

    const std::string& str() const { return m_text ? *m_text : Empty(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }

    bool empty() const { return str().empty(); }
    std::size_t size() const { return str().size(); }
    const char* c_str() const { return str().c_str(); }

    friend std::string operator+(const SharedText& a, std::string_view b)
    {
        std::string out;
        out.reserve(a.size() + b.size());
        return out.append(a.str()).append(b);
    }
    friend std::string operator+(const SharedText& a, const std::string& b)
    {
        return a + std::string_view(b);
    }
    friend std::string operator+(const SharedText& a, const char* b)
    {
        return a + std::string_view(b);
    }
    friend bool operator==(const SharedText& a, const SharedText& b)
    {
        return a.m_text == b.m_text || a.str() == b.str();
    }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }

private:
    static const std::string& Empty()
    {
        static const std::string empty;
        return empty;
    }
    std::shared_ptr<const std::string> m_text;
};

} // namespace text
