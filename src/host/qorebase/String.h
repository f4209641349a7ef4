// Qorebase strings: owned wide text (String), an owned BSTR (BString) and a list of texts
// (StringArray).
//
// Positions and lengths count wide characters (one wchar_t, one code point here). Case is
// folded unit by unit with the runtime's towlower. Operations that must allocate throw
// std::bad_alloc when memory runs out; everything else here does not throw.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/format.h"
#include "platform/objidl.h"
#include "platform/oleauto.h"
#include "platform/win_types.h"

class String;
class BString;

namespace qorebase_detail {
// What a Format argument is handed to the platform formatter as: our own string types
// become the text they hold, everything else goes through unchanged.
template <class T>
const T& format_value(const T& value)
{
    return value;
}
const std::wstring& format_value(const String& value);
LPCWSTR format_value(const BString& value);
}  // namespace qorebase_detail

class String {
public:
    String() = default;
    // A copy of the zero-terminated text; null gives an empty string.
    String(LPCWSTR text);
    // `length` units of `text`, which may hold zeros; a null text or a length below 1 gives
    // an empty string.
    String(LPCWSTR text, int length);
    String(std::wstring text) : m_text(std::move(text)) {}
    String(std::wstring_view text) : m_text(text) {}

    // Replaces the text by `pattern` formatted as the Windows wide printf functions do
    // (text::format); String and BString arguments stand for the text they hold.
    template <class... Args>
    void Format(std::wstring_view pattern, const Args&... args)
    {
        m_text = text::format(pattern, qorebase_detail::format_value(args)...);
    }

    String& operator+=(const String& text);
    String& operator+=(LPCWSTR text);  // null appends nothing
    String& operator+=(wchar_t character);

    // 0 when both texts are equal after case folding; otherwise negative when this text
    // sorts first and positive when it sorts last (folded units compared as numbers, a
    // text that is a prefix of the other sorting first).
    int CompareNoCase(const String& other) const;

    // The first position at or after `start` (taken as 0 when negative) where `text`
    // begins, or -1 when there is none. An empty `text` is found at `start` when that lies
    // within the string or at its end.
    int Find(const String& text, int start = 0) const;
    int Find(wchar_t character, int start = 0) const;
    // As Find, comparing folded units.
    int FindNoCase(const String& text, int start = 0) const;
    // The last position of `character`, or -1.
    int ReverseFind(wchar_t character) const;

    // The text from `first` to the end, or at most `count` characters of it. A negative
    // `first` counts as 0 and a negative `count` as 0; positions past the end give less or
    // nothing.
    String Mid(int first) const;
    String Mid(int first, int count) const;

    // Replaces every occurrence of `old_text` (scanning left to right, never inside a
    // replacement) and returns how many it replaced; an empty `old_text` replaces nothing.
    int Replace(const String& old_text, const String& new_text);
    int Replace(wchar_t old_character, wchar_t new_character);

    void Empty() noexcept { m_text.clear(); }
    bool IsEmpty() const noexcept { return m_text.empty(); }
    int GetLength() const noexcept { return static_cast<int>(m_text.size()); }

    // Replaces the text by resource string `id` of `module` (null: the main program), read
    // through the platform's LoadStringW. False, with the text empty, when the module has no
    // such string; the thread's last error then says why.
    bool LoadStringW(UINT id, HINSTANCE module);

    // A new BSTR holding the text (zeros inside included); the caller frees it with
    // SysFreeString. Null when memory runs out.
    BSTR MakeBSTR() const;

    // The same byte form as WriteString and ReadString (Stream.h). Read replaces the text
    // only when the whole string was read; a failure leaves it as it was.
    HRESULT Write(IStream* stream) const;
    HRESULT Read(IStream* stream);

    LPCWSTR GetString() const noexcept { return m_text.c_str(); }
    operator LPCWSTR() const noexcept { return m_text.c_str(); }
    const std::wstring& str() const noexcept { return m_text; }

    friend bool operator==(const String& a, const String& b) noexcept { return a.m_text == b.m_text; }
    // A null text equals an empty string.
    friend bool operator==(const String& a, LPCWSTR b) noexcept
    {
        return b == nullptr ? a.m_text.empty() : a.m_text == b;
    }

private:
    std::wstring m_text;
};

// Owns one BSTR (null when empty). Made or assigned from zero-terminated text, a String, a
// standard wide string or another BString (whose whole length, zeros included, is copied).
// A text that cannot be copied for lack of memory throws std::bad_alloc and leaves the
// BString as it was.
class BString {
public:
    BString() noexcept = default;
    // Null gives a null BSTR.
    BString(LPCWSTR text);
    BString(const String& text);
    BString(const std::wstring& text);
    BString(const BString& other);
    BString(BString&& other) noexcept;
    ~BString();

    BString& operator=(LPCWSTR text);
    BString& operator=(const String& text);
    BString& operator=(const std::wstring& text);
    BString& operator=(const BString& other);
    BString& operator=(BString&& other) noexcept;

    // Frees the held text and hands out the empty slot, for a BSTR out-parameter.
    BSTR* operator&() noexcept;

    BSTR get() const noexcept { return m_text; }
    operator BSTR() const noexcept { return m_text; }
    // Gives the BSTR to the caller, who frees it; this one is left null.
    [[nodiscard]] BSTR Detach() noexcept;

    // Null or of length 0.
    bool IsEmpty() const noexcept { return SysStringLen(m_text) == 0; }

private:
    void replace(BSTR text) noexcept;

    BSTR m_text = nullptr;
};

// A list of texts in the order they were added.
class StringArray {
public:
    void Add(const String& text) { m_items.push_back(text); }
    int GetCount() const noexcept { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const noexcept { return m_items.empty(); }
    // Throws std::out_of_range for an index outside 0 .. GetCount() - 1.
    const String& GetAt(int index) const { return m_items.at(checked(index)); }
    String& operator[](int index) { return m_items.at(checked(index)); }
    const String& operator[](int index) const { return m_items.at(checked(index)); }
    void RemoveAll() noexcept { m_items.clear(); }

    auto begin() const noexcept { return m_items.begin(); }
    auto end() const noexcept { return m_items.end(); }

private:
    static std::size_t checked(int index) { return index < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(index); }

    std::vector<String> m_items;
};

namespace qorebase_detail {
inline const std::wstring& format_value(const String& value) { return value.str(); }
// A null BSTR is an empty string, not "(null)".
inline LPCWSTR format_value(const BString& value) { return value.get() ? value.get() : L""; }
}  // namespace qorebase_detail
