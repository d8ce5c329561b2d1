#include <utils/fileutils.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace orvel {
namespace utils {

namespace {

constexpr orvel_ustring::unit_type kSlash = '/';
constexpr orvel_ustring::unit_type kDot = '.';

struct Span {
    std::size_t start;
    std::size_t length;
};

bool isDot(const orvel_ustring& p, Span s)
{
    return s.length == 1 && p[s.start] == kDot;
}

bool isDotDot(const orvel_ustring& p, Span s)
{
    return s.length == 2 && p[s.start] == kDot && p[s.start + 1] == kDot;
}

orvel_ustring currentFolder()
{
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return orvel_ustring("/");
        buffer.resize(buffer.size() * 2);
    }
    return orvel_ustring(buffer.data());
}

orvel_ustring absoluteNormalForm(const orvel_ustring& p)
{
    if (!p.empty() && p[0] == kSlash)
        return FixPathString(p);
    return FixPathString(AppendToPath(currentFolder(), p));
}

// True when p is its own normal form: no empty, "." or ".." component and
// no trailing "/" (but for "/" itself). Most paths are, and then need no
// rebuilding.
bool isNormal(const orvel_ustring& p)
{
    const std::size_t count = p.length();
    if (count == 1)
        return true;  // "/" or a one-unit name; "." is its own normal form too
    std::size_t start = p[0] == kSlash ? 1 : 0;
    for (;;) {
        std::size_t end = start;
        while (end < count && p[end] != kSlash)
            ++end;
        const Span component{start, end - start};
        if (component.length == 0 || isDot(p, component) || isDotDot(p, component))
            return false;
        if (end == count)
            return true;
        start = end + 1;
    }
}

// True for a relative normal form that names something below the current
// folder: not empty, not ".", and not starting with "..". Joined to the
// current folder it keeps its order among others of its kind.
bool staysBelow(const orvel_ustring& normal)
{
    if (normal.empty() || normal[0] == kSlash)
        return false;
    const std::size_t count = normal.length();
    std::size_t first = 0;
    while (first < count && normal[first] != kSlash)
        ++first;
    const Span component{0, first};
    return !isDot(normal, component) && !isDotDot(normal, component);
}

}  // namespace

orvel_ustring FixPathString(const orvel_ustring& p)
{
    const std::size_t count = p.length();
    if (count == 0 || isNormal(p))
        return p;
    const bool absolute = p[0] == kSlash;

    // One pass over the units collects the kept components as spans of p.
    std::vector<Span> kept;
    std::size_t i = 0;
    while (i < count) {
        while (i < count && p[i] == kSlash)
            ++i;
        const std::size_t start = i;
        while (i < count && p[i] != kSlash)
            ++i;
        const Span component{start, i - start};
        if (component.length == 0 || isDot(p, component))
            continue;
        if (isDotDot(p, component)) {
            if (!kept.empty() && !isDotDot(p, kept.back())) {
                kept.pop_back();
                continue;
            }
            if (absolute)
                continue;  // the root is its own parent
        }
        kept.push_back(component);
    }

    orvel_ustring result;
    if (absolute)
        result += kSlash;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k > 0)
            result += kSlash;
        result += p.substr(kept[k].start, kept[k].length);
    }
    if (result.empty())
        result += kDot;
    return result;
}

orvel_ustring AppendToPath(const orvel_ustring& a, const orvel_ustring& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    std::size_t end = a.length();
    while (end > 1 && a[end - 1] == kSlash)
        --end;
    std::size_t start = 0;
    while (start < b.length() && b[start] == kSlash)
        ++start;
    orvel_ustring result = a.substr(0, end);
    if (result[result.length() - 1] != kSlash)
        result += kSlash;
    result += b.substr(start);
    return result;
}

orvel_ustring GetFileDirectory(const orvel_ustring& p)
{
    for (std::size_t i = p.length(); i > 0; --i) {
        if (p[i - 1] == kSlash)
            return i == 1 ? p.substr(0, 1) : p.substr(0, i - 1);
    }
    return orvel_ustring();
}

orvel_ustring GetFileName(const orvel_ustring& p, bool withExtension)
{
    std::size_t start = p.length();
    while (start > 0 && p[start - 1] != kSlash)
        --start;
    orvel_ustring name = p.substr(start);
    if (withExtension)
        return name;
    for (std::size_t i = name.length(); i > 1; --i) {
        if (name[i - 1] == kDot)
            return name.substr(0, i - 1);
    }
    return name;
}

int ComparePath(const orvel_ustring& a, const orvel_ustring& b)
{
    const orvel_ustring normalA = FixPathString(a);
    const orvel_ustring normalB = FixPathString(b);
    const int lexical = normalA.compare(normalB);
    if (lexical == 0)
        return 0;
    const bool bothAbsolute = !a.empty() && a[0] == kSlash && !b.empty() && b[0] == kSlash;
    // Two relative forms below the current folder order as the absolute
    // forms do, which only add the same prefix: no need to ask for it.
    if (bothAbsolute || (staysBelow(normalA) && staysBelow(normalB)))
        return lexical;
    return absoluteNormalForm(a).compare(absoluteNormalForm(b));
}

}  // namespace utils
}  // namespace orvel
