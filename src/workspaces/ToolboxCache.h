// The open toolboxes of one toolbox workspace, so that a toolbox file has at most one live
// toolbox object per workspace. A base of the folder and geodatabase workspaces.
//
// Keys: the file-name part of a toolbox path (the text after the last '\' or '/'), every
// unit lower-cased with towlower; a path ending in a separator has none. Values: the
// toolbox's IWerkbin pointer, uncounted. Each cached toolbox holds a counted reference to
// its workspace and takes its entry out through IWerkbinCache::RemoveToolbox when it is
// destroyed, so the workspace, and this table, outlive every toolbox in it.
//
// Only the file name counts: a workspace keeps one table for one folder, so two toolboxes of
// one name in different folders never meet here (a workspace that also opens toolboxes
// outside its folder keys those by their full path, through KeyOf). A workspace that hands out a hit must
// still check that it is the toolbox asked for (on this platform "A.tbx" and "a.tbx" are
// two files with one key).
//
// A workspace whose toolboxes are named rather than filed (a geodatabase, where a table
// name may hold '/' or '\') keys by the whole name instead, folded the same way, and
// probes no suffixes: "x/Tools" and "Tools" are two toolboxes there.
//
// Used from the workspace's thread only; no lock.
#pragma once

#include <string>
#include <unordered_map>

#include "host/framework/toolbox_workspace_interfaces.h"

class ToolboxCache : public IWerkbinCache {
public:
    enum class key_form { file_name, whole_name };

    explicit ToolboxCache(key_form form = key_form::file_name) noexcept : m_form(form) {}
    virtual ~ToolboxCache() = default;
    ToolboxCache(const ToolboxCache&) = delete;
    ToolboxCache& operator=(const ToolboxCache&) = delete;

    // Takes out the first entry whose value is `toolbox`: S_OK; S_FALSE when `toolbox` is
    // null or not cached.
    STDMETHOD(RemoveToolbox)(IWerkbin* toolbox) override;

    // Enters `toolbox` under the key of `path`, or of the toolbox's own get_PathName when
    // `path` is null. False, with nothing entered, for a null toolbox, an empty key (no
    // path, a failed get_PathName, a path ending in a separator), a key already present
    // (the entry there stays) or a failure of the table. No reference is taken.
    bool AddToolbox(IWerkbin* toolbox, const wchar_t* path);

    // The toolbox cached under the key of `path`, uncounted; for file-name keys, when there
    // is none and the file name has no extension, the first of key + ".tbx", ".pyt" and
    // ".ltbx" present. Null for a miss, a null or empty path or an empty table.
    IWerkbin* FindToolbox(const wchar_t* path) const;

    // The file-name key of a path as described above.
    static std::wstring CacheKey(std::wstring_view path);
    // The whole-name key of a name.
    static std::wstring WholeNameKey(std::wstring_view name);

protected:
    // The key under which the toolbox at `path` is kept and looked for: CacheKey(path), or
    // WholeNameKey(path) for whole-name keys.
    // A workspace whose toolboxes may also lie elsewhere gives those keys of their own, which
    // AddToolbox and FindToolbox then use.
    virtual std::wstring KeyOf(std::wstring_view path) const;

    // Moves every entry whose toolbox now reports a path of another key (it was renamed
    // since it was entered) to that key. When another toolbox holds the new key already, the
    // moved one's entry goes: one key never names two toolboxes.
    void RefreshKeys();

private:
    key_form m_form;
    std::unordered_map<std::wstring, IWerkbin*> m_entries;
};
