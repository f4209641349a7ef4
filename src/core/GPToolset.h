// One toolset of a toolbox: a node of the toolset tree, named by its path (the
// '\'-separated category of the tools it holds). It is stored nowhere of its own; the
// toolbox's toolset map makes it from the tools' categories and hands it out.
//
// Ownership: the toolbox's map holds the object's first reference, taken without touching
// the toolbox, so the map does not keep its toolbox alive. Every further reference
// (handed to a client) also adds one to the toolbox, so a client's toolset keeps its
// toolbox alive. The toolbox detaches a toolset before it lets go of it; Detach gives back
// every toolbox reference the toolset added, so a toolset still held after its toolbox
// cleared its map neither keeps nor later releases that toolbox.
//
// No class identifier (GetClassID is not offered), not persisted. Used on the host's
// calling thread; the counts are atomic, the parent is not guarded.
#pragma once

#include <atomic>
#include <string>

#include "host/framework/framework.h"

class GPToolset final : public IGPToolset, public IDAGChild {
public:
    // A toolset named `path`, attached to `parent` (the toolbox's IUnknown, not counted).
    // Reference count 1: the creator's (the map's) reference. std::bad_alloc when out of
    // memory.
    static GPToolset* Create(std::wstring path, IUnknown* parent);

    // IUnknown: the identity is the IGPToolset interface.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IDAGChild
    // The parent becomes null; the toolbox references the toolset added are given back.
    STDMETHODIMP Detach() override;
    // The parent with a reference added; null when detached. S_OK.
    STDMETHODIMP get_Parent(IUnknown** parent) override;

    // IGPToolset
    // The parent's IWerkbin; null (S_OK) when detached.
    STDMETHODIMP get_Toolbox(IWerkbin** toolbox) override;
    STDMETHODIMP get_Name(BSTR* path) override;
    // Changes only the name: neither the map nor any tool.
    STDMETHODIMP put_Name(BSTR path) override;

    IGPToolset* AsToolset() noexcept { return static_cast<IGPToolset*>(this); }
    // The raw toolset behind `object` when it is one of ours, else null.
    static GPToolset* FromUnknown(IUnknown* object) noexcept;
    const std::wstring& Path() const noexcept { return m_name; }

private:
    GPToolset(std::wstring path, IUnknown* parent);
    ~GPToolset();

    // Uncounted by the toolset itself; null once detached.
    IUnknown* m_parent;
    std::wstring m_name;
    std::atomic<ULONG> m_refs{1};
    // The references added to the parent on behalf of this toolset's references, still to
    // be given back.
    ULONG m_parent_refs = 0;
};
