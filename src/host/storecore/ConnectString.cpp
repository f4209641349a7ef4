#include "host/storecore/ConnectString.h"

#include <cwctype>
#include <new>

#include "platform/win_error.h"

namespace {

std::wstring trimmed(const std::wstring& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::iswspace(static_cast<wint_t>(text[begin])))
        ++begin;
    while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

}  // namespace

HRESULT ParseConnectString(const std::wstring& text, std::vector<std::pair<std::wstring, std::wstring>>& tokens)
{
    try {
        std::vector<std::pair<std::wstring, std::wstring>> found;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t equals = text.find_first_of(L"=;", at);
            if (equals == std::wstring::npos || text[equals] == L';') {
                // A token without '=' is refused unless it is blank.
                const std::size_t end = equals == std::wstring::npos ? text.size() : equals;
                if (!trimmed(text.substr(at, end - at)).empty())
                    return E_INVALIDARG;
                at = end + 1;
                continue;
            }
            std::wstring name = trimmed(text.substr(at, equals - at));
            if (name.empty())
                return E_INVALIDARG;
            std::size_t pos = equals + 1;
            while (pos < text.size() && std::iswspace(static_cast<wint_t>(text[pos])))
                ++pos;
            std::wstring value;
            if (pos < text.size() && text[pos] == L'"') {
                ++pos;
                bool closed = false;
                while (pos < text.size()) {
                    if (text[pos] == L'"') {
                        if (pos + 1 < text.size() && text[pos + 1] == L'"') {
                            value += L'"';
                            pos += 2;
                            continue;
                        }
                        closed = true;
                        ++pos;
                        break;
                    }
                    value += text[pos++];
                }
                if (!closed)
                    return E_INVALIDARG;
                const std::size_t end = text.find(L';', pos);
                if (!trimmed(text.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos)).empty())
                    return E_INVALIDARG;
                at = end == std::wstring::npos ? text.size() : end + 1;
            } else {
                const std::size_t end = text.find(L';', pos);
                value = trimmed(text.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos));
                at = end == std::wstring::npos ? text.size() : end + 1;
            }
            found.emplace_back(std::move(name), std::move(value));
        }
        tokens = std::move(found);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
