// BSTR allocation: a 4-byte byte-length prefix, the text, and a zero unit after it.
#include "platform/oleauto.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

namespace {

constexpr std::size_t prefix_size = sizeof(DWORD);
constexpr std::size_t unit_size = sizeof(OLECHAR);
// The prefix, the text rounded up to whole units, and one zero unit must fit a 32-bit size.
constexpr std::uint64_t max_byte_length = std::numeric_limits<DWORD>::max() - prefix_size - 2 * unit_size;

DWORD* prefix_of(BSTR text) { return reinterpret_cast<DWORD*>(reinterpret_cast<char*>(text) - prefix_size); }

// A block for `byte_length` bytes of text that starts with the `copied` bytes at `source`
// (none when null) and is zero after them, so that whatever is not copied in is zero and the
// text ends with at least one whole zero unit. Only the bytes not copied are cleared: texts
// are copied far more often than they are made empty.
BSTR allocate(std::uint64_t byte_length, const void* source, std::size_t copied)
{
    if (byte_length > max_byte_length)
        return nullptr;
    const std::size_t units = (static_cast<std::size_t>(byte_length) + unit_size - 1) / unit_size + 1;
    const std::size_t text_bytes = units * unit_size;
    void* block = std::malloc(prefix_size + text_bytes);
    if (block == nullptr)
        return nullptr;
    *static_cast<DWORD*>(block) = static_cast<DWORD>(byte_length);
    char* text = static_cast<char*>(block) + prefix_size;
    if (source == nullptr)
        copied = 0;
    if (copied != 0)
        std::memcpy(text, source, copied);
    std::memset(text + copied, 0, text_bytes - copied);
    return reinterpret_cast<BSTR>(text);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text)
{
    if (text == nullptr)
        return nullptr;
    const std::size_t length = std::wcslen(text);
    if (length > std::numeric_limits<UINT>::max())
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    return allocate(std::uint64_t{length} * unit_size, text, std::size_t{length} * unit_size);
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length)
{
    return allocate(length, bytes, length);
}

INT SysReAllocString(BSTR* target, const OLECHAR* text)
{
    if (target == nullptr)
        return FALSE;
    BSTR copy = SysAllocString(text);
    if (copy == nullptr && text != nullptr)
        return FALSE;
    // The copy is made before the old string goes, since `text` may point into it.
    SysFreeString(*target);
    *target = copy;
    return TRUE;
}

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length)
{
    if (target == nullptr)
        return FALSE;
    BSTR copy = SysAllocStringLen(text, length);
    if (copy == nullptr)
        return FALSE;
    if (text == nullptr && *target != nullptr) {
        const UINT kept = std::min(length, SysStringLen(*target));
        std::memcpy(copy, *target, std::size_t{kept} * unit_size);
    }
    SysFreeString(*target);
    *target = copy;
    return TRUE;
}

void SysFreeString(BSTR text)
{
    if (text != nullptr)
        std::free(prefix_of(text));
}

UINT SysStringLen(BSTR text) { return text == nullptr ? 0 : *prefix_of(text) / unit_size; }

UINT SysStringByteLen(BSTR text) { return text == nullptr ? 0 : *prefix_of(text); }
