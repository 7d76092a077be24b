#pragma once
// Failure as a value: a code (an errno value, or -1 for our own reasons) and
// a message that names the file and says why. Nothing here throws.

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

struct [[nodiscard]] Status {
    int code = 0;
    std::string message;

    [[nodiscard]] bool ok() const { return code == 0 && message.empty(); }
    explicit operator bool() const { return ok(); }

    static Status Ok() { return {}; }
    static Status Fail(std::string message, int code = -1) { return {code == 0 ? -1 : code, std::move(message)}; }
    // "cannot rename /m/a.mp3: Permission denied"
    static Status FromErrno(int err, std::string_view what, std::string_view path)
    {
        std::string m(what);
        if (!path.empty()) {
            m += ' ';
            m += path;
        }
        m += ": ";
        m += std::strerror(err);
        return {err == 0 ? -1 : err, std::move(m)};
    }
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Status error) : m_error(std::move(error))
    {
        if (m_error.ok())
            m_error = Status::Fail("unknown error");
    }

    [[nodiscard]] bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *m_value; }
    const T& value() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    const Status& error() const { return m_error; }

private:
    std::optional<T> m_value;
    Status m_error;
};

} // namespace platform
