// The legacy toolbox: a toolbox kept in one compound file with the extension ".tbx". The
// whole file is read when the toolbox is opened and closed again; every tool stays the bytes
// of its own stream until it is opened; every stored change (alias, help, display name, a
// rename, a stored or deleted tool, a toolset edit) rewrites the whole file. A tool made
// with CreateTool reaches the file when it is first stored.
//
// The file's root storage holds only these streams (integers little-endian, strings in
// Qorebase's form):
//   "Version"   int16 save version (5 or 6 written; 1 to 6 read, above 6 refused), int32
//               next tool ID (read from version 2), help file and int32 help context (read
//               from version 5), display name (version 6 only).
//   "Contents"  through the framework's object stream: alias, the toolbox metadata as
//               Procwork's SaveMetadata writes it (read from version 4), int32 tool count
//               N, then N GPToolName objects (from version 3; plain name strings before).
//   "Tool%d"    for i from 0 to N-1, paired with the i-th name: int32 tool kind (read only
//               for versions 1 and 2), then the tool's own stream bytes unchanged.
// Tools are written in the order of the tool cache, each with the bytes last stored for it
// (nothing for a tool never stored), never the live tool's unsaved state.
//
// A save writes a complete new file beside the old one and renames it into place only
// once it is committed: a failed save leaves the old file byte for byte.
//
// Made directly by the folder workspace (not registered, reported by its own class
// identifier), which sets its workspace and then loads it, or prepares a new file and saves
// it. Used on the host's calling thread; loading and storing a tool switch the process's
// current directory to the toolbox's folder for the tool's own load or save.
#pragma once

#include <string>

#include "core/WerkbinBase.h"

// The class identifier a legacy toolbox reports; it is not in the class-object map.
inline constexpr CLSID CLSID_Werkbin = guid_from_literal("0AC84C11-A1BB-4629-91E9-22BB0A588580");

class Werkbin final : public WerkbinBase, public IGPFileSystemToolbox {
public:
    // Reference count 1 (the creator's), not read-only, next tool ID 1, saving after every
    // store.
    explicit Werkbin(IUnknown* outer = nullptr);
    // Empties the tool cache and the toolsets, then the base's destructor runs.
    ~Werkbin() override;

    VORN_FORWARD_IUNKNOWN()

    // IGPFileSystemToolbox, then the base's interfaces.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override;
    HRESULT GetClassID(CLSID* clsid) override;

    // ---- the file, for the workspace that makes the toolbox ----

    // Reads the ".tbx" file at `path` into this object: path and name (the file's base name)
    // are set first, the file is opened for writing or, failing that, for reading with the
    // read-only flag set (E_FAIL when it opens neither way). A missing stream, an unreadable
    // string, a version outside 1 to 6, a negative tool count or a tool stream shorter than
    // its kind gives E_FAIL; failing number reads and object loads give their own HRESULT. What
    // was read before a failure stays; the file is closed in every case. Two stored names
    // that now fold to one both stay: the later gets the next free default name.
    HRESULT Load(const std::wstring& path);
    // Writes this toolbox into a compound file at `path`, replacing a file there only once
    // the new one is complete. The save version comes from the document version: E_UNEXPECTED
    // for a document older than the format can be written for. E_FAIL for a stream or string
    // that cannot be written; any other failed step its own HRESULT. Neither this object's
    // path nor, on failure, the file at `path` changes.
    HRESULT SaveAs(const std::wstring& path);
    // Makes the fields of a new toolbox at `path`, for a SaveAs to write: path, name (its base
    // name), display name (the name) and alias; not read-only.
    void PrepareNew(const std::wstring& path, const std::wstring& alias);
    // The read-only flag as last set or probed.
    bool IsReadOnly() const noexcept { return m_read_only; }
    LONG NextToolID() const noexcept { return m_next_tool_id; }

    // Whether the file cannot be opened for writing (missing, not a compound file, or no
    // write access). Nothing is kept open.
    bool IsReadOnlyFile() const;

    // ---- own virtual operations of the toolbox base ----

    // The tool of a cache entry filled from its stored bytes, or null: for a name without a
    // kind, a kind that makes no tool, an entry without bytes, or bytes the tool cannot load
    // (the new tool is destroyed then).
    GPTool* CreateToolInstance(cache_item& item) override;
    // E_POINTER for a null `toolbox`; E_FAIL for an empty name. Onto this toolbox's own
    // folder and name (letter case aside) for the current document version: a copy of the
    // file under the folder's unique name ("%s (%d)"), opened through the library's
    // workspace factory. Otherwise the base's copy into a new toolbox.
    HRESULT CopyToFolder(const std::wstring& folder, const std::wstring& name, IWerkbin** toolbox) override;

    // ---- IGPFileSystemToolbox ----
    // E_INVALIDARG for an empty path; the extension becomes ".tbx"; E_FAIL when a file is
    // there already; else the new, empty toolbox is written (S_OK) or its save's failure.
    STDMETHOD(CreateNew)(BSTR path) override;
    STDMETHOD(Load)(BSTR path) override;
    STDMETHOD(SaveAs)(BSTR path) override;

    // ---- IDataset ----
    // VARIANT_TRUE once deleted; else re-probes the file: VARIANT_TRUE unless read-only.
    STDMETHOD(CanDelete)(VARIANT_BOOL* can_delete) override;
    // E_FAIL when read-only (as last probed) or the file cannot be removed; S_OK and nothing
    // when deleted already. Removes the file, leaves the workspace's cache, fires the event.
    STDMETHOD(Delete)() override;
    STDMETHOD(CanRename)(VARIANT_BOOL* can_rename) override;
    // E_FAIL when read-only (as last probed) or the file cannot be renamed, which includes a
    // file already at the new name: it is never replaced; E_UNEXPECTED once deleted;
    // E_INVALIDARG for an empty name or one without a base name. The new file name is the
    // given name's base name + ".tbx" in the same folder; the display name follows only when
    // it equalled the name. The live tools are stored and the file saved once, then the
    // renamed and, when it changed, the display-name events; S_OK. A failed save is returned
    // and the rename taken back: the file, which still holds its old bytes, gets its old name
    // again, the toolbox its old names, and no event is fired (should the file not move
    // back, the toolbox keeps the new name, the events are fired and the failure returned).
    STDMETHOD(Rename)(BSTR name) override;

    // ---- IWerkbin, IWerkbin2 ----
    STDMETHOD(get_CanEdit)(VARIANT_BOOL* can_edit) override;
    // E_POINTER, E_UNEXPECTED once deleted, E_FAIL when read-only (re-probed). Uses up one
    // tool ID even when the tool cannot be made. The new tool is cached with empty bytes and
    // the tool-added event fired; the file is not written until the tool is stored.
    STDMETHOD(CreateTool)(LONG kind, BSTR name, BSTR display_name, BSTR description, BSTR category, IUnknown* extra,
                          IGPTool** tool) override;
    // The setters write only on a change; a failed save is returned and the new value stays
    // in memory.
    STDMETHOD(put_Alias)(BSTR alias) override;
    STDMETHOD(SetHelp)(BSTR file, LONG context) override;
    STDMETHOD(get_CanEditDisplayName)(VARIANT_BOOL* can_edit) override;
    // E_INVALIDARG for an empty name. The display-name event follows a successful save only.
    STDMETHOD(put_DisplayName)(BSTR name) override;

    // ---- IWerkbinImpl ----
    STDMETHOD(CanDeleteTool)(IGPTool* tool, VARIANT_BOOL* can_delete) override;
    STDMETHOD(CanEditTool)(IGPTool* tool, VARIANT_BOOL* can_edit) override;
    // E_POINTER for null, E_FAIL for a tool not cached; the tool is marked deleted, the event
    // fired and the file saved: the save's result.
    STDMETHOD(DeleteTool)(IGPTool* tool) override;
    // E_FAIL for a tool that is null, not persistable or not cached. The tool's stream
    // replaces its stored bytes (a failing save of the tool changes nothing); then the file
    // is written (unless a rename or toolset edit is collecting stores), the toolsets
    // rebuilt and the tool-stored event fired.
    STDMETHOD(StoreTool)(IGPTool* tool) override;
    // Writes the file for a property set, S_FALSE for null.
    STDMETHOD(Save)(IPropertySet* metadata) override;
    // The base's toolset edit, with the stores it makes collected into one save.
    STDMETHOD(DeleteToolset)(IGPToolset* toolset) override;
    STDMETHOD(RenameToolset)(IGPToolset* toolset, BSTR new_path) override;

private:
    IGPFileSystemToolbox* AsFileSystemToolbox() noexcept { return static_cast<IGPFileSystemToolbox*>(this); }
    // Re-probes the file and keeps the answer as the read-only flag.
    bool ReprobeReadOnly();
    // The folder of the toolbox file, where tools are loaded and stored from.
    std::wstring ToolboxFolder() const;
    HRESULT LoadFile(const std::wstring& path, SHORT& version);
    HRESULT CopyFile(const std::wstring& folder, const std::wstring& name, IWerkbin** toolbox);
    HRESULT OpenFolderWorkspace(const std::wstring& folder, const std::wstring& name, IWerkbin** toolbox);

    // Fields, in this order.
    bool m_read_only = false;
    LONG m_next_tool_id = 1;
    // While false, StoreTool does not write the file.
    bool m_save_after_store = true;
};
