// The framework's fields collection: the object list "Fields", in the order they were added.
#include <string_view>

#include "host/framework/class_table.h"
#include "host/framework/framework_object.h"
#include "host/framework/schema_interfaces.h"

namespace framework {

namespace {

// Keeps fields in one bag list that IFieldsEdit appends to and IFields reads by index or looks up
// by name. The lookup goes through this comparison, which folds only ASCII letters, so `SHAPE`
// matches `Shape` whatever the locale, while accented letters must be equal as they stand. Lengths
// are compared first, which also keeps the loop inside both texts.
bool same_name(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    const auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

class Fields final : public object_base, public IFields, public IFieldsEdit {
public:
    Fields() : object_base(CLSID_Fields) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_FieldCount)(LONG* count) override { return get_count(L"Fields", count); }
    STDMETHOD(get_Field)(LONG index, IField** field) override { return get_object_item(L"Fields", index, field); }
    STDMETHOD(FindField)(BSTR name, LONG* index) override
    {
        // A name that is not found is no error: the result is S_OK with -1, so callers must test
        // the index.
        RETURN_HR_IF(E_POINTER, index == nullptr);
        *index = -1;
        const object_list* list = m_bag.get_objects(L"Fields");
        if (list == nullptr)
            return S_OK;
        const std::wstring_view wanted(name ? name : L"", name ? SysStringLen(name) : 0);
        // The first match wins when several fields share a name, since AddField does not look for
        // duplicates.
        for (std::size_t i = 0; i < list->size(); ++i) {
            com_ptr<IField> field;
            BSTR text = nullptr;
            // An element that is null, is no field or cannot give its name is skipped, but still
            // counts in the index, so the result stays valid for get_Field.
            if ((*list)[i] == nullptr || FAILED((*list)[i]->QueryInterface(field.put())) || FAILED(field->get_Name(&text)))
                continue;
            const bool same = same_name(std::wstring_view(text ? text : L"", text ? SysStringLen(text) : 0), wanted);
            // get_Name handed over the string, so it is freed before either way out of this step.
            SysFreeString(text);
            if (same) {
                *index = static_cast<LONG>(i);
                return S_OK;
            }
        }
        return S_OK;
    }
    STDMETHOD(AddField)(IField* field) override
    {
        RETURN_HR_IF(E_INVALIDARG, field == nullptr);
        return add_object(L"Fields", field);
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IFields>())
            return static_cast<IFields*>(this);
        if (iid == uuidof<IFieldsEdit>())
            return static_cast<IFieldsEdit*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_Fields, [](REFIID iid, void** object) { return create_object<Fields>(iid, object); });

}  // namespace

}  // namespace framework
