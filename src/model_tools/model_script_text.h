// The texts the model script converters share: identifiers and names made from model
// names, the hashed name set whose walk orders a script's toolbox lines, and the string
// literals and comments of the three script languages.
//
// Everything a model holds (values, paths, names, descriptions) can come from a shared
// toolbox, and the user later runs the script. So a text put into a literal is escaped for
// its language, a text put into a comment has its line breaks turned into blanks, and a name
// put into code keeps only [A-Za-z0-9_]. Ordinary drive-letter paths, names and values come
// out as they stand.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace model_script {

enum class language { python, jscript, vbscript };

// The name through GeoprocessingUtil::ReplaceReservedChars (every character outside
// [A-Za-z0-9_] becomes '_'); "v" before a result that begins with '_' or a digit, that is a
// reserved word of the language (compared ignoring case for VBScript) or a name the script
// itself uses (the module or geoprocessor object, the saved-environment variables); "v" for
// an empty name.
std::wstring MakeScriptIdentifier(std::wstring_view name, language lang);

// A name put into code after a '.' or as a keyword argument (tool names, aliases,
// environment and keyword-argument names): only [A-Za-z0-9_] kept as for identifiers; "v"
// for an empty one, before one that begins with a digit and before a reserved word.
std::wstring MakeScriptName(std::wstring_view name, language lang);

// A text for a comment line: CR, LF, the other line and paragraph separators and every
// other control character become blanks.
std::wstring CommentText(std::wstring_view text);

// Every "\" of `text` replaced by "/".
std::wstring ForwardSlashes(std::wstring_view text);

// A Python string literal of `text`, quotes included. The raw form r"..." is chosen when the
// first "\" stands at position 2 or later, or the first "\\" does; otherwise the plain form.
// Where the raw form cannot hold the text (a double quote, a control character, an odd run
// of trailing backslashes) the plain form is used. The plain form escapes "\", the double
// quote and control characters, so the literal's value is always the text.
std::wstring QuotePythonString(std::wstring_view text);

// The inside of a JScript double-quoted literal: "\" before every double quote and "\";
// CR, LF, U+2028, U+2029 and other control characters as escapes.
std::wstring EscapeJscriptString(std::wstring_view text);

// The inside of a VBScript double-quoted literal: every double quote doubled; line ends
// broken out as " & vbCrLf & " (vbCr, vbLf when alone) and other control characters as
// " & ChrW(n) & ", so a literal never holds a line end.
std::wstring EscapeVbscriptString(std::wstring_view text);

// A set of texts with 17 buckets: a text's bucket is its Qorebase HashProc value modulo 17,
// and within a bucket the entries are kept in ascending hash order (texts of one hash in the
// order added). Membership is exact and case-sensitive. The walk visits bucket 0 to 16 and
// within a bucket ascending hashes: it fixes the order of a script's toolbox lines.
class ScriptNameSet {
public:
    static constexpr std::size_t bucket_count = 17;

    // True when the text was added, false when it was held already.
    bool Insert(std::wstring_view text);
    bool Contains(std::wstring_view text) const;
    bool IsEmpty() const noexcept { return m_size == 0; }
    std::size_t Size() const noexcept { return m_size; }
    void Clear() noexcept;
    // The texts in walk order.
    std::vector<std::wstring> Walk() const;

private:
    struct entry {
        std::uint32_t hash;
        std::wstring text;
    };
    std::array<std::vector<entry>, bucket_count> m_buckets;
    std::size_t m_size = 0;
};

}  // namespace model_script
