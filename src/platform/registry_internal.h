// The registry's tree, its text form and the locked access to the store, shared by the
// registry sources.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winreg.h"

namespace registry_detail {

inline constexpr std::size_t max_key_name_chars = 255;
inline constexpr std::size_t max_key_depth = 512;
inline constexpr int root_count = 3;

struct value_entry {
    std::wstring name;  // as first set
    DWORD type = REG_NONE;
    std::string data;   // stored form: UTF-16LE for the string types, else the caller's bytes
};

struct key_node {
    std::wstring name;  // as created
    ULONGLONG last_write = 0;
    // Set when the key leaves the tree; handles still holding the node see it.
    bool deleted = false;
    std::map<std::wstring, std::shared_ptr<key_node>> subkeys;  // by folded name
    std::map<std::wstring, value_entry> values;                 // by folded name
};

// The three predefined keys, in the order of their handle values.
struct key_tree {
    std::shared_ptr<key_node> roots[root_count];
};

key_tree make_empty_tree();
// HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE.
std::wstring_view root_name(int root);
// The index of a predefined key, or -1.
int root_index(HKEY key);

// The comparison form of a name: every character with a simple upper-case partner
// replaced by it.
std::wstring fold_case(std::wstring_view name);
// A name as stored: wide units that are not Unicode scalar values become U+FFFD.
std::wstring normalise_name(std::wstring_view name);

// The names of a subkey path (null or empty: none), normalised, with the path rules of
// winreg.h: ERROR_BAD_PATHNAME or ERROR_INVALID_PARAMETER for a malformed path.
DWORD split_path(LPCWSTR path, std::vector<std::wstring>& names);

bool is_string_type(DWORD type);

// The whole file: its first line and every key's section.
std::string write_tree_text(const key_tree& tree);
// The sections of `node` and its descendants; `path` is the node's full path from its root
// name on, with '\' between the components.
void write_key_text(std::string& out, std::wstring_view path, const key_node& node);

struct read_result {
    bool ok = true;
    std::size_t line = 0;  // 1-based line of the first defect
    std::string reason;
};
// Parses a whole file into `tree` (replaced only on success).
read_result read_tree_text(std::string_view text, key_tree& tree);

// A key reached through a handle.
struct key_ref {
    int root = 0;
    std::vector<std::wstring> path;  // folded components below the root
    std::shared_ptr<key_node> node;
    REGSAM access = 0;
};

// What an operation sees while it holds the store.
class store_view {
public:
    virtual key_tree& tree() = 0;
    // ERROR_INVALID_HANDLE for an unknown handle, ERROR_KEY_DELETED when its key is gone.
    virtual DWORD resolve(HKEY key, key_ref& out) = 0;
    // Handles added by an operation whose change cannot be saved are closed again.
    virtual HKEY add_handle(key_ref ref) = 0;
    virtual ULONGLONG now() = 0;
    // A write operation calls this once it changed the tree, so that the store is saved.
    virtual void changed() = 0;
    // Marks a key that left the tree as deleted (undone with the change if it is not saved).
    virtual void retire(const std::shared_ptr<key_node>& node) = 0;

protected:
    ~store_view() = default;
};

enum class store_access { read, write };

// Runs `op` with the store locked and in step with its file. A write operation that
// reported a change is saved (inside a batch, kept for the batch's save); when the save
// fails the change is undone and the result is ERROR_CANTWRITE. No exception leaves: std::bad_alloc gives ERROR_NOT_ENOUGH_MEMORY.
DWORD run_locked(store_access access, const std::function<DWORD(store_view&)>& op);

// Removes a handle from the table; predefined keys succeed without change.
DWORD close_handle(HKEY key);

}  // namespace registry_detail
