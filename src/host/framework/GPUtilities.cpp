// The framework's geoprocessing utilities object: the toolbox path and script location of
// a run, and the comparison of parameter arrays.
#include <algorithm>
#include <string>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/geoprocessing_interfaces.h"
#include "host/qorebase/Folders.h"

namespace framework {

namespace {

constexpr std::wstring_view stored_prefix = L"Toolboxes";

std::wstring forward_slashes(std::wstring path)
{
    for (auto& c : path)
        if (c == L'\\')
            c = L'/';
    return path;
}

// The folder that holds the system toolboxes folder, with '/' separators.
std::wstring toolbox_resources() { return forward_slashes(AfGetInstallResourcesFolder().str() + L"/LumToolBox"); }

// Every component of a stored rest is a plain name.
bool is_clean_rest(std::wstring_view rest)
{
    if (rest.empty())
        return false;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find(L'/', start), rest.size());
        const std::wstring_view part = rest.substr(start, end - start);
        if (part.empty() || part == L"." || part == L".." || part.find(L'\0') != std::wstring_view::npos)
            return false;
        start = end + 1;
    }
    return true;
}

HRESULT answer_text(const std::wstring& text, BSTR* out)
{
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

std::wstring text_of(BSTR text) { return text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

class GPUtilities final : public object_base, public IGPUtilities, public IGPUtilities2, public IGPUtilities3 {
public:
    GPUtilities() : object_base(CLSID_GPUtilities) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_ToolboxPath)(BSTR* path) override { return get_text(L"ToolboxPath", path); }
    STDMETHOD(put_ToolboxPath)(BSTR path) override { return put_text(L"ToolboxPath", path); }
    STDMETHOD(get_ScriptLocation)(BSTR* path) override { return get_text(L"ScriptLocation", path); }
    STDMETHOD(put_ScriptLocation)(BSTR path) override { return put_text(L"ScriptLocation", path); }
    STDMETHOD(get_TaskFolder)(BSTR* folder) override { return get_text(L"TaskFolder", folder); }
    STDMETHOD(put_TaskFolder)(BSTR folder) override { return put_text(L"TaskFolder", folder); }

    STDMETHOD(AreArraysEqual)(IArray* first, IArray* second, VARIANT_BOOL* equal) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, equal == nullptr);
            *equal = VARIANT_FALSE;
            RETURN_HR_IF(E_INVALIDARG, first == nullptr || second == nullptr);
            LONG a = 0;
            LONG b = 0;
            RETURN_IF_FAILED(first->get_Count(&a));
            RETURN_IF_FAILED(second->get_Count(&b));
            if (a != b)
                return S_OK;
            for (LONG i = 0; i < a; ++i) {
                com_ptr<IUnknown> x;
                com_ptr<IUnknown> y;
                RETURN_IF_FAILED(first->get_Element(i, x.put()));
                RETURN_IF_FAILED(second->get_Element(i, y.put()));
                if (!equal_objects(x.get(), y.get()))
                    return S_OK;
            }
            *equal = VARIANT_TRUE;
            return S_OK;
        });
    }

    STDMETHOD(MakeStoredToolboxPath)(BSTR path, BSTR* stored) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, stored == nullptr);
            *stored = nullptr;
            const std::wstring given = text_of(path);
            const std::wstring full = forward_slashes(given);
            const std::wstring folder = toolbox_resources() + L"/" + std::wstring(stored_prefix) + L"/";
            if (full.size() > folder.size() && full.compare(0, folder.size(), folder) == 0) {
                std::wstring rest = full.substr(folder.size());
                for (auto& c : rest)
                    if (c == L'/')
                        c = L'\\';
                return answer_text(std::wstring(stored_prefix) + L"\\" + rest, stored);
            }
            return answer_text(given, stored);
        });
    }

    STDMETHOD(MakeFullToolboxPath)(BSTR stored, BSTR* path) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, path == nullptr);
            *path = nullptr;
            const std::wstring given = text_of(stored);
            const std::wstring text = forward_slashes(given);
            const std::wstring prefix = std::wstring(stored_prefix) + L"/";
            if (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
                is_clean_rest(text.substr(prefix.size())))
                return answer_text(toolbox_resources() + L"/" + text, path);
            return answer_text(given, path);
        });
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IGPUtilities3>())
            return static_cast<IGPUtilities3*>(this);
        if (iid == uuidof<IGPUtilities>())
            return static_cast<IGPUtilities*>(this);
        if (iid == uuidof<IGPUtilities2>())
            return static_cast<IGPUtilities2*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_GPUtilities, [](REFIID iid, void** object) { return create_object<GPUtilities>(iid, object); });

}  // namespace

}  // namespace framework
