// The outgoing interfaces through which a toolbox reports its changes. Each event returns
// an HRESULT that the toolbox ignores.
#pragma once

#include "platform/oleauto.h"
#include "platform/unknwn.h"

struct IGPTool;
struct IGPToolset;

COM_INTERFACE(IWerkbinEvents, "3CBEEF89-C0E0-4148-9691-1B186CB08606") : public IUnknown
{
    STDMETHOD(OnToolboxDeleted)() = 0;
    // `old_name` is the base name of the toolbox's old path.
    STDMETHOD(OnToolboxRenamed)(BSTR old_name, BSTR new_name) = 0;
    STDMETHOD(OnToolAdded)(IGPTool* tool) = 0;
    STDMETHOD(OnToolDeleted)(IGPTool* tool) = 0;
    STDMETHOD(OnToolStored)(IGPTool* tool) = 0;
    STDMETHOD(OnToolChanged)(IGPTool* tool) = 0;
};

COM_INTERFACE(IWerkbinEvents2, "73BB4F09-2D82-4C1A-AD18-468C18B1FED0") : public IUnknown
{
    STDMETHOD(OnDisplayNameChanged)(BSTR old_text, BSTR new_display_name) = 0;
};

// Each event carries the toolset; a renamed toolset already has its new path.
COM_INTERFACE(IWerkbinImplEvents, "8729F19A-5BAE-4FED-95FE-E0CA1F9A67A5") : public IUnknown
{
    STDMETHOD(OnToolsetAdded)(IGPToolset* toolset) = 0;
    STDMETHOD(OnToolsetDeleted)(IGPToolset* toolset) = 0;
    STDMETHOD(OnToolsetRenamed)(IGPToolset* toolset) = 0;
};

inline constexpr IID IID_IWerkbinEvents = uuidof<IWerkbinEvents>();
inline constexpr IID IID_IWerkbinEvents2 = uuidof<IWerkbinEvents2>();
inline constexpr IID IID_IWerkbinImplEvents = uuidof<IWerkbinImplEvents>();
