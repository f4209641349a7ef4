// The named properties of the zip-based tool object: the readers of GetProperty and the keys
// of SetProperty, compared with exact case.
#include <unordered_map>

#include "host/qorebase/Create.h"
#include "platform/objidl.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/function_ids.h"
#include "toolbox_objects/GPToolU.h"

namespace {

constexpr DWORD create_context = 23;
constexpr CLSID CLSID_snapshot_stream = guid_from_literal("BC929960-E736-11D0-9A93-080009EC734B");
constexpr IID IID_snapshot_stream = guid_from_literal("BC92995F-E736-11D0-9A93-080009EC734B");

// The six entry names of a function tool's entry points, by index.
constexpr std::wstring_view entry_names[] = {L"tool_Execute",    L"tool_UpdateParameters", L"tool_UpdateMessages",
                                             L"tool_GetRenderer", L"tool_Validate",         L"tool_Validate2"};

void put_bool(VARIANT* value, bool flag)
{
    value->vt = VT_BOOL;
    value->boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
}

}  // namespace

// The readers share one signature, which lets a table hold them by key. A reader answers true for
// a handled key, even when it leaves the value untouched, and false when it has nothing to answer
// from; GetProperty turns these into S_OK and S_FALSE.
struct tool_u_properties {
    using reader = GPToolU::property_reader;

    // Answers a zero-based vector of strings. A tool without content gets an empty array and not a
    // failure, so false here means that the array could not be allocated.
    static bool environments(GPToolU& tool, const std::wstring&, VARIANT* value)
    {
        const auto* content = tool.m_content;
        const ULONG count = content != nullptr ? static_cast<ULONG>(content->environments.size()) : 0;
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, count);
        if (array == nullptr)
            return false;
        LONG index = 0;
        if (content != nullptr) {
            for (const auto& name : content->environments) {
                // SafeArrayPutElement copies the string into the array, so the local BSTR may go
                // at the end of the pass.
                unique_bstr text(SysAllocStringLen(name.data(), static_cast<UINT>(name.size())));
                SafeArrayPutElement(array, &index, text.get());
                ++index;
            }
        }
        value->vt = VT_ARRAY | VT_BSTR;
        value->parray = array;
        return true;
    }

    static bool summary(GPToolU& tool, const std::wstring&, VARIANT* value)
    {
        const std::wstring text = tool.m_content != nullptr ? tool.m_content->summary : std::wstring();
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return true;
    }

    static bool c_api(GPToolU& tool, const std::wstring&, VARIANT* value)
    {
        if (tool.m_changes && !tool.m_changes->entry_points.empty()) {
            value->vt = VT_BYREF;
            // Hands out the address of the tool's own list, not a copy: VariantClear does not free
            // it, the reader must know its type, and it is valid just as long as the change record
            // lives.
            value->byref = &tool.m_changes->entry_points;
        } else {
            value->vt = VT_EMPTY;
        }
        return true;
    }

    // The inner script tool's embedded text as stored (encrypted under a password); a tool of
    // another kind, or without its inner tool, leaves the value as it was.
    static bool embedded_script(GPToolU& tool, const std::wstring&, VARIANT* value)
    {
        inner_script_fields* fields = tool.ScriptFields();
        if (fields == nullptr)
            return true;
        const BSTR text = fields->EmbeddedScript();
        value->vt = VT_BSTR;
        value->bstrVal = text != nullptr ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
        return true;
    }

    // Serves three keys of the table by passing the key on to the name object's property set. S_OK
    // alone counts as an answer: an S_FALSE from the name object becomes false here, and S_FALSE
    // again in GetProperty.
    static bool name_property(GPToolU& tool, const std::wstring& key, VARIANT* value)
    {
        if (!tool.m_name)
            return false;
        com_ptr<IPropertySet> properties;
        if (FAILED(tool.m_name->QueryInterface(properties.put())))
            return false;
        unique_bstr name(SysAllocStringLen(key.data(), static_cast<UINT>(key.size())));
        return properties->GetProperty(name.get(), value) == S_OK;
    }

    static bool inner_empty(GPToolU& tool, const std::wstring&, VARIANT* value)
    {
        put_bool(value, tool.m_inner == nullptr);
        return true;
    }

    // IsDirty tells changed from unchanged by S_OK and S_FALSE, both success codes, so the result
    // is compared with S_OK and not tested with SUCCEEDED. A tool with no inner object, or one
    // without IPersistStream, reads as not dirty.
    static bool model_dirty(GPToolU& tool, const std::wstring&, VARIANT* value)
    {
        bool dirty = false;
        com_ptr<IPersistStream> persist;
        if (tool.m_inner != nullptr && SUCCEEDED(tool.m_inner->QueryInterface(persist.put())))
            dirty = persist->IsDirty() == S_OK;
        put_bool(value, dirty);
        return true;
    }

    static bool has_password(GPToolU& tool, const std::wstring&, VARIANT* value)
    {
        const auto* content = tool.m_content;
        if (content == nullptr)
            return false;
        // The kind must be tested before the cast, since each view type has its own pw member. A
        // tool of another kind gets S_FALSE and an untouched value, which differs from S_OK with
        // VARIANT_FALSE for an empty pw.
        if (content->type == lib_utbx::model_tool_kind) {
            put_bool(value, !static_cast<const utbx::model_content_view*>(content)->pw.empty());
            return true;
        }
        if (content->type == lib_utbx::script_tool_kind) {
            put_bool(value, !static_cast<const utbx::script_content_view*>(content)->pw.empty());
            return true;
        }
        return false;
    }

    // The stream holds a 32-bit mode, followed by the inner tool's saved state when the mode is
    // not 0. SetProperty takes the same key and passes its value to RestoreModelSnapshot, so the
    // layout written here must stay in step with that method.
    static bool model_snapshot(GPToolU& tool, const std::wstring&, VARIANT* value)
    {
        com_ptr<IUnknown> blob;
        if (FAILED(AfCreateInstance(CLSID_snapshot_stream, nullptr, create_context, IID_snapshot_stream, blob.put_void())) ||
            !blob)
            return false;
        const auto stream = com_query<IStream>(blob.get());
        if (!stream)
            return false;
        // No change record gives 0, a record without parameters 1, and a record with parameters 3.
        const std::int32_t mode = !tool.m_changes ? 0 : tool.m_changes->parameters ? 3 : 1;
        stream->Write(&mode, sizeof mode, nullptr);
        com_ptr<IPersistStream> persist;
        // FALSE leaves the inner tool's dirty flag as it is, so taking a snapshot does not change
        // what is_model_tool_dirty answers.
        if (mode != 0 && tool.m_inner != nullptr && SUCCEEDED(tool.m_inner->QueryInterface(persist.put())))
            persist->Save(stream.get(), FALSE);
        // Handed out ready to be read back from its start.
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        value->vt = VT_UNKNOWN;
        value->punkVal = blob.detach();
        return true;
    }

    static const std::unordered_map<std::wstring, reader>& readers()
    {
        static const std::unordered_map<std::wstring, reader> table = {
            {L"enviroments", &environments},
            {L"summary", &summary},
            {L"c_api", &c_api},
            {L"embedded_script", &embedded_script},
            {L"attributes", &name_property},
            {L"has_attribute", &name_property},
            {L"has_category", &name_property},
            {L"is_inner_empty", &inner_empty},
            {L"is_model_tool_dirty", &model_dirty},
            {L"has_password", &has_password},
            {L"model_snapshot", &model_snapshot},
        };
        return table;
    }

    static HRESULT set(GPToolU& tool, const std::wstring& key, const VARIANT& value)
    {
        if (key == L"ParameterInfo") {
            // punkVal and pdispVal share one slot of the union and IDispatch derives from
            // IUnknown, so one read serves both types. Another type gives null, which the check
            // below refuses before it calls through the pointer.
            IUnknown* object = value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH ? value.punkVal : nullptr;
            com_ptr<IArray> array;
            RETURN_HR_IF(E_INVALIDARG, object == nullptr || FAILED(object->QueryInterface(array.put())) || !array);
            tool.Record().parameters = array;
            return S_OK;
        }
        if (key == L"attributes")
            return E_INVALIDARG;
        if (key == L"model_update_password") {
            tool.Record().password_changed = true;
            return S_OK;
        }
        if (key == L"model_parameter_changed") {
            tool.Record();
            if (tool.ModelFields() != nullptr)
                tool.PendInnerParameters(false);
            return S_OK;
        }
        if (key == L"model_snapshot")
            return tool.RestoreModelSnapshot(value);
        if (key == L"force_altered") {
            tool.Record();
            return S_OK;
        }
        // The keys above take other types or ignore the value; the entry names below need a
        // string. A key that matches nothing ends in E_NOTIMPL whatever the value's type.
        RETURN_HR_IF(E_NOTIMPL, value.vt != VT_BSTR);
        for (std::size_t i = 0; i < std::size(entry_names); ++i) {
            if (key == entry_names[i]) {
                const std::wstring text = value.bstrVal ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) : std::wstring();
                // Entries are appended, not replaced: tool_Validate adds an entry with index 4,
                // and setting it twice leaves two such entries in call order.
                tool.Record().entry_points.push_back({static_cast<std::int32_t>(i), text});
                return S_OK;
            }
        }
        return E_NOTIMPL;
    }
};

STDMETHODIMP GPToolU::get_Count(LONG* count)
{
    RETURN_HR_IF(E_POINTER, count == nullptr);
    *count = 0;
    return S_OK;
}

STDMETHODIMP GPToolU::GetProperty(BSTR name, VARIANT* value)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, value == nullptr || name == nullptr || SysStringLen(name) == 0);
        const std::wstring key(name, SysStringLen(name));
        const auto& table = tool_u_properties::readers();
        const auto found = table.find(key);
        // An unknown key is E_FAIL, while a known key with no answer is S_FALSE. S_FALSE passes
        // SUCCEEDED, so a caller must compare with S_OK before it uses the value.
        RETURN_HR_IF(E_FAIL, found == table.end());
        return found->second(*this, key, value) ? S_OK : S_FALSE;
    });
}

STDMETHODIMP GPToolU::SetProperty(BSTR name, VARIANT value)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, name == nullptr);
        return tool_u_properties::set(*this, std::wstring(name, SysStringLen(name)), value);
    });
}

STDMETHODIMP GPToolU::GetProperties(VARIANT, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP GPToolU::SetProperties(VARIANT, VARIANT) { return E_NOTIMPL; }
STDMETHODIMP GPToolU::IsEqual(IPropertySet*, VARIANT_BOOL*) { return E_NOTIMPL; }
STDMETHODIMP GPToolU::GetAllProperties(VARIANT*, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP GPToolU::RemoveProperty(BSTR) { return E_NOTIMPL; }
