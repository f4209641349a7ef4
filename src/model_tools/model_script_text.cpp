/*
 * Turns the names and values of a model into text that can stand in generated Python, JScript or
 * VBScript. Names used as code are reduced to identifier characters, then prefixed where they
 * would clash or be rejected; values are escaped one wchar_t at a time by the rules of their
 * language. The Python function returns a complete literal, whereas the JScript and VBScript ones
 * return only the inside, so their callers must add the quotes. ScriptNameSet stands apart: it
 * keeps distinct texts in an order derived from their hashes.
 */
#include "model_tools/model_script_text.h"

#include <algorithm>
#include <cwctype>
#include <initializer_list>

#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/HashProc.h"

namespace model_script {

namespace {

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool is_line_break(wchar_t c) { return c == L'\r' || c == L'\n' || c == 0x2028 || c == 0x2029 || c == 0x85; }

// U+0085 falls in the last range, but U+2028 and U+2029 do not, so the escapers test for those
// separately where they matter.
bool is_control(wchar_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// With 16-bit wchar_t, a character above U+FFFF arrives as two such units, and each half is
// handled alone.
bool is_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Folds only A to Z, so the result does not vary with the locale.
std::wstring ascii_lower(std::wstring_view text)
{
    std::wstring lower(text);
    for (wchar_t& c : lower)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return lower;
}

bool listed(std::wstring_view name, std::initializer_list<std::wstring_view> words)
{
    return std::find(words.begin(), words.end(), name) != words.end();
}

// Words that may not stand as a name in code, and the names the scripts themselves use.
bool is_reserved(std::wstring_view name, language lang)
{
    switch (lang) {
    case language::python:
        return listed(name, {L"False", L"None", L"True", L"and", L"as", L"assert", L"async", L"await", L"break",
                             L"class", L"continue", L"def", L"del", L"elif", L"else", L"except", L"finally", L"for",
                             L"from", L"global", L"if", L"import", L"in", L"is", L"lambda", L"nonlocal", L"not",
                             L"or", L"pass", L"raise", L"return", L"try", L"while", L"with", L"yield", L"lumrapy"});
    case language::jscript:
        return listed(name, {L"break",      L"case",      L"catch",   L"class",    L"const",     L"continue",
                             L"debugger",   L"default",   L"delete",  L"do",       L"else",      L"enum",
                             L"export",     L"extends",   L"false",   L"finally",  L"for",       L"function",
                             L"if",         L"import",    L"in",      L"instanceof", L"new",     L"null",
                             L"return",     L"super",     L"switch",  L"this",     L"throw",     L"true",
                             L"try",        L"typeof",    L"var",     L"void",     L"while",     L"with",
                             L"yield",      L"let",       L"static",  L"implements", L"interface", L"package",
                             L"private",    L"protected", L"public",  L"await",    L"arguments", L"eval",
                             L"undefined",  L"NaN",       L"Infinity", L"gp",      L"WScript"});
    case language::vbscript:
        // VBScript ignores case, so the list is in lower case and the name is folded before the
        // search: "Dim" finds "dim". New entries must be in lower case too.
        return listed(ascii_lower(name),
                      {L"and",     L"as",        L"boolean",  L"byref",    L"byte",      L"byval",    L"call",
                       L"case",    L"class",     L"const",    L"currency", L"debug",     L"dim",      L"do",
                       L"double",  L"each",      L"else",     L"elseif",   L"empty",     L"end",      L"endif",
                       L"enum",    L"eqv",       L"erase",    L"error",    L"event",     L"exit",     L"explicit",
                       L"false",   L"for",       L"function", L"get",      L"goto",      L"if",       L"imp",
                       L"implements", L"in",     L"integer",  L"is",       L"let",       L"like",     L"long",
                       L"loop",    L"lset",      L"me",       L"mod",      L"new",       L"next",     L"not",
                       L"nothing", L"null",      L"on",       L"option",   L"optional",  L"or",       L"paramarray",
                       L"preserve", L"private",  L"property", L"public",   L"raiseevent", L"redim",   L"rem",
                       L"resume",  L"rset",      L"select",   L"set",      L"shared",    L"single",   L"static",
                       L"stop",    L"sub",       L"then",     L"to",       L"true",      L"type",     L"typeof",
                       L"until",   L"variant",   L"wend",     L"while",    L"with",      L"xor",      L"gp",
                       L"wscript"});
    }
    return false;
}

// The scripts keep the environment settings they change in tempEnvironment<k>.
bool is_script_variable(std::wstring_view name, language lang)
{
    constexpr std::wstring_view prefix = L"tempenvironment";
    // Only the prefix is compared, so tempEnvironment0 and tempEnvironmentX both count, while a
    // shorter name such as temp is taken whole and does not match.
    const std::wstring lower = ascii_lower(name.substr(0, std::min(name.size(), prefix.size())));
    if (lang == language::vbscript)
        return lower == prefix;
    return name.substr(0, std::min(name.size(), prefix.size())) == L"tempEnvironment";
}

void append_hex(std::wstring& out, unsigned value, int digits)
{
    static constexpr wchar_t hex[] = L"0123456789abcdef";
    // Highest digit first: 0x1B with two digits uses shifts 4 and 0 and gives "1b". Bits above the
    // requested digits are dropped.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xF];
}

// The position of the first occurrence, npos when none.
std::size_t first_of(std::wstring_view text, std::wstring_view what) { return text.find(what); }

bool raw_form_can_hold(std::wstring_view text)
{
    for (const wchar_t c : text)
        if (c == L'"' || is_control(c) || is_surrogate(c))
            return false;
    // Even in a raw Python literal, a backslash keeps the following quote from closing it, so an
    // odd run at the end would swallow the closing quote. "C:\a\" ends in one and is refused; a
    // run of two passes.
    std::size_t trailing = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == L'\\'; ++it)
        ++trailing;
    return trailing % 2 == 0;
}

}  // namespace

std::wstring MakeScriptIdentifier(std::wstring_view name, language lang)
{
    std::wstring identifier = GeoprocessingUtil::ReplaceReservedChars(name);
    if (identifier.empty())
        return L"v";
    // The checks run on the replaced text, since that is what lands in the script: "for" becomes
    // "vfor" and "2nd run" becomes "v2nd_run". Different names can still meet: "a b" and "a-b"
    // both give "a_b".
    if (identifier[0] == L'_' || is_digit(identifier[0]) || is_reserved(identifier, lang) ||
        is_script_variable(identifier, lang))
        identifier.insert(0, 1, L'v');
    return identifier;
}

std::wstring MakeScriptName(std::wstring_view name, language lang)
{
    std::wstring made = GeoprocessingUtil::ReplaceReservedChars(name);
    if (made.empty())
        return L"v";
    // Unlike in MakeScriptIdentifier, a leading '_' and the tempEnvironment prefix stay as they
    // are: a member or keyword name does not clash with a script's variables.
    if (is_digit(made[0]) || is_reserved(made, lang))
        made.insert(0, 1, L'v');
    return made;
}

std::wstring CommentText(std::wstring_view text)
{
    std::wstring out(text);
    // One unit replaces one unit, so the length stays the same; a surrogate pair becomes two
    // U+FFFD.
    for (wchar_t& c : out)
        if (is_line_break(c) || is_control(c))
            c = L' ';
        else if (is_surrogate(c))
            c = 0xFFFD;
    return out;
}

std::wstring ForwardSlashes(std::wstring_view text)
{
    std::wstring out(text);
    std::replace(out.begin(), out.end(), L'\\', L'/');
    return out;
}

std::wstring QuotePythonString(std::wstring_view text)
{
    const std::size_t backslash = first_of(text, L"\\");
    const std::size_t pair = first_of(text, L"\\\\");
    // Positions count from 0. "C:\data" has its first backslash at 2 and asks for the raw form;
    // "\\host\share" has both its first backslash and its first pair at 0 and stays plain; "\a\\b"
    // asks for raw through its pair at 2.
    const bool raw = (backslash != std::wstring_view::npos && backslash >= 2) ||
                     (pair != std::wstring_view::npos && pair >= 2);
    std::wstring out;
    out.reserve(text.size() + 3);
    if (raw && raw_form_can_hold(text)) {
        out += L"r\"";
        out += text;
        out += L'"';
        return out;
    }
    out += L'"';
    for (const wchar_t c : text) {
        switch (c) {
        case L'\\': out += L"\\\\"; break;
        case L'"': out += L"\\\""; break;
        case L'\r': out += L"\\r"; break;
        case L'\n': out += L"\\n"; break;
        case L'\t': out += L"\\t"; break;
        default:
            if (is_control(c)) {
                out += L"\\x";
                append_hex(out, static_cast<unsigned>(c), 2);
            } else if (is_surrogate(c)) {
                out += L"\\u";
                append_hex(out, static_cast<unsigned>(c), 4);
            } else {
                out += c;
            }
        }
    }
    out += L'"';
    return out;
}

std::wstring EscapeJscriptString(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        switch (c) {
        case L'\\': out += L"\\\\"; break;
        case L'"': out += L"\\\""; break;
        case L'\r': out += L"\\r"; break;
        case L'\n': out += L"\\n"; break;
        case L'\t': out += L"\\t"; break;
        default:
            if (c == 0x2028 || c == 0x2029 || is_surrogate(c)) {
                out += L"\\u";
                append_hex(out, static_cast<unsigned>(c), 4);
            } else if (is_control(c)) {
                out += L"\\x";
                append_hex(out, static_cast<unsigned>(c), 2);
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::wstring EscapeVbscriptString(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'"') {
            out += L"\"\"";
        } else if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
            // Closes the literal, joins the constant and opens a new literal: a, CR LF, b inside
            // the caller's quotes reads "a" & vbCrLf & "b".
            out += L"\" & vbCrLf & \"";
            // Skips the LF already covered by vbCrLf; otherwise it would come out again as vbLf.
            ++i;
        } else if (c == L'\r') {
            out += L"\" & vbCr & \"";
        } else if (c == L'\n') {
            out += L"\" & vbLf & \"";
        } else if (is_control(c) || is_line_break(c) || is_surrogate(c)) {
            // The code is written in decimal: U+2028 becomes ChrW(8232).
            out += L"\" & ChrW(" + std::to_wstring(static_cast<unsigned>(c)) + L") & \"";
        } else {
            out += c;
        }
    }
    return out;
}

bool ScriptNameSet::Insert(std::wstring_view text)
{
    const std::uint32_t hash = HashProc(text);
    auto& bucket = m_buckets[hash % bucket_count];
    // Buckets stay sorted by the full hash, which this binary search relies on. Hashes 5, 22 and
    // 39 share bucket 5; with 5 and 39 present, 22 lands between them.
    auto it = std::lower_bound(bucket.begin(), bucket.end(), hash,
                               [](const entry& e, std::uint32_t h) { return e.hash < h; });
    // Equal hashes lie side by side, so whole texts are compared until the hash changes. Without a
    // match the iterator stands just past them, and inserting there keeps both the hash order and
    // the order of arrival.
    for (; it != bucket.end() && it->hash == hash; ++it)
        if (it->text == text)
            return false;
    bucket.insert(it, entry{hash, std::wstring(text)});
    ++m_size;
    return true;
}

bool ScriptNameSet::Contains(std::wstring_view text) const
{
    const std::uint32_t hash = HashProc(text);
    const auto& bucket = m_buckets[hash % bucket_count];
    auto it = std::lower_bound(bucket.begin(), bucket.end(), hash,
                               [](const entry& e, std::uint32_t h) { return e.hash < h; });
    // Must follow the same bucket and order rules as Insert, or held texts would be missed; a
    // matching hash alone proves nothing.
    for (; it != bucket.end() && it->hash == hash; ++it)
        if (it->text == text)
            return true;
    return false;
}

void ScriptNameSet::Clear() noexcept
{
    for (auto& bucket : m_buckets)
        bucket.clear();
    // The count is kept apart from the buckets, so it must be reset with them for IsEmpty and Size
    // to stay right.
    m_size = 0;
}

std::vector<std::wstring> ScriptNameSet::Walk() const
{
    // The texts are copied, so the result stays valid when the set changes later.
    std::vector<std::wstring> texts;
    texts.reserve(m_size);
    for (const auto& bucket : m_buckets)
        for (const entry& e : bucket)
            texts.push_back(e.text);
    return texts;
}

}  // namespace model_script
