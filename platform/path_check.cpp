/*
 * Decides whether a target path stays under a chosen folder, first from its text and then from
 * what is on disk. ShapeOf checks the prefix and splits the rest into components;
 * TargetUnderCheck::Check then walks these from the folder down and resolves each symbolic link it
 * meets. The base is resolved once, in the constructor, and a failure there is held and returned
 * by each Check whose target passes the shape test.
 */
#include "platform/path_check.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace platform {

namespace {

// "/music//" becomes "/music", and "/" becomes the empty text, so that the prefix test in ShapeOf
// works for the root as well.
std::string TrimmedBase(const std::string& base)
{
    std::size_t end = base.size();
    while (end > 0 && base[end - 1] == '/')
        --end;
    return base.substr(0, end);
}

// realpath with no fixed buffer.
bool Resolve(const std::string& path, std::string& resolved)
{
    std::unique_ptr<char, decltype(&std::free)> p(::realpath(path.c_str(), nullptr), &std::free);
    if (!p)
        return false;
    resolved = p.get();
    return true;
}

// The character after the prefix must be a slash: "/music2/x" begins with "/music" but has '2'
// there. The root is handled first because it already ends in its slash.
bool IsUnder(const std::string& resolved, const std::string& resolvedBase)
{
    if (resolvedBase == "/")
        return true;
    return resolved == resolvedBase ||
           (resolved.size() > resolvedBase.size() &&
            resolved.compare(0, resolvedBase.size(), resolvedBase) == 0 &&
            resolved[resolvedBase.size()] == '/');
}

Status Outside(const std::string& target, const std::string& base, std::string_view why)
{
    return Status::Fail("refusing " + target + ": " + std::string(why) + " " + base, EPERM);
}

} // namespace

namespace {

Status ShapeOf(const std::string& base, const std::string& target,
               std::vector<std::string_view>& components)
{
    if (base.empty())
        return Status::Fail("refusing " + target + ": no folder was chosen", EINVAL);
    const std::string b = TrimmedBase(base);
    // Needs at least one character after the slash: for the base "/music", the target "/music/"
    // has 7 bytes and is refused.
    if (target.size() <= b.size() + 1 || target.compare(0, b.size(), b) != 0 ||
        target[b.size()] != '/')
        return Outside(target, base, "it does not lie under");

    components.clear();
    const std::string_view rest = std::string_view(target).substr(b.size() + 1);
    std::size_t start = 0;
    // Empty components are dropped, so "a//b" gives "a" and "b". The views point into target,
    // which must outlive them.
    while (start <= rest.size()) {
        std::size_t slash = rest.find('/', start);
        if (slash == std::string_view::npos)
            slash = rest.size();
        const std::string_view c = rest.substr(start, slash - start);
        if (c == "." || c == "..")
            return Outside(target, base, "a component of dots would leave");
        if (!c.empty())
            components.push_back(c);
        start = slash + 1;
    }
    if (components.empty())
        return Outside(target, base, "it is the folder itself, not something under");
    return Status::Ok();
}

} // namespace

Status CheckTargetShape(const std::string& base, const std::string& target)
{
    std::vector<std::string_view> components;
    return ShapeOf(base, target, components);
}

TargetUnderCheck::TargetUnderCheck(const std::string& base) : m_base(base)
{
    // An empty base is left alone here, since ShapeOf refuses it with its own message.
    if (!base.empty() && !Resolve(base, m_resolvedBase))
        m_baseError = Status::FromErrno(errno, "cannot resolve folder", base);
}

Status TargetUnderCheck::Check(const std::string& target) const
{
    const std::string& base = m_base;
    std::vector<std::string_view> components;
    if (Status st = ShapeOf(base, target, components); !st)
        return st;
    if (!m_baseError.ok())
        return m_baseError;
    const std::string& resolvedBase = m_resolvedBase;
    const std::string b = TrimmedBase(base);

    std::string current = b;
    for (std::string_view c : components) {
        current += '/';
        current += c;
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT)
                break; // the rest is yet to be made, without following links
            return Status::FromErrno(errno, "cannot check", current);
        }
        if (!S_ISLNK(st.st_mode))
            continue;
        std::string resolved;
        // A dangling link is refused as well, because realpath fails on it. A link that stays
        // under the base passes, and the walk goes on through it.
        if (!Resolve(current, resolved))
            return Status::FromErrno(errno, "refusing " + target + ": cannot resolve the link",
                                     current);
        if (!IsUnder(resolved, resolvedBase))
            return Outside(target, base, "the link " + current + " leads out of");
    }
    return Status::Ok();
}

Status CheckTargetUnder(const std::string& base, const std::string& target)
{
    return TargetUnderCheck(base).Check(target);
}

} // namespace platform
