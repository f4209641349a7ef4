// The function object of function tools whose implementation is a set of plain entry points
// exported by modules (function_entry_points.h). The tool object of a zip-based toolbox
// makes one when the tool content's "guid" names this class, fills it once from the
// content's entry-point list and hands it to the tool's function tool, which calls its
// validation, execution and renderer operations.
//
// Not in the library's class table and not registered: only the tool object makes it. Built
// on the ATL layer (count 0 at creation, counted in the module's lock count), free-threaded
// reference count, no lock of its own: the entry points are written only while filling,
// before the object is handed out.
//
// Interfaces: IGPFunction (also for IUnknown), IClassID, and IGPFunction2 only while neither
// validation entry point ("tool_Validate", "tool_Validate2") is set.
//
// Module paths: "\" reads as "/". An absolute path is loaded as written; a relative path or
// a bare name only from the main program's folder, never against the current directory or
// through the loader's search; a path with a ".." component is refused. Each module is
// loaded once per object (same text, same case) and stays mapped for the rest of the
// process, so that what it handed out outlives the object. A symbol with a unit above 0x7F
// or a U+0000 resolves nothing.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "host/framework/class_id.h"
#include "host/framework/framework.h"
#include "host/framework/variable_helper.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"

#pragma GCC visibility push(hidden)

// {DDE51523-07C1-42F0-986A-055EE680EAEB}
inline constexpr CLSID CLSID_GPFunctionC = guid_from_literal("DDE51523-07C1-42F0-986A-055EE680EAEB");

class GPFunctionC : public CComObjectRootEx<CComMultiThreadModel>, public IGPFunction2, public IClassID {
public:
    // One loaded module: the path text as the content wrote it, and its handle.
    struct loaded_module {
        std::wstring path;
        HMODULE handle = nullptr;
    };
    // An entry-point kind 0 to 5 (the index of its entry name) and its entry text.
    using entry_point_text = std::pair<int, std::wstring>;

    // A new object with reference count 0; the caller adds the first reference. E_POINTER,
    // E_OUTOFMEMORY.
    static HRESULT CreateInstance(CComObject<GPFunctionC>** object) noexcept;

    GPFunctionC() = default;
    GPFunctionC(const GPFunctionC&) = delete;
    GPFunctionC& operator=(const GPFunctionC&) = delete;
    ~GPFunctionC();

    // Resolves each pair in order. Entries that cannot be resolved stay null (not an
    // error). A kind outside 0 to 5 ends the walk with false: the pairs before it stay
    // resolved, those after it are not looked at. True otherwise.
    bool FillEntryPoints(const std::vector<entry_point_text>& pairs) noexcept;

    // Splits `entry_text` at its first ".dll/" (exact case), else its first ".so/", into
    // module and symbol; reuses a listed module of the same path text, or loads it and
    // appends it to `modules`. Without a marker the whole text is a symbol of the first
    // listed module. False, with `entry` untouched, when the module cannot be had; otherwise
    // `entry` gets the symbol's address (null when absent) and the answer is whether it is
    // not null.
    static bool ResolveEntryPoint(const std::wstring& entry_text, std::vector<loaded_module>& modules,
                                  FARPROC& entry) noexcept;

    // The entry point of `kind`, for tests and the tool object; null when unset.
    FARPROC EntryPoint(int kind) const noexcept { return kind >= 0 && kind < 6 ? m_entries[kind] : nullptr; }
    const std::vector<loaded_module>& Modules() const noexcept { return m_modules; }

    HRESULT _InternalQueryInterface(REFIID iid, void** object) noexcept;
    STDMETHOD_(ULONG, AddRef)() override = 0;
    STDMETHOD_(ULONG, Release)() override = 0;
    STDMETHOD(QueryInterface)(REFIID, void**) override = 0;

    // ---- IGPFunction: the first nine answer E_NOTIMPL ----
    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(get_DisplayName)(BSTR* name) override;
    STDMETHOD(get_ParameterInfo)(IArray** parameters) override;
    STDMETHOD(get_KindObject)(IUnknown** object) override;
    STDMETHOD(get_FullName)(IName** name) override;
    STDMETHOD(get_HelpFile)(BSTR* file) override;
    STDMETHOD(get_HelpContext)(LONG* context) override;
    STDMETHOD(get_MetadataFile)(BSTR* path) override;
    STDMETHOD(IsLicensed)(VARIANT_BOOL* licensed) override;
    // Without "tool_GetRenderer": S_OK, nothing written.
    STDMETHOD(GetRenderer)(IGPParameter* parameter, VARIANT* renderer) override;
    // E_UNEXPECTED for null parameters. "tool_Validate" answers for itself; else without
    // "tool_Validate2" E_NOTIMPL; else a new messages object sized to the parameter count is
    // handed out (E_POINTER for a null out-pointer, nothing called) and, with parameters,
    // filled by the entry point.
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) override;
    // Without "tool_Execute": E_PENDING with the error info "Invalid Tool. Require Execute()".
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages) override;
    // ---- IGPFunction2: S_OK without their entry points ----
    STDMETHOD(UpdateParameters)(IArray* parameters, IGPEnvironmentManager* environment) override;
    STDMETHOD(UpdateMessages)(IArray* parameters, IGPEnvironmentManager* environment, IGPMessages* messages) override;

    // ---- IClassID ----
    STDMETHOD(GetCLSID)(CLSID* clsid) override;
    // "{dde51523-07c1-42f0-986a-055ee680eaeb}".
    STDMETHOD(GetProgID)(BSTR* progid) override;

private:
    // The tool helper, made on first need (context 23); a failure is the operation's answer.
    HRESULT EnsureToolHelper() noexcept;
    // FreeLibrary for each module in load order, then the tool helper goes.
    void UnloadModules() noexcept;

    std::vector<loaded_module> m_modules;
    std::array<FARPROC, 6> m_entries{};
    com_ptr<IGPVariableHelper> m_tool_helper;
};

#pragma GCC visibility pop
