// Copying and comparing model tools: a new copy, assignment from another model tool,
// equality of content and identity.
#include <cwctype>

#include "host/framework/framework_classes.h"
#include "host/qorebase/Create.h"
#include "model_tools/GPModelTool.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/framework_objects.h"

namespace {

constexpr DWORD create_context = 23;

// COM promises a stable pointer only for IUnknown, so two interface pointers to one object may
// differ. Both sides are therefore queried for IUnknown before the addresses are compared. Two
// nulls count as the same object, a null and an object do not.
bool same_object(IUnknown* a, IUnknown* b) noexcept
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return com_query<IUnknown>(a).get() == com_query<IUnknown>(b).get();
}

// Both texts absent, or both present and equal ignoring case; an absent text and a present
// one differ.
bool same_text(BSTR a, BSTR b) noexcept
{
    // A null BSTR and an empty one both count as absent. Null against "" gives false == false, so
    // equal; null against "a" gives false == true, so different.
    const bool has_a = a != nullptr && SysStringLen(a) > 0;
    const bool has_b = b != nullptr && SysStringLen(b) > 0;
    if (!has_a || !has_b)
        return has_a == has_b;
    const UINT size = SysStringLen(a);
    if (size != SysStringLen(b))
        return false;
    // Compares by counted length, not up to a terminator, so text behind an embedded NUL takes
    // part as well. "Roads" and "ROADS" are equal, "Road" and "Roads" already differ by size.
    for (UINT i = 0; i < size; ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

// The answer comes from the first object's IsEqual. A side without IClone or a failing call reads
// as different, so an error never passes for equality.
bool clones_equal(IUnknown* a, IUnknown* b)
{
    const auto first = com_query<IClone>(a);
    const auto second = com_query<IClone>(b);
    VARIANT_BOOL equal = VARIANT_FALSE;
    return first && second && SUCCEEDED(first->IsEqual(second.get(), &equal)) && equal != VARIANT_FALSE;
}

// The copy of a model or diagram `given` that a tool holding `current` takes: a clone that
// takes over the dirt of the source, or the object itself when it is the current one or
// cannot be cloned.
com_ptr<IUnknown> copy_part(IUnknown* given, IUnknown* current)
{
    const auto clone = com_query<IClone>(given);
    // Handing back the current object itself lets Assign recognise it and skip the teardown. An
    // object without IClone ends up shared by both tools.
    if (!clone || same_object(given, current))
        return com_ptr<IUnknown>(given);
    com_ptr<IClone> copy;
    // A clone call that fails gives null, not the source object.
    if (FAILED(clone->Clone(copy.put())) || !copy)
        return {};
    // IsDirty answers S_FALSE for an unchanged object, which SUCCEEDED would accept too, hence the
    // comparison with S_OK.
    if (const auto persist = com_query<IPersistStream>(given); persist && persist->IsDirty() == S_OK) {
        if (const auto flag = com_query<IMdChangedFlag>(copy.get()))
            flag->put_Changed(VARIANT_TRUE);
        if (const auto flag = com_query<IMdChangedFlag>(given))
            flag->put_Changed(VARIANT_FALSE);
    }
    return com_query<IUnknown>(copy.get());
}

}  // namespace

STDMETHODIMP GPModelTool::Clone(IClone** clone)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet());
        RETURN_HR_IF(E_POINTER, clone == nullptr);
        *clone = nullptr;
        GPModelTool* made = nullptr;
        RETURN_HR_IF(E_OUTOFMEMORY, CreateGPModelTool(nullptr, nullptr, &made) == nullptr || made == nullptr);
        com_ptr<IClone> held;
        // attach takes over the reference the new tool was created with, without adding one, so
        // the tool is released if anything throws before detach.
        held.attach(static_cast<IClone*>(made));
        made->Assign(static_cast<IClone*>(this));
        *clone = held.detach();
        return S_OK;
    });
}

STDMETHODIMP GPModelTool::Assign(IClone* source)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet());
        RETURN_HR_IF(E_POINTER, source == nullptr);
        // Both interfaces are required before anything is changed, so a source of another kind
        // leaves this tool as it was.
        const auto model_tool = com_query<IGPModelTool>(source);
        const auto tool = com_query<IGPTool>(source);
        RETURN_HR_IF(E_FAIL, !model_tool || !tool);

        RETURN_IF_FAILED(CopyFrom(tool.get()));
        if (const auto properties = com_query<IPropertySet>(source)) {
            unique_bstr key(SysAllocString(L"is_model_tool_dirty"));
            unique_variant dirty;
            if (SUCCEEDED(properties->GetProperty(key.get(), dirty.get())))
                m_dirty = !(dirty.get()->vt == VT_BOOL && dirty.get()->boolVal == VARIANT_TRUE);
        }

        // The new parts are gathered in locals while the tool still holds its old model, diagram
        // and parameters; those members are replaced only from the disconnect on.
        com_ptr<IUnknown> given_model;
        model_tool->get_Model(given_model.put());
        com_ptr<IUnknown> model = copy_part(given_model.get(), m_model.get());
        com_ptr<IUnknown> given_diagram;
        model_tool->get_ModelDiagram(given_diagram.put());
        com_ptr<IUnknown> diagram = copy_part(given_diagram.get(), m_diagram.get());

        com_ptr<IArray> parameters;
        // Without an array from the source an empty one is created, because IsEqual treats a tool
        // with a null array as different from every other.
        tool->get_ParameterInfo(parameters.put());
        if (!parameters)
            AfCreateInstance(CLSID_Array, nullptr, create_context, uuidof<IArray>(), parameters.put_void());

        // Stays null when the source has no list or the list cannot be cloned.
        com_ptr<IStringList> domains;
        std::wstring password;
        if (const auto impl = com_query<IGPModelToolImpl>(source)) {
            // A list of its own: editing the copy's domains must not change the source's.
            com_ptr<IStringList> shared;
            impl->get_CustomDomainNames(shared.put());
            com_ptr<IClone> own;
            if (const auto clone = com_query<IClone>(shared.get()); clone && SUCCEEDED(clone->Clone(own.put())))
                domains = com_query<IStringList>(own.get());
            // The stored text as it stands: it is the key prefix of the stored model.
            unique_bstr text;
            impl->get_PasswordText(text.put());
            if (text)
                password.assign(text.get(), SysStringLen(text.get()));
        }
        bool background = false;
        // The setting is read from the return code: S_OK means yes, while S_FALSE or an error
        // means no. IsEqual reads it the same way.
        if (const auto other = com_query<IGPToolBackgroundImpl>(source))
            background = other->get_CanRunInBackground(nullptr) == S_OK;

        // The event connection belongs to the old model, so it is cut while m_model still points
        // there and made again only once the new model is in place.
        DisconnectModelEvents();
        // When the source holds this tool's own model, copy_part returned that very object, and
        // tearing it down would destroy the model about to be stored again.
        if (!same_object(m_model.get(), model.get()))
            TearDownModel();
        m_model = std::move(model);
        m_diagram = std::move(diagram);
        m_parameters = std::move(parameters);
        m_custom_domains = std::move(domains);
        // After the swap the local holds the tool's former text, which is why the fill works on it
        // and not on m_password.
        m_password.swap(password);
        std::fill(password.begin(), password.end(), L'\0');
        m_background = background;
        ConnectModelEvents();
        return S_OK;
    });
}

// The answer is set to false first, and each check that finds a difference returns S_OK at once;
// only passing them all sets true. The cheap text comparisons come before the arrays and the
// model. The stored password text and the dirty flag are not compared, so tools differing only
// there are equal.
STDMETHODIMP GPModelTool::IsEqual(IClone* other, VARIANT_BOOL* equal)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, equal == nullptr);
        *equal = VARIANT_FALSE;
        const auto model_tool = com_query<IGPModelTool>(other);
        const auto tool = com_query<IGPTool>(other);
        const auto dataset = com_query<IDataset>(other);
        if (!model_tool || !tool || !dataset)
            return S_OK;

        // The temporary BSTRs made by this helper live until the end of the full condition, long
        // enough for same_text to read them.
        const auto own_text = [](const std::wstring& text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); };
        unique_bstr name, display, category;
        dataset->get_Name(name.put());
        tool->get_DisplayName(display.put());
        tool->get_Category(category.put());
        if (!same_text(own_text(m_name).get(), name.get()) || !same_text(own_text(m_display_name).get(), display.get()) ||
            !same_text(own_text(m_category).get(), category.get()))
            return S_OK;

        com_ptr<IArray> others;
        tool->get_ParameterInfo(others.put());
        com_ptr<IGPUtilities2> utilities;
        VARIANT_BOOL same_parameters = VARIANT_FALSE;
        if (!m_parameters || !others || FAILED(CreateGPUtilities2(utilities.put())) || !utilities ||
            FAILED(utilities->AreArraysEqual(m_parameters.get(), others.get(), &same_parameters)) || same_parameters == VARIANT_FALSE)
            return S_OK;

        com_ptr<IUnknown> other_diagram;
        model_tool->get_ModelDiagram(other_diagram.put());
        // A missing diagram on either side means different, even when both lack one; the same
        // holds for the model below. Only the custom-domain lists may both be null and still
        // match.
        if (!m_diagram || !other_diagram || !clones_equal(m_diagram.get(), other_diagram.get()))
            return S_OK;
        com_ptr<IUnknown> other_model;
        model_tool->get_Model(other_model.put());
        if (!m_model || !other_model || !clones_equal(m_model.get(), other_model.get()))
            return S_OK;

        com_ptr<IStringList> other_domains;
        if (const auto impl = com_query<IGPModelToolImpl>(other))
            impl->get_CustomDomainNames(other_domains.put());
        if (static_cast<bool>(m_custom_domains) != static_cast<bool>(other_domains))
            return S_OK;
        // The check before has shown that both lists are present or both absent, so testing one of
        // them is enough.
        if (m_custom_domains && !clones_equal(m_custom_domains.get(), other_domains.get()))
            return S_OK;

        // A tool that does not offer the background interface is not counted as different for it.
        if (const auto background = com_query<IGPToolBackgroundImpl>(other))
            if ((background->get_CanRunInBackground(nullptr) == S_OK) != m_background)
                return S_OK;
        *equal = VARIANT_TRUE;
        return S_OK;
    });
}

STDMETHODIMP GPModelTool::IsIdentical(IClone* other, VARIANT_BOOL* identical)
{
    RETURN_HR_IF(E_POINTER, identical == nullptr);
    *identical = VARIANT_FALSE;
    const auto identity = com_query<IUnknown>(other);
    // Inside an aggregate, a query for IUnknown answers with the outer object's, so the comparison
    // uses the controlling unknown; the tool's own address would not match there.
    if (identity && identity.get() == GetControllingUnknown())
        *identical = VARIANT_TRUE;
    return S_OK;
}
