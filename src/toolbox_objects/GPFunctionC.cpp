/*
 * Runs a tool's operations through plain functions exported by loaded modules, behind COM
 * interfaces. FillEntryPoints turns pairs of kind and text into a six-slot table of addresses and
 * loads modules on the way. Each operation then looks up its slot, makes the shared tool helper on
 * first need and forwards its arguments through a wrapper that turns exceptions into E_FAIL. An
 * empty slot is a quiet success for the renderer and update calls but an error for execution.
 * Filling has to come first, because the table also decides whether IGPFunction2 is answered. The
 * modules and the helper are held until the object is destroyed.
 */
#include "toolbox_objects/GPFunctionC.h"

#include <filesystem>
#include <new>

#include "host/framework/framework_classes.h"
#include "host/qorebase/Create.h"
#include "platform/module.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/error_info_text.h"
#include "toolbox_objects/function_entry_points.h"

namespace {

constexpr DWORD create_context = 23;
// These values index m_entries and are the first half of the pairs FillEntryPoints takes.
// Renumbering one would send a call through a pointer with another signature.
constexpr int kind_execute = 0;
constexpr int kind_update_parameters = 1;
constexpr int kind_update_messages = 2;
constexpr int kind_get_renderer = 3;
constexpr int kind_validate = 4;
constexpr int kind_validate2 = 5;

// Calls into a module: what it throws stops here.
template <class F>
HRESULT call_entry(F&& call) noexcept
{
    // The function is noexcept, so an exception leaving it would end the process. Whatever the
    // type thrown, the caller sees E_FAIL.
    try {
        return call();
    } catch (...) {
        return E_FAIL;
    }
}

// The cast checks nothing: Fn must be the function type that belongs to the slot the address came
// from.
template <class Fn>
Fn entry_as(FARPROC entry) noexcept
{
    return reinterpret_cast<Fn>(entry);
}

// The path a module is loaded from, or empty when it is refused: a ".." component could
// lead a relative path out of the program's folder.
std::wstring load_path(std::wstring path)
{
    // Where "/" is the only separator, std::filesystem::path would read "a\..\b.so" as a single
    // component and the check below would not see its "..".
    for (auto& unit : path)
        if (unit == L'\\')
            unit = L'/';
    // Whole components are compared, so "lib/../x.so" gives an empty result while "a..b/x.so"
    // passes.
    for (const auto& component : std::filesystem::path(path))
        if (component == "..")
            return {};
    return path;
}

// The symbol as the loader knows it; empty when a unit is no ASCII character.
std::string narrow_symbol(std::wstring_view symbol)
{
    std::string narrow;
    narrow.reserve(symbol.size());
    for (const wchar_t unit : symbol) {
        // A U+0000 would cut the name short once it is passed as a C string. The cast to unsigned
        // also turns a negative unit of a signed wchar_t into a large value, which is refused too.
        if (unit == L'\0' || static_cast<unsigned long>(unit) > 0x7F)
            return {};
        narrow.push_back(static_cast<char>(unit));
    }
    return narrow;
}

}  // namespace

HRESULT GPFunctionC::CreateInstance(CComObject<GPFunctionC>** object) noexcept
{
    return CComObject<GPFunctionC>::CreateInstance(object);
}

// UnloadModules has no other caller, so the listed handles stay valid for the object's whole life.
GPFunctionC::~GPFunctionC() { UnloadModules(); }

HRESULT GPFunctionC::_InternalQueryInterface(REFIID iid, void** object) noexcept
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    IUnknown* answer = nullptr;
    // IUnknown is answered through the same base each time, because COM compares these pointers to
    // decide whether two interfaces belong to one object.
    if (iid == IID_IUnknown || iid == uuidof<IGPFunction>()) {
        answer = static_cast<IGPFunction*>(this);
    } else if (iid == uuidof<IClassID>()) {
        answer = static_cast<IClassID*>(this);
    } else if (iid == uuidof<IGPFunction2>()) {
        // A function with validation entry points of its own is validated only through them.
        if (m_entries[kind_validate] != nullptr || m_entries[kind_validate2] != nullptr)
            return E_NOINTERFACE;
        answer = static_cast<IGPFunction2*>(this);
    } else {
        return E_NOINTERFACE;
    }
    answer->AddRef();
    *object = answer;
    return S_OK;
}

bool GPFunctionC::FillEntryPoints(const std::vector<entry_point_text>& pairs) noexcept
{
    for (const auto& [kind, entry_text] : pairs) {
        // The check guards the index below: with six slots, kinds 0 to 5 pass.
        if (kind < 0 || kind >= static_cast<int>(m_entries.size()))
            return false;
        // The result is not looked at, so one unresolved pair does not end the walk. If a kind
        // comes twice, the later symbol wins, even as null when its module lacks it; if the later
        // module cannot be loaded, the earlier address stays.
        ResolveEntryPoint(entry_text, m_modules, m_entries[static_cast<std::size_t>(kind)]);
    }
    return true;
}

bool GPFunctionC::ResolveEntryPoint(const std::wstring& entry_text, std::vector<loaded_module>& modules,
                                    FARPROC& entry) noexcept
{
    try {
        HMODULE module = nullptr;
        std::wstring_view symbol;
        // For "lib/a.dll/Run" the marker is at 5, so the path is the first 5 + 4 characters,
        // "lib/a.dll", and the symbol starts at 5 + 4 + 1 = 10, "Run". The ".so/" form works alike
        // with a suffix of 3.
        std::size_t marker = entry_text.find(L".dll/");
        std::size_t suffix = 4;
        if (marker == std::wstring::npos) {
            marker = entry_text.find(L".so/");
            suffix = 3;
        }
        if (marker != std::wstring::npos) {
            const std::wstring path = entry_text.substr(0, marker + suffix);
            // The view points into entry_text, which must stay unchanged until the symbol has been
            // narrowed below.
            symbol = std::wstring_view(entry_text).substr(marker + suffix + 1);
            // The text is compared before its separators are unified, so "a\b.so" and "a/b.so" get
            // an entry each, and each entry's load is matched by its own FreeLibrary.
            for (const auto& loaded : modules) {
                if (loaded.path == path) {
                    module = loaded.handle;
                    break;
                }
            }
            if (module == nullptr) {
                const std::wstring file = load_path(path);
                if (file.empty())
                    return false;
                module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
                if (module == nullptr)
                    return false;
                // Kept mapped after the last FreeLibrary: a renderer or other object the
                // module handed out may outlive this function object.
                HMODULE pinned = nullptr;
                // With the FROM_ADDRESS flag the second argument is an address inside the module
                // and not a name, hence the cast of the handle.
                GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(module), &pinned);
                // The list is what later releases the handle. If it cannot grow, nobody would own
                // this load, so it is given back here.
                try {
                    modules.push_back({path, module});
                } catch (...) {
                    FreeLibrary(module);
                    return false;
                }
            }
        } else {
            // A bare symbol such as "Run" relies on an earlier pair having loaded a module, which
            // makes the order of the pairs matter.
            if (modules.empty())
                return false;
            module = modules.front().handle;
            symbol = entry_text;
        }
        const std::string name = narrow_symbol(symbol);
        // A text that ends at its marker, such as "b.so/", has an empty symbol and gives null
        // without asking the loader. The module stays listed and can serve later bare symbols.
        entry = name.empty() ? nullptr : GetProcAddress(module, name.c_str());
        return entry != nullptr;
    } catch (...) {
        return false;
    }
}

HRESULT GPFunctionC::EnsureToolHelper() noexcept
{
    // One helper serves all operations of the object and lives until the modules are unloaded.
    if (m_tool_helper)
        return S_OK;
    return AfCreateInstance(CLSID_GPToolHelper, nullptr, create_context, uuidof<IGPVariableHelper>(),
                            m_tool_helper.put_void());
}

void GPFunctionC::UnloadModules() noexcept
{
    // The pin taken at load keeps the code mapped although these calls drop the load counts.
    for (const auto& module : m_modules)
        FreeLibrary(module.handle);
    m_tool_helper = nullptr;
    m_modules.clear();
}

STDMETHODIMP GPFunctionC::get_Name(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP GPFunctionC::get_DisplayName(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP GPFunctionC::get_ParameterInfo(IArray**) { return E_NOTIMPL; }
STDMETHODIMP GPFunctionC::get_KindObject(IUnknown**) { return E_NOTIMPL; }
STDMETHODIMP GPFunctionC::get_FullName(IName**) { return E_NOTIMPL; }
STDMETHODIMP GPFunctionC::get_HelpFile(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP GPFunctionC::get_HelpContext(LONG*) { return E_NOTIMPL; }
STDMETHODIMP GPFunctionC::get_MetadataFile(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP GPFunctionC::IsLicensed(VARIANT_BOOL*) { return E_NOTIMPL; }

STDMETHODIMP GPFunctionC::GetRenderer(IGPParameter* parameter, VARIANT* renderer)
{
    // The VARIANT is left as it came, so the caller has to initialise it before the call.
    if (m_entries[kind_get_renderer] == nullptr)
        return S_OK;
    RETURN_IF_FAILED(EnsureToolHelper());
    return call_entry([&] {
        // The entry point borrows the helper; by COM's rules it must add a reference to keep it
        // beyond the call.
        return entry_as<vorn_tool_get_renderer_fn>(m_entries[kind_get_renderer])(parameter, renderer, m_tool_helper.get());
    });
}

STDMETHODIMP GPFunctionC::Validate(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                                   IGPMessages** messages)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, parameters == nullptr);
        // Kind 4 wins when both validation slots are filled. It gets the caller's out-pointer as
        // given, null included, and no helper.
        if (m_entries[kind_validate] != nullptr)
            return call_entry([&] {
                return entry_as<vorn_tool_validate_fn>(m_entries[kind_validate])(parameters, update, environment, messages);
            });
        RETURN_HR_IF(E_NOTIMPL, m_entries[kind_validate2] == nullptr);
        RETURN_HR_IF(E_POINTER, messages == nullptr);
        com_ptr<IGPMessages> made;
        RETURN_IF_FAILED(AfCreateInstance(CLSID_GPMessages, nullptr, create_context, uuidof<IGPMessages>(), made.put_void()));
        LONG count = 0;
        RETURN_IF_FAILED(parameters->get_Count(&count));
        RETURN_IF_FAILED(made->Initialize(count));
        *messages = made.get();
        // The caller's reference is taken before the entry point runs, so the messages are handed
        // out even if the helper or the entry point fails afterwards. `made` keeps its own
        // reference during the call.
        made->AddRef();
        // Without parameters the entry point is not called and no helper is made; the caller gets
        // the messages object as initialised for zero.
        if (count == 0)
            return S_OK;
        RETURN_IF_FAILED(EnsureToolHelper());
        return call_entry([&] {
            return entry_as<vorn_tool_validate2_fn>(m_entries[kind_validate2])(parameters, update, environment, made.get(),
                                                                               m_tool_helper.get());
        });
    });
}

STDMETHODIMP GPFunctionC::Execute(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                                  IGPMessages* messages)
{
    // Tested before the helper is made, so a tool without this entry reports that and not a helper
    // failure.
    if (m_entries[kind_execute] == nullptr)
        return SetUtbxErrorText(L"Invalid Tool. Require Execute()", E_PENDING);
    RETURN_IF_FAILED(EnsureToolHelper());
    return call_entry([&] {
        return entry_as<vorn_tool_execute_fn>(m_entries[kind_execute])(parameters, cancel, environment, messages,
                                                                       m_tool_helper.get());
    });
}

STDMETHODIMP GPFunctionC::UpdateParameters(IArray* parameters, IGPEnvironmentManager* environment)
{
    // Reached through IGPFunction2, which is refused to callers when the function has a validation
    // entry of its own.
    if (m_entries[kind_update_parameters] == nullptr)
        return S_OK;
    RETURN_IF_FAILED(EnsureToolHelper());
    return call_entry([&] {
        return entry_as<vorn_tool_update_parameters_fn>(m_entries[kind_update_parameters])(parameters, environment,
                                                                                           m_tool_helper.get());
    });
}

STDMETHODIMP GPFunctionC::UpdateMessages(IArray* parameters, IGPEnvironmentManager* environment, IGPMessages* messages)
{
    if (m_entries[kind_update_messages] == nullptr)
        return S_OK;
    RETURN_IF_FAILED(EnsureToolHelper());
    return call_entry([&] {
        return entry_as<vorn_tool_update_messages_fn>(m_entries[kind_update_messages])(parameters, environment, messages,
                                                                                       m_tool_helper.get());
    });
}

STDMETHODIMP GPFunctionC::GetCLSID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GPFunctionC;
    return S_OK;
}

STDMETHODIMP GPFunctionC::GetProgID(BSTR* progid)
{
    RETURN_HR_IF(E_POINTER, progid == nullptr);
    *progid = SysAllocString(L"{dde51523-07c1-42f0-986a-055ee680eaeb}");
    // SysAllocString returns null for a non-null text only when memory runs out. The caller frees
    // the string.
    return *progid != nullptr ? S_OK : E_OUTOFMEMORY;
}
