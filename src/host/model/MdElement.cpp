// The element base of variables and processes.
#include "host/model/model_internal.h"

namespace model_component {

namespace {

// Lets the caller pass null for each flag it does not want.
void put_flag(VARIANT_BOOL* out, bool value)
{
    if (out != nullptr)
        *out = value ? VARIANT_TRUE : VARIANT_FALSE;
}

}  // namespace

// Each out-parameter is optional and null ones are skipped. An element with nothing stored reports
// id 0, all flags false and valid true. If the title fails, the call returns there: the id has
// been written, the flags have not.
STDMETHODIMP md_element::GetProperties(LONG* id, BSTR* title, VARIANT_BOOL* altered, VARIANT_BOOL* marked,
                                       VARIANT_BOOL* current, VARIANT_BOOL* valid, VARIANT_BOOL* reserved)
{
    if (id != nullptr)
        *id = static_cast<LONG>(m_bag.get_int(L"ID", 0));
    if (title != nullptr)
        RETURN_IF_FAILED(get_text(L"Title", title));
    put_flag(altered, m_bag.get_bool(L"Altered", false));
    put_flag(marked, m_bag.get_bool(L"Marked", false));
    put_flag(current, m_bag.get_bool(L"Current", false));
    put_flag(valid, m_bag.get_bool(L"Valid", true));
    put_flag(reserved, false);
    return S_OK;
}

// Stores the four flags that GetProperties reads back, under the same bag names; id and title are
// not touched. Any value but VARIANT_FALSE counts as true.
STDMETHODIMP md_element::SetStates(VARIANT_BOOL altered, VARIANT_BOOL marked, VARIANT_BOOL current, VARIANT_BOOL valid)
{
    return com_guard([&] {
        m_bag.set_bool(L"Altered", altered != VARIANT_FALSE);
        m_bag.set_bool(L"Marked", marked != VARIANT_FALSE);
        m_bag.set_bool(L"Current", current != VARIANT_FALSE);
        m_bag.set_bool(L"Valid", valid != VARIANT_FALSE);
        return S_OK;
    });
}

// MdModel calls this when an element is added and after a new bag is loaded, and passes null from
// its destructor, so that an element that outlives its model does not point to it.
STDMETHODIMP md_element::putref_Model(IUnknown* model)
{
    m_model = model;
    return S_OK;
}

STDMETHODIMP md_element::get_Model(IMdModel** model)
{
    RETURN_HR_IF(E_POINTER, model == nullptr);
    *model = nullptr;
    // An element outside a model is no error: the caller gets S_OK and null, and must test the
    // pointer.
    if (m_model == nullptr)
        return S_OK;
    return m_model->QueryInterface(uuidof<IMdModel>(), reinterpret_cast<void**>(model));
}

void* md_element::find_interface(REFIID iid) noexcept
{
    if (iid == uuidof<IMdElement>())
        return static_cast<IMdElement*>(this);
    return object_base::find_interface(iid);
}

// Finds another element of the same model by id. Null when there is no model, the id is 0 or the
// model has no such element.
com_ptr<IMdElement> md_element::element_of(LONG id) const
{
    com_ptr<IMdElement> element;
    if (m_model != nullptr && id != 0) {
        if (const com_ptr<IMdModel> model = com_ptr<IUnknown>(m_model).as<IMdModel>())
            model->FindElement(id, element.put());
    }
    return element;
}

LONG element_id(IUnknown* element) noexcept
{
    // Starts at 0, which thus stands for "no element": null or an object that is not an element
    // gives 0. MdModel's lookups never match it.
    LONG id = 0;
    if (element != nullptr) {
        com_ptr<IMdElement> as_element;
        if (SUCCEEDED(element->QueryInterface(as_element.put())) && as_element)
            as_element->get_ID(&id);
    }
    return id;
}

}  // namespace model_component
