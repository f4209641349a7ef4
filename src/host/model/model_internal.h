// What the model component's classes share: the element base of variables and processes,
// and the model's side of the links between elements.
#pragma once

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/model/model_interfaces.h"

namespace model_component {

using framework::object_base;

// Variables and processes: id, name, title, the four states and the messages of the last
// run. The model pointer is uncounted: the model clears it when it goes.
class md_element : public object_base, public IMdElement {
public:
    explicit md_element(const CLSID& clsid) : object_base(clsid) {}

    STDMETHOD(get_ID)(LONG* id) override { return get_long(L"ID", 0, id); }
    STDMETHOD(put_ID)(LONG id) override { return put_long(L"ID", id); }
    STDMETHOD(get_Name)(BSTR* name) override { return get_text(L"Name", name); }
    STDMETHOD(put_Name)(BSTR name) override { return put_text(L"Name", name); }
    STDMETHOD(put_Title)(BSTR title) override { return put_text(L"Title", title); }
    STDMETHOD(GetProperties)(LONG* id, BSTR* title, VARIANT_BOOL* altered, VARIANT_BOOL* marked,
                             VARIANT_BOOL* current, VARIANT_BOOL* valid, VARIANT_BOOL* reserved) override;
    STDMETHOD(SetStates)(VARIANT_BOOL altered, VARIANT_BOOL marked, VARIANT_BOOL current, VARIANT_BOOL valid) override;
    STDMETHOD(get_Messages)(IGPMessages** messages) override { return get_object(L"Messages", messages); }
    STDMETHOD(putref_Messages)(IGPMessages* messages) override { return put_object(L"Messages", messages); }
    STDMETHOD(putref_Model)(IUnknown* model) override;
    STDMETHOD(get_Model)(IMdModel** model) override;
    STDMETHOD(Validate)(VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages** messages) override
    {
        if (messages != nullptr)
            *messages = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(Execute)(ITrackCancel*, IGPEnvironmentManager*, IGPMessages*) override { return E_NOTIMPL; }

protected:
    void* find_interface(REFIID iid) noexcept override;
    // The attached model's element of `id`, or null.
    com_ptr<IMdElement> element_of(LONG id) const;

    IUnknown* m_model = nullptr;  // uncounted
};

// The id of an element object; 0 for none or an object that is no element.
LONG element_id(IUnknown* element) noexcept;

// Makes a new object of the component's class (through the class table).
template <class I>
HRESULT make(REFCLSID clsid, com_ptr<I>& made) noexcept
{
    return framework::create_stored_object(clsid, uuidof<I>(), made.put_void());
}

}  // namespace model_component
