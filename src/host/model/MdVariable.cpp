// A model variable: a value holder with its data type, connection kind, list of values and
// layers. Where a process parameter takes it as its value it stands for its own value.
#include "host/model/model_internal.h"

namespace model_component {

namespace {

class MdVariable final : public md_element,
                         public IMdVariable,
                         public IGPVariable,
                         public IMdVariableConnection,
                         public IMdVariableList,
                         public IMdVariableTemplate,
                         public IGPValue {
public:
    MdVariable() : md_element(CLSID_MdVariable) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    // IMdVariable
    STDMETHOD(get_AddToDisplay)(VARIANT_BOOL* add) override { return get_bool(L"AddToDisplay", false, add); }
    STDMETHOD(put_AddToDisplay)(VARIANT_BOOL add) override { return put_bool(L"AddToDisplay", add); }
    STDMETHOD(get_Intermediate)(VARIANT_BOOL* intermediate) override { return get_bool(L"Intermediate", false, intermediate); }
    STDMETHOD(put_Intermediate)(VARIANT_BOOL intermediate) override { return put_bool(L"Intermediate", intermediate); }

    // IGPVariable
    STDMETHOD(get_Value)(IGPValue** value) override { return get_object(L"Value", value); }
    STDMETHOD(putref_Value)(IGPValue* value) override
    {
        RETURN_HR_IF(E_INVALIDARG, value == static_cast<IGPValue*>(this));
        return put_object(L"Value", value);
    }
    STDMETHOD(get_DataType)(IGPDataType** type) override { return get_object(L"DataType", type); }
    STDMETHOD(putref_DataType)(IGPDataType* type) override { return put_object(L"DataType", type); }
    STDMETHOD(get_Derived)(VARIANT_BOOL* derived) override { return get_bool(L"Derived", false, derived); }
    STDMETHOD(put_Derived)(VARIANT_BOOL derived) override { return put_bool(L"Derived", derived); }

    // IMdVariableConnection
    STDMETHOD(get_ConnectionType)(LONG* type) override { return get_long(L"ConnectionType", md_connection_any, type); }
    STDMETHOD(put_ConnectionType)(LONG type) override { return put_long(L"ConnectionType", type); }
    STDMETHOD(get_SymbologyLayer)(BSTR* path) override { return get_text(L"SymbologyLayer", path); }
    STDMETHOD(put_SymbologyLayer)(BSTR path) override { return put_text(L"SymbologyLayer", path); }

    // IMdVariableList
    STDMETHOD(get_ListType)(LONG* type) override { return get_long(L"ListType", 0, type); }
    STDMETHOD(put_ListType)(LONG type) override { return put_long(L"ListType", type); }
    STDMETHOD(get_CurrentIndex)(LONG* index) override { return get_long(L"CurrentIndex", 0, index); }
    STDMETHOD(put_CurrentIndex)(LONG index) override { return put_long(L"CurrentIndex", index); }
    STDMETHOD(get_ValueCount)(LONG* count) override { return get_count(L"ListValues", count); }
    STDMETHOD(get_ListValue)(LONG index, IGPValue** value) override { return get_object_item(L"ListValues", index, value); }
    STDMETHOD(get_ListAltered)(LONG index, VARIANT_BOOL* altered) override
    {
        RETURN_HR_IF(E_POINTER, altered == nullptr);
        LONG flag = 0;
        RETURN_IF_FAILED(get_int_item(L"ListAltered", index, &flag));
        *altered = flag != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(AddListValue)(IGPValue* value, VARIANT_BOOL altered) override
    {
        RETURN_IF_FAILED(add_object(L"ListValues", value));
        return add_int(L"ListAltered", altered != VARIANT_FALSE ? 1 : 0);
    }
    // Held by id, so that a variable and its feedback element may point at each other.
    STDMETHOD(get_FeedbackElement)(IUnknown** element) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        const com_ptr<IMdElement> found = element_of(static_cast<LONG>(m_bag.get_int(L"FeedbackID", 0)));
        return found ? found.as<IUnknown>().copy_to(element) : S_OK;
    }
    STDMETHOD(putref_FeedbackElement)(IUnknown* element) override
    {
        const LONG id = element_id(element);
        if (id == 0) {
            m_bag.erase(L"FeedbackID");
            return S_OK;
        }
        return put_long(L"FeedbackID", id);
    }
    STDMETHOD(get_Valence)(LONG* valence) override { return get_long(L"Valence", 0, valence); }
    STDMETHOD(put_Valence)(LONG valence) override { return put_long(L"Valence", valence); }

    // IMdVariableTemplate
    STDMETHOD(get_TemplateLayer)(BSTR* path) override { return get_text(L"TemplateLayer", path); }
    STDMETHOD(put_TemplateLayer)(BSTR path) override { return put_text(L"TemplateLayer", path); }

    // IGPValue: the variable's value speaks for it; a variable without one is empty.
    STDMETHOD(IsEmpty)(VARIANT_BOOL* empty) override
    {
        RETURN_HR_IF(E_POINTER, empty == nullptr);
        com_ptr<IGPValue> value;
        get_Value(value.put());
        if (!value) {
            *empty = VARIANT_TRUE;
            return S_OK;
        }
        return value->IsEmpty(empty);
    }
    STDMETHOD(Empty)() override
    {
        com_ptr<IGPValue> value;
        get_Value(value.put());
        return value ? value->Empty() : S_OK;
    }
    STDMETHOD(GetAsText)(BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        com_ptr<IGPValue> value;
        get_Value(value.put());
        if (!value) {
            *text = SysAllocString(L"");
            return *text ? S_OK : E_OUTOFMEMORY;
        }
        return value->GetAsText(text);
    }
    STDMETHOD(SetAsText)(BSTR text, IGPMessage** message) override
    {
        if (message != nullptr)
            *message = nullptr;
        com_ptr<IGPValue> value;
        get_Value(value.put());
        RETURN_HR_IF(E_FAIL, !value);
        return value->SetAsText(text, message);
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IMdVariable>())
            return static_cast<IMdVariable*>(this);
        if (iid == uuidof<IGPVariable>())
            return static_cast<IGPVariable*>(this);
        if (iid == uuidof<IMdVariableConnection>())
            return static_cast<IMdVariableConnection*>(this);
        if (iid == uuidof<IMdVariableList>())
            return static_cast<IMdVariableList*>(this);
        if (iid == uuidof<IMdVariableTemplate>())
            return static_cast<IMdVariableTemplate*>(this);
        if (iid == uuidof<IGPValue>())
            return static_cast<IGPValue*>(this);
        return md_element::find_interface(iid);
    }
};

const framework::class_registrar registrar(CLSID_MdVariable,
                                           [](REFIID iid, void** object) { return framework::create_object<MdVariable>(iid, object); });

}  // namespace

}  // namespace model_component
