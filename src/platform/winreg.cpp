// The Reg* functions over the registry store.
#include "platform/winreg.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/registry_internal.h"
#include "platform/text.h"

using namespace registry_detail;

namespace {

// These bits pick a registry view and grant nothing. Create and open remove them before storing a
// handle's access, so that what allows() compares consists of rights.
constexpr REGSAM view_selectors = KEY_WOW64_64KEY | KEY_WOW64_32KEY;

// Keeps C++ exceptions from leaving the C-style API: each Reg* body runs inside it, and a throw
// becomes an error code. Since it is noexcept, the final catch-all matters; an exception that got
// past it would end the process.
template <class F>
LSTATUS reg_guard(F&& body) noexcept
{
    try {
        return static_cast<LSTATUS>(body());
    } catch (const std::bad_alloc&) {
        return static_cast<LSTATUS>(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        return static_cast<LSTATUS>(ERROR_GEN_FAILURE);
    }
}

// All the requested bits must be present. Comparing with zero instead would accept a handle
// holding just one right out of a combined mask.
bool allows(const key_ref& ref, REGSAM rights) { return (ref.access & rights) == rights; }

// A null name and an empty one give the same key, which addresses the key's default value. The
// steps must match those in RegSetValueExW, which normalises and then folds, or stored values
// would not be found again.
std::wstring value_key(LPCWSTR name) { return fold_case(normalise_name(name ? name : L"")); }

// The callers' form of stored data (see winreg.h): wchar_t units for the string types.
std::string caller_bytes(const value_entry& v)
{
    if (!is_string_type(v.type))
        return v.data;
    // An odd last byte cannot be half of a UTF-16 unit, so it is left out of the decoding and
    // appended unchanged. With a 4-byte wchar_t, five stored bytes holding two plain characters
    // become 2 * 4 + 1 = 9 bytes.
    const std::size_t odd = v.data.size() % 2;
    const std::wstring wide = text::from_utf16le(std::string_view(v.data).substr(0, v.data.size() - odd));
    std::string out(wide.size() * sizeof(wchar_t) + odd, '\0');
    if (!wide.empty())
        std::memcpy(out.data(), wide.data(), wide.size() * sizeof(wchar_t));
    if (odd != 0)
        out.back() = v.data.back();
    return out;
}

// The reverse of caller_bytes: string types arrive as wchar_t units and are kept as UTF-16LE,
// other types are kept byte for byte.
DWORD stored_bytes(DWORD type, const BYTE* data, DWORD size, std::string& out)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    if (!is_string_type(type)) {
        out.assign(bytes, size);
        return ERROR_SUCCESS;
    }
    // A string size is in bytes and must cover whole wchar_t units; with a 4-byte wchar_t, 6 is
    // refused.
    if (size % sizeof(wchar_t) != 0)
        return ERROR_INVALID_PARAMETER;
    // Copying into a wstring avoids reading wchar_t through a BYTE pointer that may not be aligned
    // for it. A terminator is present just when the caller counted it in size; none is added.
    std::wstring wide(size / sizeof(wchar_t), L'\0');
    if (size != 0)
        std::memcpy(wide.data(), bytes, size);
    out = text::to_utf16le(wide);
    return ERROR_SUCCESS;
}

// A name into a caller's buffer of `*chars` characters, terminator included.
DWORD deliver_name(const std::wstring& name, LPWSTR buffer, LPDWORD chars)
{
    // The count includes the terminator on the way in and excludes it on the way out: "abc" needs
    // at least 4 and reports 3. When the buffer is too small the count stays as it was, so the
    // caller does not learn the needed length from it.
    if (name.size() + 1 > *chars)
        return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = L'\0';
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Data into an optional caller buffer whose size is `*size`; with no buffer only the size.
DWORD deliver_data(const value_entry& v, LPDWORD type, LPBYTE data, LPDWORD size)
{
    // Written before the size check, so the caller learns the type even when the data does not
    // fit.
    if (type != nullptr)
        *type = v.type;
    if (size == nullptr)
        return ERROR_SUCCESS;
    // The size has to be measured after conversion, because string data can take a different
    // number of bytes in the caller's form than in the store.
    const std::string bytes = caller_bytes(v);
    const auto needed = static_cast<DWORD>(bytes.size());
    // A null buffer makes this a size query, which succeeds. A buffer that is too small receives
    // nothing, but *size is set to what a retry needs.
    if (data != nullptr) {
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (needed != 0)
            std::memcpy(data, bytes.data(), needed);
    }
    *size = needed;
    return ERROR_SUCCESS;
}

// Keys have no class text: an empty one.
DWORD deliver_empty_class(LPWSTR class_text, LPDWORD class_chars)
{
    // Even an empty text needs room for its terminator, so a capacity of 0 fails. The callers have
    // already refused a buffer without a count.
    if (class_text != nullptr) {
        if (*class_chars < 1)
            return ERROR_MORE_DATA;
        class_text[0] = L'\0';
    }
    if (class_chars != nullptr)
        *class_chars = 0;
    return ERROR_SUCCESS;
}

}  // namespace

// Opens the longest part of the path that exists and creates the rest. For A\B\C with just A
// present, A is reused and B and C are added. The reserved, class and security arguments are
// ignored.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD options, REGSAM desired,
    LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition)
{
    return reg_guard([&]() -> DWORD {
        if (result == nullptr)
            return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        if (sub_key == nullptr || options != REG_OPTION_NON_VOLATILE)
            return ERROR_INVALID_PARAMETER;
        std::vector<std::wstring> names;
        // Splitting happens before the store is locked, so a malformed path fails without touching
        // it.
        if (const DWORD error = split_path(sub_key, names); error != ERROR_SUCCESS)
            return error;
        // Kept outside the lambda so that the caller's outputs are filled in after run_locked has
        // reported success; on an error *result stays null.
        HKEY handle = nullptr;
        DWORD outcome = REG_OPENED_EXISTING_KEY;
        // Write access is taken even if the key turns out to exist, since that is known only after
        // the walk.
        const DWORD error = run_locked(store_access::write, [&](store_view& s) -> DWORD {
            key_ref ref;
            if (const DWORD e = s.resolve(key, ref); e != ERROR_SUCCESS)
                return e;
            // Checked ahead of the first insertion, so a path that is too deep leaves no partly
            // built branch behind.
            if (ref.path.size() + names.size() > max_key_depth)
                return ERROR_INVALID_PARAMETER;
            auto node = ref.node;
            std::size_t i = 0;
            for (; i < names.size(); ++i) {
                const auto it = node->subkeys.find(fold_case(names[i]));
                if (it == node->subkeys.end())
                    break;
                node = it->second;
                // The path collects folded names, which RegDeleteKeyW later looks up without
                // folding them again.
                ref.path.push_back(it->first);
            }
            // The create right is demanded of the parent handle just when something is missing;
            // opening an existing key does not need it.
            if (i < names.size()) {
                if (!allows(ref, KEY_CREATE_SUB_KEY))
                    return ERROR_ACCESS_DENIED;
                const ULONGLONG now = s.now();
                // At this point node is the deepest key that already existed, the one whose list
                // of subkeys is about to change.
                node->last_write = now;
                for (; i < names.size(); ++i) {
                    auto child = std::make_shared<key_node>();
                    // The node keeps the spelling given by the caller for enumeration, while the
                    // map key is the folded form used for lookup.
                    child->name = names[i];
                    child->last_write = now;
                    auto folded = fold_case(names[i]);
                    ref.path.push_back(folded);
                    // The path took its copy of folded on the line before, because the string is
                    // moved into the map here. The iterator returned by emplace leads to the new
                    // child, which is the parent for the next round.
                    node = node->subkeys.emplace(std::move(folded), std::move(child)).first->second;
                }
                s.changed();
                outcome = REG_CREATED_NEW_KEY;
            }
            ref.node = std::move(node);
            // The new handle gets the rights asked for, not those of the parent. This must follow
            // the check above, which still needs the parent's access.
            ref.access = desired & ~view_selectors;
            handle = s.add_handle(std::move(ref));
            return ERROR_SUCCESS;
        });
        if (error != ERROR_SUCCESS)
            return error;
        *result = handle;
        if (disposition != nullptr)
            *disposition = outcome;
        return ERROR_SUCCESS;
    });
}

// Unlike RegCreateKeyExW this creates nothing, so read access to the store is enough. When the
// path splits into no names, the result is a second handle to the same key with its own rights.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM desired, PHKEY result)
{
    return reg_guard([&]() -> DWORD {
        if (result == nullptr)
            return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        std::vector<std::wstring> names;
        if (const DWORD error = split_path(sub_key, names); error != ERROR_SUCCESS)
            return error;
        HKEY handle = nullptr;
        const DWORD error = run_locked(store_access::read, [&](store_view& s) -> DWORD {
            key_ref ref;
            if (const DWORD e = s.resolve(key, ref); e != ERROR_SUCCESS)
                return e;
            // Node and path advance together, so the finished reference describes one key. The
            // first missing name ends the call without adding a handle.
            for (const auto& name : names) {
                const auto it = ref.node->subkeys.find(fold_case(name));
                if (it == ref.node->subkeys.end())
                    return ERROR_FILE_NOT_FOUND;
                ref.node = it->second;
                ref.path.push_back(it->first);
            }
            ref.access = desired & ~view_selectors;
            handle = s.add_handle(std::move(ref));
            return ERROR_SUCCESS;
        });
        if (error == ERROR_SUCCESS)
            *result = handle;
        return error;
    });
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    return reg_guard([&]() -> DWORD {
        // Null data is accepted with size 0, which stores an empty value.
        if (data == nullptr && size != 0)
            return ERROR_NOACCESS;
        value_entry v{normalise_name(value_name ? value_name : L""), type, {}};
        // Converted before locking, so unsuitable string data is refused with the store unchanged.
        if (const DWORD error = stored_bytes(type, data, size, v.data); error != ERROR_SUCCESS)
            return error;
        return run_locked(store_access::write, [&](store_view& s) -> DWORD {
            key_ref ref;
            if (const DWORD e = s.resolve(key, ref); e != ERROR_SUCCESS)
                return e;
            if (!allows(ref, KEY_SET_VALUE))
                return ERROR_ACCESS_DENIED;
            // v is passed as an lvalue and therefore copied on insertion, which leaves v.data
            // intact for the move below when the name already exists.
            auto [it, added] = ref.node->values.try_emplace(fold_case(v.name), v);
            // Overwriting replaces type and data but keeps the first spelling: writing "PATH" over
            // "Path" still enumerates as "Path".
            if (!added) {
                it->second.type = v.type;
                it->second.data = std::move(v.data);
            }
            ref.node->last_write = s.now();
            s.changed();
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    return reg_guard([&]() -> DWORD {
        // A data buffer without a size is refused because its capacity would be unknown;
        // deliver_data relies on this check.
        if (reserved != nullptr || (data != nullptr && size == nullptr))
            return ERROR_INVALID_PARAMETER;
        const std::wstring folded = value_key(value_name);
        return run_locked(store_access::read, [&](store_view& s) -> DWORD {
            key_ref ref;
            if (const DWORD e = s.resolve(key, ref); e != ERROR_SUCCESS)
                return e;
            if (!allows(ref, KEY_QUERY_VALUE))
                return ERROR_ACCESS_DENIED;
            const auto it = ref.node->values.find(folded);
            if (it == ref.node->values.end())
                return ERROR_FILE_NOT_FOUND;
            // Delivery happens inside the lock, since the entry is a reference into the shared
            // tree.
            return deliver_data(it->second, type, data, size);
        });
    });
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved,
    LPWSTR class_text, LPDWORD class_chars, FILETIME* last_write)
{
    return reg_guard([&]() -> DWORD {
        if (name == nullptr || name_chars == nullptr || reserved != nullptr
            || (class_text != nullptr && class_chars == nullptr))
            return ERROR_INVALID_PARAMETER;
        return run_locked(store_access::read, [&](store_view& s) -> DWORD {
            key_ref ref;
            if (const DWORD e = s.resolve(key, ref); e != ERROR_SUCCESS)
                return e;
            if (!allows(ref, KEY_ENUMERATE_SUB_KEYS))
                return ERROR_ACCESS_DENIED;
            const auto& subkeys = ref.node->subkeys;
            // The index is a position in the current map, not a lasting identity. Deleting a key
            // shifts those after it, so a caller that deletes while enumerating should work from
            // the highest index down.
            if (index >= subkeys.size())
                return ERROR_NO_MORE_ITEMS;
            const key_node& child = *std::next(subkeys.begin(), index)->second;
            // On success name_chars holds the length, no longer the capacity, so the caller has to
            // reset it before the next call.
            if (const DWORD e = deliver_name(child.name, name, name_chars); e != ERROR_SUCCESS)
                return e;
            if (const DWORD e = deliver_empty_class(class_text, class_chars); e != ERROR_SUCCESS)
                return e;
            // The 64-bit time is split low half first, in FILETIME's member order: 0x100000002 is
            // stored as {2, 1}.
            if (last_write != nullptr)
                *last_write = {static_cast<DWORD>(child.last_write), static_cast<DWORD>(child.last_write >> 32)};
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR value_name, LPDWORD value_name_chars, LPDWORD reserved,
    LPDWORD type, LPBYTE data, LPDWORD size)
{
    return reg_guard([&]() -> DWORD {
        if (value_name == nullptr || value_name_chars == nullptr || reserved != nullptr
            || (data != nullptr && size == nullptr))
            return ERROR_INVALID_PARAMETER;
        return run_locked(store_access::read, [&](store_view& s) -> DWORD {
            key_ref ref;
            if (const DWORD e = s.resolve(key, ref); e != ERROR_SUCCESS)
                return e;
            if (!allows(ref, KEY_QUERY_VALUE))
                return ERROR_ACCESS_DENIED;
            const auto& values = ref.node->values;
            if (index >= values.size())
                return ERROR_NO_MORE_ITEMS;
            const value_entry& v = std::next(values.begin(), index)->second;
            // The name is delivered before the data. If the data buffer is then too small, the
            // name and its count have already been overwritten, and a retry must restore the count
            // as well.
            if (const DWORD e = deliver_name(v.name, value_name, value_name_chars); e != ERROR_SUCCESS)
                return e;
            return deliver_data(v, type, data, size);
        });
    });
}

// Gives callers the sizes they need for enumeration buffers. Apart from the class arguments, an
// output pointer may be null when that figure is not wanted.
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR class_text, LPDWORD class_chars, LPDWORD reserved, LPDWORD subkeys,
    LPDWORD max_subkey_chars, LPDWORD max_class_chars, LPDWORD values, LPDWORD max_value_name_chars,
    LPDWORD max_value_bytes, LPDWORD security_descriptor_bytes, FILETIME* last_write)
{
    return reg_guard([&]() -> DWORD {
        if (reserved != nullptr || (class_text != nullptr && class_chars == nullptr))
            return ERROR_INVALID_PARAMETER;
        return run_locked(store_access::read, [&](store_view& s) -> DWORD {
            key_ref ref;
            if (const DWORD e = s.resolve(key, ref); e != ERROR_SUCCESS)
                return e;
            if (!allows(ref, KEY_QUERY_VALUE))
                return ERROR_ACCESS_DENIED;
            if (const DWORD e = deliver_empty_class(class_text, class_chars); e != ERROR_SUCCESS)
                return e;
            const key_node& node = *ref.node;
            std::size_t longest_subkey = 0;
            // Lengths come from the original spelling that RegEnumKeyExW delivers, without the
            // terminator; a buffer needs one character more.
            for (const auto& [folded, child] : node.subkeys)
                longest_subkey = std::max(longest_subkey, child->name.size());
            std::size_t longest_name = 0;
            std::size_t longest_data = 0;
            // The scan over the values is skipped when neither maximum is requested, and the
            // string conversion behind the byte sizes runs just when max_value_bytes is given.
            if (max_value_bytes != nullptr || max_value_name_chars != nullptr) {
                for (const auto& [folded, v] : node.values) {
                    longest_name = std::max(longest_name, v.name.size());
                    if (max_value_bytes != nullptr)
                        longest_data = std::max(longest_data, caller_bytes(v).size());
                }
            }
            if (subkeys != nullptr)
                *subkeys = static_cast<DWORD>(node.subkeys.size());
            if (max_subkey_chars != nullptr)
                *max_subkey_chars = static_cast<DWORD>(longest_subkey);
            if (max_class_chars != nullptr)
                *max_class_chars = 0;
            if (values != nullptr)
                *values = static_cast<DWORD>(node.values.size());
            if (max_value_name_chars != nullptr)
                *max_value_name_chars = static_cast<DWORD>(longest_name);
            // Measured in the caller's form, so a buffer of this size holds any value that
            // RegEnumValueW returns while the key stays unchanged.
            if (max_value_bytes != nullptr)
                *max_value_bytes = static_cast<DWORD>(longest_data);
            if (security_descriptor_bytes != nullptr)
                *security_descriptor_bytes = 0;
            if (last_write != nullptr)
                *last_write = {static_cast<DWORD>(node.last_write), static_cast<DWORD>(node.last_write >> 32)};
            return ERROR_SUCCESS;
        });
    });
}

// Removing a key means erasing it from its parent's map, so both branches below work to find that
// parent and the folded name under it.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR sub_key)
{
    return reg_guard([&]() -> DWORD {
        if (sub_key == nullptr)
            return ERROR_INVALID_PARAMETER;
        std::vector<std::wstring> names;
        if (const DWORD error = split_path(sub_key, names); error != ERROR_SUCCESS)
            return error;
        return run_locked(store_access::write, [&](store_view& s) -> DWORD {
            key_ref ref;
            if (const DWORD e = s.resolve(key, ref); e != ERROR_SUCCESS)
                return e;
            // The parent of the key to delete, and the key's folded name under it.
            std::shared_ptr<key_node> parent;
            std::wstring folded;
            // With no names the handle's own key is meant. Its parent is found by walking down
            // again from the root along the path recorded in the handle.
            if (names.empty()) {
                // An empty path means a root, which has no parent to be removed from.
                if (ref.path.empty())
                    return ERROR_ACCESS_DENIED;
                parent = s.tree().roots[ref.root];
                // Writing i + 1 < size stops before the last name and avoids the wraparound that
                // size() - 1 would give for an empty list.
                for (std::size_t i = 0; i + 1 < ref.path.size(); ++i) {
                    const auto it = parent->subkeys.find(ref.path[i]);
                    if (it == parent->subkeys.end())
                        return ERROR_KEY_DELETED;
                    parent = it->second;
                }
                folded = ref.path.back();
            } else {
                parent = ref.node;
                // Walks to the parent of the last name: for A\B\C it steps through A and B, and C
                // becomes the name to erase.
                for (std::size_t i = 0; i + 1 < names.size(); ++i) {
                    const auto it = parent->subkeys.find(fold_case(names[i]));
                    if (it == parent->subkeys.end())
                        return ERROR_FILE_NOT_FOUND;
                    parent = it->second;
                }
                folded = fold_case(names.back());
            }
            const auto it = parent->subkeys.find(folded);
            if (it == parent->subkeys.end())
                return ERROR_FILE_NOT_FOUND;
            // A key that still has subkeys is refused, so a caller must delete a branch from the
            // leaves up. Values do not block the deletion; they go with the key.
            if (!it->second->subkeys.empty())
                return ERROR_ACCESS_DENIED;
            // The node is handed to retire before the erase, which invalidates the iterator that
            // leads to it.
            s.retire(it->second);
            parent->subkeys.erase(it);
            // The parent's time changes because its list of subkeys did.
            parent->last_write = s.now();
            s.changed();
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR value_name)
{
    return reg_guard([&]() -> DWORD {
        const std::wstring folded = value_key(value_name);
        return run_locked(store_access::write, [&](store_view& s) -> DWORD {
            key_ref ref;
            if (const DWORD e = s.resolve(key, ref); e != ERROR_SUCCESS)
                return e;
            if (!allows(ref, KEY_SET_VALUE))
                return ERROR_ACCESS_DENIED;
            // erase returns how many entries it removed, so zero means that the name was absent;
            // the key's time is then left alone and no change is reported.
            if (ref.node->values.erase(folded) == 0)
                return ERROR_FILE_NOT_FOUND;
            ref.node->last_write = s.now();
            s.changed();
            return ERROR_SUCCESS;
        });
    });
}

// Goes through the same guard as the other functions, so an exception while closing also becomes
// an error code.
LSTATUS RegCloseKey(HKEY key)
{
    return reg_guard([&]() -> DWORD { return close_handle(key); });
}
