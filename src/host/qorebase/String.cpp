// String, BString and StringArray.
#include "host/qorebase/String.h"

#include <algorithm>
#include <cwctype>
#include <memory>
#include <new>
#include <utility>

#include "host/qorebase/Stream.h"
#include "platform/result_macros.h"
#include "platform/string_table.h"
#include "platform/unique_any.h"

namespace {

// CompareNoCase and FindNoCase both go through this one folding, so they agree on which units are
// equal. One unit always folds to one unit, which keeps positions in folded and unfolded text the
// same.
wchar_t fold(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c))); }

// A negative start has to be caught before the cast: -1 would turn into the largest size_t and
// every search would miss.
std::size_t start_position(int start) { return start < 0 ? 0 : static_cast<std::size_t>(start); }

int position_or_none(std::size_t position)
{
    return position == std::wstring::npos ? -1 : static_cast<int>(position);
}

// A BSTR copy of `length` units, or std::bad_alloc.
BSTR copy_or_throw(const wchar_t* text, std::size_t length)
{
    // Keeps the size in bytes within 32 bits and makes the cast to UINT below exact. Without it a
    // length of 0x100000005 would be cut to 5 and the text silently shortened.
    if (length > 0xFFFFFFFFu / sizeof(OLECHAR))
        throw std::bad_alloc();
    BSTR copy = SysAllocStringLen(text, static_cast<UINT>(length));
    // Even a length of 0 yields an allocated, empty BSTR, so null here means that the allocation
    // failed.
    if (copy == nullptr)
        throw std::bad_alloc();
    return copy;
}

}  // namespace

// ---- String -------------------------------------------------------------------------------

String::String(LPCWSTR text)
{
    if (text != nullptr)
        m_text = text;
}

String::String(LPCWSTR text, int length)
{
    // A negative length must not reach the cast, where -1 would ask for the largest possible size.
    if (text != nullptr && length > 0)
        m_text.assign(text, static_cast<std::size_t>(length));
}

String& String::operator+=(const String& text)
{
    m_text += text.m_text;
    return *this;
}

String& String::operator+=(LPCWSTR text)
{
    if (text != nullptr)
        m_text += text;
    return *this;
}

String& String::operator+=(wchar_t character)
{
    m_text += character;
    return *this;
}

int String::CompareNoCase(const String& other) const
{
    const std::wstring& a = m_text;
    const std::wstring& b = other.m_text;
    const std::size_t common = std::min(a.size(), b.size());
    // The first folded units that differ decide: "abc" against "ABD" stops at c and d and gives
    // -1. "ab" against "ABC" finds no difference in the 2 common units, so the lengths decide and
    // the shorter text gives -1.
    for (std::size_t i = 0; i < common; ++i) {
        const wchar_t x = fold(a[i]);
        const wchar_t y = fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int String::Find(const String& text, int start) const
{
    return position_or_none(m_text.find(text.m_text, start_position(start)));
}

int String::Find(wchar_t character, int start) const
{
    return position_or_none(m_text.find(character, start_position(start)));
}

int String::FindNoCase(const String& text, int start) const
{
    const std::size_t from = start_position(start);
    const std::wstring& needle = text.m_text;
    // The order of the two tests matters: once from is known to be within the text, the
    // subtraction cannot wrap around. With 3 units and a start of 5, the first test already
    // returns.
    if (from > m_text.size() || needle.size() > m_text.size() - from)
        return -1;
    // The bound keeps i + k inside the text: 5 units and a needle of 2 let i run up to 3. An empty
    // needle matches at once and returns the start position.
    for (std::size_t i = from; i + needle.size() <= m_text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && fold(m_text[i + k]) == fold(needle[k]))
            ++k;
        if (k == needle.size())
            return static_cast<int>(i);
    }
    return -1;
}

int String::ReverseFind(wchar_t character) const { return position_or_none(m_text.rfind(character)); }

String String::Mid(int first) const
{
    const std::size_t from = start_position(first);
    // substr throws for a position past the end, so such a position is answered here with an empty
    // text.
    if (from >= m_text.size())
        return String();
    return String(m_text.substr(from));
}

String String::Mid(int first, int count) const
{
    const std::size_t from = start_position(first);
    if (from >= m_text.size() || count <= 0)
        return String();
    // substr cuts the count to what is left, so Mid(3, 10) of "abcde" gives "de".
    return String(m_text.substr(from, static_cast<std::size_t>(count)));
}

int String::Replace(const String& old_text, const String& new_text)
{
    const std::wstring& from = old_text.m_text;
    // An empty search text would be found again at the same position without end, because the
    // position advances by its length.
    if (from.empty())
        return 0;
    // The new text is built apart and moved in at the end. So either argument may be this very
    // String, and running out of memory on the way leaves the text as it was.
    std::wstring result;
    int replaced = 0;
    std::size_t position = 0;
    for (;;) {
        const std::size_t hit = m_text.find(from, position);
        if (hit == std::wstring::npos)
            break;
        result.append(m_text, position, hit - position);
        result += new_text.m_text;
        // Goes on behind the match in the old text. Replacing "aa" in "aaa" hits once at 0,
        // continues at 2, and the last "a" is copied as the tail.
        position = hit + from.size();
        ++replaced;
    }
    if (replaced == 0)
        return 0;
    result.append(m_text, position, std::wstring::npos);
    m_text = std::move(result);
    return replaced;
}

int String::Replace(wchar_t old_character, wchar_t new_character)
{
    int replaced = 0;
    for (wchar_t& c : m_text) {
        if (c == old_character) {
            c = new_character;
            ++replaced;
        }
    }
    return replaced;
}

bool String::LoadStringW(UINT id, HINSTANCE module)
{
    // The max_chars 0 form hands out the text itself, so no length limit applies.
    LPCWSTR text = nullptr;
    const int length = ::LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) {
        m_text.clear();
        return false;
    }
    // The returned length bounds the copy, since resource text handed out in place need not end in
    // a zero.
    m_text.assign(text, static_cast<std::size_t>(length));
    return true;
}

BSTR String::MakeBSTR() const
{
    if (m_text.size() > 0xFFFFFFFFu / sizeof(OLECHAR))
        return nullptr;
    return SysAllocStringLen(m_text.data(), static_cast<UINT>(m_text.size()));
}

HRESULT String::Write(IStream* stream) const { return WriteString(stream, *this); }

HRESULT String::Read(IStream* stream)
{
    // The string is read into a temporary owner, which frees it on every path, and m_text is
    // assigned only after the read succeeded. That assignment may throw for lack of memory, so it
    // runs inside com_guard.
    unique_bstr text;
    RETURN_IF_FAILED(ReadString(stream, text.put()));
    return com_guard([&]() -> HRESULT {
        m_text.assign(text.get(), SysStringLen(text.get()));
        return S_OK;
    });
}

// ---- BString ------------------------------------------------------------------------------

BString::BString(LPCWSTR text)
{
    if (text != nullptr)
        m_text = copy_or_throw(text, std::char_traits<wchar_t>::length(text));
}

BString::BString(const String& text) : m_text(copy_or_throw(text.str().data(), text.str().size())) {}

BString::BString(const std::wstring& text) : m_text(copy_or_throw(text.data(), text.size())) {}

BString::BString(const BString& other)
{
    if (other.m_text != nullptr)
        m_text = copy_or_throw(other.m_text, SysStringLen(other.m_text));
}

BString::BString(BString&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}

BString::~BString() { SysFreeString(m_text); }

// Takes ownership of text, which must not be the BSTR already held: that one is freed here and
// would stay in the slot.
void BString::replace(BSTR text) noexcept { SysFreeString(std::exchange(m_text, text)); }

BString& BString::operator=(LPCWSTR text)
{
    // The copy is made before the old text goes, so `text` may point into it.
    replace(text == nullptr ? nullptr : copy_or_throw(text, std::char_traits<wchar_t>::length(text)));
    return *this;
}

BString& BString::operator=(const String& text)
{
    replace(copy_or_throw(text.str().data(), text.str().size()));
    return *this;
}

BString& BString::operator=(const std::wstring& text)
{
    replace(copy_or_throw(text.data(), text.size()));
    return *this;
}

BString& BString::operator=(const BString& other)
{
    if (this != std::addressof(other))
        replace(other.m_text == nullptr ? nullptr : copy_or_throw(other.m_text, SysStringLen(other.m_text)));
    return *this;
}

BString& BString::operator=(BString&& other) noexcept
{
    // std::addressof is needed because the class's own operator& would free the text that is about
    // to be moved.
    if (this != std::addressof(other))
        replace(std::exchange(other.m_text, nullptr));
    return *this;
}

BSTR* BString::operator&() noexcept
{
    // The slot will be overwritten by a callee that knows nothing of the old text, so that text is
    // freed first. Taking the address therefore always loses the value.
    replace(nullptr);
    return &m_text;
}

BSTR BString::Detach() noexcept { return std::exchange(m_text, nullptr); }
