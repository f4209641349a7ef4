// The model tool's parameters as its model's variables give them: making and refilling a
// parameter, keeping the list in step with the model, and the flagged variables.
#include <set>

#include "com/BaseArray.h"
#include "com/SimpleEnumerator.h"
#include "host/framework/framework_classes.h"
#include "host/framework/variable_helper.h"
#include "host/model/model_builder.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "model_tools/GPModelTool.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace {

constexpr DWORD create_context = 23;

// A null BSTR becomes an empty string. The length comes from SysStringLen, so an embedded NUL and
// the text after it are kept.
std::wstring wide_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// The length is passed explicitly, so an empty text gives a non-null BSTR of length zero; null
// comes back only when the allocation fails.
unique_bstr bstr_of(const std::wstring& text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }

// A failed creation becomes a null pointer and its HRESULT is dropped, so each caller has to test
// the result and decide what a missing object means for it.
template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<I> made;
    if (FAILED(AfCreateInstance(clsid, nullptr, create_context, uuidof<I>(), made.put_void())))
        made = nullptr;
    return made;
}

// A null variable counts as not derived, and so does one whose get_Derived fails and leaves the
// flag at its starting value.
bool is_derived(IGPVariable* variable)
{
    VARIANT_BOOL derived = VARIANT_FALSE;
    if (variable != nullptr)
        variable->get_Derived(&derived);
    return derived == VARIANT_TRUE;
}

// Answers md_connection_any for an object without IMdVariableConnection, so callers can't tell
// that case from a variable that reports this type itself.
LONG connection_type_of(IUnknown* variable)
{
    LONG type = md_connection_any;
    if (const auto connection = com_query<IMdVariableConnection>(variable))
        connection->get_ConnectionType(&type);
    return type;
}

// Empty when the object is no model element or has no name.
std::wstring element_name(IUnknown* element)
{
    unique_bstr name;
    if (const auto md = com_query<IMdElement>(element))
        md->get_Name(name.put());
    return wide_of(name.get());
}

// A process parameter of a helper's answer as IGPParameter: the item itself, or the
// parameter a process parameter holds.
com_ptr<IGPParameter> parameter_of(IUnknown* item)
{
    auto parameter = com_query<IGPParameter>(item);
    if (!parameter)
        if (const auto holder = com_query<IMdProcessParameter>(item))
            holder->get_Parameter(parameter.put());
    return parameter;
}

// Accepts null, which lets callers pass the result of an interface query without testing it first.
com_ptr<IUID> control_of(IGPParameter* parameter)
{
    com_ptr<IUID> control;
    if (parameter != nullptr)
        parameter->get_ControlCLSID(control.put());
    return control;
}

// The value counts as a non-empty list value.
bool is_filled_list(IGPValue* value)
{
    if (!com_query<IGPFieldMapping>(value))
        return false;
    // Starts as empty, so a value whose IsEmpty fails without writing the flag is not reported as
    // filled.
    VARIANT_BOOL empty = VARIANT_TRUE;
    value->IsEmpty(&empty);
    return empty == VARIANT_FALSE;
}

}  // namespace

// Builds a new parameter from one variable in a fixed order: names and direction, then data type
// and parameter type, then domain, then value. The display name keeps the variable's exact name,
// because the update, refresh and rebuild methods look the variable up again by display name; only
// Name has its reserved characters replaced.
STDMETHODIMP GPModelTool::MakeParameter(IUnknown* variable, IGPParameter** parameter)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, variable == nullptr || parameter == nullptr);
        *parameter = nullptr;
        const auto edit = create<IGPParameterEdit>(CLSID_GPParameter);
        RETURN_HR_IF(E_FAIL, !edit);
        const auto model_variable = com_query<IGPVariable>(variable);
        const std::wstring name = element_name(variable);
        const auto safe = bstr_of(GeoprocessingUtil::ReplaceReservedChars(name));
        const auto display = bstr_of(name);
        edit->put_Name(safe.get());
        edit->put_DisplayName(display.get());
        edit->put_Direction(is_derived(model_variable.get()) ? 1 : 0);
        // A failure here ends the method with the output still null. S_FALSE, the answer for an
        // object that is no IGPVariable, is a success code and lets the method go on.
        RETURN_IF_FAILED(FillParameterFromVariable(edit.get(), model_variable.get(), true));
        // Variables of connection type md_connection_any get no domain. The results of the domain
        // and value steps are not checked, so a parameter is still handed out when one of them
        // fails.
        if (model_variable && connection_type_of(variable) != md_connection_any)
            ApplyVariableDomain(edit.get(), model_variable.get());
        ApplyVariableValue(edit.get(), model_variable.get());
        return edit->QueryInterface(uuidof<IGPParameter>(), reinterpret_cast<void**>(parameter));
    });
}

// Sets data type, parameter type, control and managed flag from what the variable is joined to in
// the model. With `fresh` false the parameter type is left as it stands, while the other
// properties are still refilled.
HRESULT GPModelTool::FillParameterFromVariable(IGPParameterEdit* parameter, IGPVariable* variable, bool fresh)
{
    RETURN_HR_IF(E_POINTER, parameter == nullptr);
    // Optional is the starting point for a new parameter; the branches below replace it when a
    // connection, or the lack of any source, calls for another type.
    if (fresh)
        parameter->put_ParameterType(vorn_gp_parameter_optional);
    if (variable == nullptr)
        return S_FALSE;
    com_ptr<IGPDataType> type;
    variable->get_DataType(type.put());
    parameter->putref_DataType(type.get());
    com_ptr<IArray> connected;
    RETURN_IF_FAILED(GetConnectedProcessParameters(variable, connected.put()));
    const LONG connection = connection_type_of(variable);
    const bool derived = is_derived(variable);

    // A null array means that no process parameter is joined to the variable. A derived variable
    // then stays optional, and any other depends on whether the helper finds a fallback source.
    if (!connected) {
        if (derived)
            return S_OK;
        com_ptr<IUnknown> fallback;
        if (m_variable_test)
            RETURN_IF_FAILED(m_variable_test->GetFallbackSource(variable, 1, fallback.put()));
        // With no connection and no fallback, the value can only come from the user, so a new
        // parameter becomes required. With a fallback it stays optional.
        if (!fallback) {
            if (fresh)
                parameter->put_ParameterType(vorn_gp_parameter_required);
            return S_OK;
        }
        const auto control = control_of(com_query<IGPParameter>(fallback.get()).get());
        // The fallback's control is taken over for environment connections only; for other
        // connection types the fallback's sole effect here is that the parameter stays optional.
        if (control && connection == md_connection_environment)
            parameter->putref_ControlCLSID(control.get());
        return S_OK;
    }

    LONG count = 0;
    connected->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> item;
        connected->get_Element(i, item.put());
        com_ptr<IGPParameter> joined = parameter_of(item.get());
        if (!joined)
            continue;
        // Required is assumed when the process parameter doesn't report its type.
        LONG kind = vorn_gp_parameter_required;
        joined->get_ParameterType(&kind);
        if (kind == vorn_gp_parameter_derived && m_variable_test) {
            // A derived process output follows one of the process's inputs: that input
            // decides the type, and its variable the data type.
            com_ptr<IGPVariable> from;
            com_ptr<IGPParameter> from_parameter;
            m_variable_test->GetDerivationSource(variable, from.put(), from_parameter.put());
            if (from && from_parameter) {
                com_ptr<IGPDataType> from_type;
                from->get_DataType(from_type.put());
                parameter->putref_DataType(from_type.get());
                // From here on the input stands in for the output, so the control and the managed
                // flag below are read from the input as well.
                joined = from_parameter;
                kind = vorn_gp_parameter_required;
            }
        }
        // Optional process parameters are passed over, so one non-optional among several decides:
        // required followed by optional gives required. When several are non-optional, the last
        // one in the array wins.
        if (fresh && kind != vorn_gp_parameter_optional)
            parameter->put_ParameterType(kind);
        // A control is copied only when exactly one process parameter is joined. With two or more,
        // none of their controls is used, whatever the loop has reached.
        if (count == 1 && connection == md_connection_parameter)
            if (const auto control = control_of(joined.get()))
                parameter->putref_ControlCLSID(control.get());
        // One managed process parameter is enough to mark the tool's parameter as managed; those
        // that are not managed write nothing.
        if (const auto managed = com_query<IGPParameterManaged>(joined.get())) {
            VARIANT_BOOL flag = VARIANT_FALSE;
            if (SUCCEEDED(managed->get_Managed(&flag)) && flag != VARIANT_FALSE)
                if (const auto edit3 = com_query<IGPParameterEdit3>(parameter))
                    edit3->put_Managed(flag);
        }
    }
    return S_OK;
}

// Gathers the parameters of the processes next to the variable: the processes that produce it if
// it is derived, otherwise those that consume it. When none is found the output stays null instead
// of being an empty array, and FillParameterFromVariable relies on that difference.
HRESULT GPModelTool::GetConnectedProcessParameters(IGPVariable* variable, IArray** parameters)
{
    RETURN_HR_IF(E_POINTER, parameters == nullptr);
    *parameters = nullptr;
    const auto element = com_query<IMdElement>(variable);
    if (!element)
        return S_FALSE;
    com_ptr<IMdModel> model;
    element->get_Model(model.put());
    LONG id = 0;
    element->get_ID(&id);
    const bool derived = is_derived(variable);
    com_ptr<IArray> collected;
    std::set<LONG> seen;
    // The direction argument and the end of the link that is read belong together: a derived
    // variable is at the `to` end, so its process is `from`; for other variables it is the
    // reverse. Changing one without the other would yield the variable's own ID.
    for (const auto& link : model_component::element_connections(model.get(), id, derived ? 0 : 1, md_connection_parameter)) {
        const LONG process_id = derived ? link.from : link.to;
        // The helper is asked per process, not per link, so a process reached twice must be
        // handled once. Links to processes 7, 7 and 9 lead to two calls, for 7 and 9; without the
        // set, the parameters of 7 would be collected twice.
        if (!seen.insert(process_id).second)
            continue;
        com_ptr<IMdElement> found;
        if (model->FindElement(process_id, found.put()) != S_OK)
            continue;
        const auto process = com_query<IMdProcess>(found.get());
        if (!process || !m_variable_test)
            continue;
        com_ptr<IArray> joined;
        RETURN_IF_FAILED(m_variable_test->GetConnectedProcessParameters(variable, process.get(),
                                                                       derived ? VARIANT_TRUE : VARIANT_FALSE, joined.put()));
        LONG count = 0;
        if (joined)
            joined->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            // The array is made on the first parameter found, which keeps the result null when
            // there is nothing to report.
            if (!collected)
                collected = create<IArray>(CLSID_Array);
            RETURN_HR_IF(E_OUTOFMEMORY, !collected);
            com_ptr<IUnknown> item;
            joined->get_Element(i, item.put());
            collected->Add(item.get());
        }
    }
    *parameters = collected.detach();
    return S_OK;
}

// Takes the domain from the process parameter that the variable feeds or comes from, or failing
// that from the helper's fallback source. Derived variables have no fallback step, so without a
// source parameter their domain is left alone.
HRESULT GPModelTool::ApplyVariableDomain(IGPParameterEdit* parameter, IGPVariable* variable)
{
    const auto read = com_query<IGPParameter>(parameter);
    if (!read || !variable)
        return S_FALSE;
    unique_bstr name;
    read->get_Name(name.put());
    // A parameter listed by name in m_custom_domains keeps the domain it has. Being listed is not
    // enough: if its domain is null, the search goes on as for any other parameter.
    if (m_custom_domains) {
        LONG at = -1;
        if (m_custom_domains->Find(name.get(), VARIANT_TRUE, &at) == S_OK) {
            com_ptr<IGPDomain> own;
            read->get_Domain(own.put());
            if (own)
                return S_OK;
        }
    }
    if (!m_variable_test)
        return S_FALSE;
    const bool derived = is_derived(variable);
    com_ptr<IGPParameter> source;
    RETURN_IF_FAILED(m_variable_test->GetSourceParameter(variable, derived ? VARIANT_FALSE : VARIANT_TRUE, source.put()));
    if (source) {
        com_ptr<IGPDomain> domain;
        source->get_Domain(domain.put());
        // The source's answer replaces the domain even when it is null, so a source without a
        // domain clears the one the parameter had. The category is overwritten in the same way.
        parameter->putref_Domain(domain.get());
        unique_bstr category;
        source->get_Category(category.put());
        parameter->put_Category(category.get());
        return S_OK;
    }
    if (derived)
        return S_OK;
    com_ptr<IUnknown> fallback;
    RETURN_IF_FAILED(m_variable_test->GetFallbackSource(variable, 1, fallback.put()));
    // A fallback gives only its domain; the category stays unchanged. Without a usable fallback
    // the domain stays too.
    if (const auto giver = com_query<IGPParameter>(fallback.get())) {
        com_ptr<IGPDomain> domain;
        giver->get_Domain(domain.put());
        parameter->putref_Domain(domain.get());
    }
    return S_OK;
}

// Gives the parameter the variable's value by one of two ways, chosen by list type. Zero, which
// also stands for a variable without IMdVariableList, goes through the helper; any other type gets
// a clone of the variable's own value.
HRESULT GPModelTool::ApplyVariableValue(IGPParameterEdit* parameter, IGPVariable* variable)
{
    LONG kind = 0;
    if (const auto list = com_query<IMdVariableList>(variable))
        list->get_ListType(&kind);
    com_ptr<IGPValue> value;
    if (kind == 0) {
        const auto helper = create<IGPVariableHelper>(CLSID_GPToolHelper);
        RETURN_HR_IF(E_FAIL, !helper);
        helper->GetVariableValue(variable, value.put());
        if (const auto read = com_query<IGPParameter>(parameter))
            helper->PutParameterValue(read.get(), value.get());
    } else {
        com_ptr<IGPValue> own;
        variable->get_Value(own.put());
        // The clone keeps parameter and variable from sharing one value object, so that an edit of
        // one doesn't show in the other. A value that can't be cloned leaves the parameter with a
        // null value.
        com_ptr<IClone> copy;
        if (const auto clone = com_query<IClone>(own.get()))
            clone->Clone(copy.put());
        value = com_query<IGPValue>(copy.get());
        parameter->putref_Value(value.get());
    }
    if (is_filled_list(value.get()))
        parameter->put_Altered(VARIANT_TRUE);
    return S_OK;
}

// Refills the existing parameter objects in place, so references to them held elsewhere stay
// valid; RebuildParametersFromVariables makes new ones instead. Results of the single steps are
// not checked, so trouble with one parameter doesn't stop the rest.
STDMETHODIMP GPModelTool::UpdateParametersFromVariables()
{
    return com_guard([&]() -> HRESULT {
        LONG count = 0;
        if (m_parameters)
            m_parameters->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> item;
            m_parameters->get_Element(i, item.put());
            const auto edit = com_query<IGPParameterEdit>(item.get());
            const auto read = com_query<IGPParameter>(item.get());
            if (!edit || !read)
                continue;
            unique_bstr display;
            read->get_DisplayName(display.put());
            com_ptr<IGPVariable> variable;
            GetModelVariable(display.get(), variable.put());
            // A parameter whose variable is gone keeps its value: there is nothing to refill
            // it from, and emptying it would lose what the user gave.
            if (!variable)
                continue;
            // False keeps the parameter type that was set when the parameter was made or that was
            // changed since.
            FillParameterFromVariable(edit.get(), variable.get(), false);
            if (connection_type_of(variable.get()) != md_connection_any)
                ApplyVariableDomain(edit.get(), variable.get());
            ApplyVariableValue(edit.get(), variable.get());
        }
        return S_OK;
    });
}

// Renews only the dependencies between parameters; types, domains and values are untouched. The
// first failing GetSourceParameter ends the loop, and the parameters after it keep their old
// dependencies.
HRESULT GPModelTool::RefreshParameters()
{
    LONG count = 0;
    if (m_parameters)
        m_parameters->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> item;
        m_parameters->get_Element(i, item.put());
        const auto parameter = com_query<IGPParameter>(item.get());
        if (!parameter)
            continue;
        unique_bstr display;
        parameter->get_DisplayName(display.put());
        com_ptr<IGPVariable> variable;
        GetModelVariable(display.get(), variable.put());
        if (!variable || !m_variable_test)
            continue;
        com_ptr<IGPParameter> source;
        RETURN_IF_FAILED(m_variable_test->GetSourceParameter(variable.get(), VARIANT_TRUE, source.put()));
        if (source)
            RefreshParameterDependencies(source.get(), variable.get(), parameter.get());
    }
    return S_OK;
}

// Translates dependencies from the process's parameter names to the tool's. If the source depends
// on process parameter A, and A holds the model variable "Input Roads", the tool's parameter for
// "Input Roads" becomes the dependency.
HRESULT GPModelTool::RefreshParameterDependencies(IGPParameter* source, IGPVariable* variable, IGPParameter* parameter)
{
    const auto edit = com_query<IGPParameterEdit>(parameter);
    if (!edit)
        return S_FALSE;
    // The old dependencies go first, so the early return below, taken when the source has no
    // dependencies or no target process is found, leaves the parameter with none.
    edit->putref_ParameterDependencies(nullptr);
    com_ptr<IEnumBSTR> dependencies;
    source->get_ParameterDependencies(dependencies.put());
    com_ptr<IMdProcess> target;
    if (m_variable_test)
        m_variable_test->GetTargetProcess(variable, 1, target.put());
    if (!dependencies || !target)
        return S_OK;
    com_ptr<IArray> process_parameters;
    target->get_Parameters(process_parameters.put());
    LONG count = 0;
    if (process_parameters)
        process_parameters->get_Count(&count);
    const auto names = create<IEnumBSTRAdd>(CLSID_EnumBSTR);
    RETURN_HR_IF(E_OUTOFMEMORY, !names);
    dependencies->Reset();
    unique_bstr dependency;
    while (dependencies->Next(dependency.put()) == S_OK) {
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> item;
            process_parameters->get_Element(i, item.put());
            const auto joined = parameter_of(item.get());
            unique_bstr joined_name;
            // Names are compared exactly, including case.
            if (!joined || FAILED(joined->get_Name(joined_name.put())) || wide_of(joined_name.get()) != wide_of(dependency.get()))
                continue;
            com_ptr<IGPValue> value;
            joined->get_Value(value.put());
            // A process parameter that holds a plain value instead of a variable has no
            // counterpart in the tool, so its dependency is dropped.
            if (!com_query<IGPVariable>(value.get()))
                break;
            const auto variable_name = bstr_of(element_name(value.get()));
            com_ptr<IGPParameter> own;
            // The lookup uses the variable's name, but the entry must be the parameter's Name,
            // which can differ because MakeParameter replaces reserved characters. The variable's
            // name itself is used when no parameter is found.
            if (Self()->GetParameter(variable_name.get(), own.put()) == S_OK && own) {
                unique_bstr own_name;
                own->get_Name(own_name.put());
                names->Add(own_name.get());
            } else {
                names->Add(variable_name.get());
            }
            break;
        }
    }
    return edit->putref_ParameterDependencies(com_query<IEnumBSTR>(names.get()).get());
}

// Makes a fresh parameter for each entry's variable and compares the two, stopping at the first
// difference. The list itself is not changed, and an empty or missing list answers false.
HRESULT GPModelTool::ParametersNeedRebuild(bool* rebuild)
{
    RETURN_HR_IF(E_POINTER, rebuild == nullptr);
    *rebuild = false;
    const auto compare = create<IMdParameterCompare>(CLSID_MdVariableTest);
    LONG count = 0;
    if (m_parameters)
        m_parameters->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> item;
        m_parameters->get_Element(i, item.put());
        const auto parameter = com_query<IGPParameter>(item.get());
        if (!parameter)
            continue;
        unique_bstr display;
        parameter->get_DisplayName(display.put());
        com_ptr<IGPVariable> variable;
        GetModelVariable(display.get(), variable.put());
        if (!variable) {
            *rebuild = true;
            return S_OK;
        }
        com_ptr<IGPParameter> fresh;
        MakeParameter(variable.get(), fresh.put());
        VARIANT_BOOL equal = VARIANT_FALSE;
        // Doubt counts as a difference: a missing comparer, a parameter that could not be made and
        // a failed comparison all ask for a rebuild.
        if (!compare || !fresh || FAILED(compare->ParametersEqual(parameter.get(), fresh.get(), &equal)) || equal == VARIANT_FALSE) {
            *rebuild = true;
            return S_OK;
        }
    }
    return S_OK;
}

// Replaces the list with newly made parameters in the same order. Unlike
// UpdateParametersFromVariables, it drops an entry whose variable is gone or whose parameter can't
// be made, and values come from the model alone.
HRESULT GPModelTool::RebuildParametersFromVariables()
{
    const auto rebuilt = create<IArray>(CLSID_Array);
    RETURN_HR_IF(E_OUTOFMEMORY, !rebuilt);
    LONG count = 0;
    if (m_parameters)
        m_parameters->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> item;
        m_parameters->get_Element(i, item.put());
        const auto parameter = com_query<IGPParameter>(item.get());
        if (!parameter)
            continue;
        unique_bstr display;
        parameter->get_DisplayName(display.put());
        com_ptr<IGPVariable> variable;
        GetModelVariable(display.get(), variable.put());
        if (!variable)
            continue;
        com_ptr<IGPParameter> fresh;
        if (SUCCEEDED(MakeParameter(variable.get(), fresh.put())) && fresh)
            rebuilt->Add(fresh.get());
    }
    // The new list is swapped in only when complete; the out-of-memory return above leaves the old
    // one in place.
    m_parameters = rebuilt;
    return S_OK;
}

// ---- flagged variables ------------------------------------------------------------------------

STDMETHODIMP GPModelTool::GetFlaggedVariables(IUnknown** variables)
{
    return com_guard([&] { return CollectFlaggedVariables(m_model.get(), variables); });
}

// Picks the variables that are marked intermediate and that m_variable_test also accepts for this
// tool. Having none is not an error: the output is null with S_OK, as it is when the model or its
// variables can't be read, so callers must test the pointer.
HRESULT GPModelTool::CollectFlaggedVariables(IUnknown* model, IUnknown** variables)
{
    RETURN_HR_IF(E_POINTER, variables == nullptr);
    *variables = nullptr;
    const auto md_model = com_query<IMdModel>(model);
    com_ptr<IEnumMdVariable> all;
    if (!md_model || FAILED(md_model->get_Variables(all.put())) || !all)
        return S_OK;
    vorn::BaseArray<IMdVariable*> kept(8);
    IGPModelTool* self = Self();
    com_ptr<IMdVariable> variable;
    HRESULT hr = S_OK;
    while (all->Next(variable.put()) == S_OK && variable) {
        VARIANT_BOOL intermediate = VARIANT_FALSE;
        variable->get_Intermediate(&intermediate);
        if (intermediate == VARIANT_FALSE || !m_variable_test)
            continue;
        VARIANT_BOOL accepts = VARIANT_FALSE;
        m_variable_test->AcceptsVariable(com_query<IGPVariable>(variable.get()).get(), self, &accepts);
        if (accepts == VARIANT_FALSE)
            continue;
        // The array stores raw pointers while `variable` is reused by the next round, so each
        // stored entry needs a reference of its own. If Add fails, that reference is given back
        // here, since ReleaseAll won't find the entry.
        variable->AddRef();
        if (!kept.Add(variable.get())) {
            variable->Release();
            hr = E_OUTOFMEMORY;
            break;
        }
    }
    if (SUCCEEDED(hr) && kept.GetCount() > 0) {
        com_ptr<IEnumMdVariable> enumerator;
        hr = vorn::SimpleEnumerator<IEnumMdVariable, IMdVariable>::Create(kept, nullptr, enumerator.put());
        if (SUCCEEDED(hr))
            *variables = com_query<IUnknown>(enumerator.get()).detach();
    }
    // Reached on success and after a failed Add alike, because the loop leaves with `break` and
    // not with a return; it gives back the references taken in the loop.
    kept.ReleaseAll();
    return hr;
}

STDMETHODIMP GPModelTool::UpdateFlaggedVariables()
{
    return com_guard([&] { return UpdateModelVariables(m_model.get(), nullptr); });
}

// Reads each flagged variable's value, lets m_variable_test replace it using the model's
// environment values, and marks the variable when the result passes TestValue. The model and the
// parent environment are attached to the model's environments only for the duration of the loop.
HRESULT GPModelTool::UpdateModelVariables(IUnknown* model, IGPEnvironmentManager* environment)
{
    RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet());
    com_ptr<IUnknown> flagged;
    RETURN_IF_FAILED(CollectFlaggedVariables(model, flagged.put()));
    const auto variables = com_query<IEnumMdVariable>(flagged.get());
    if (!variables)
        return S_OK;
    const auto tester = create<IGPVariableValueTest>(CLSID_GPToolHelper);
    RETURN_HR_IF(E_FAIL, !tester);
    com_ptr<IMdModelSettings> settings = com_query<IMdModelSettings>(model);
    com_ptr<IMdEnvironments> environments;
    if (settings)
        settings->get_Environments(environments.put());
    const auto context = com_query<IMdModelContext>(environments.get());
    const auto parent = com_query<IMdEnvironmentsParent>(environments.get());
    // What is attached here is detached after the loop, and there is no return in between. An
    // early return added there would leave the model and the parent environment attached.
    if (context)
        context->putref_Model(model);
    if (parent && environment)
        parent->putref_Parent(environment);
    const auto values = com_query<IGPEnvironmentValues>(environments.get());
    com_ptr<IMdVariable> variable;
    while (variables->Next(variable.put()) == S_OK && variable) {
        com_ptr<IGPValue> value;
        tester->GetVariableValue(variable.get(), value.put());
        if (m_variable_test) {
            com_ptr<IGPValue> updated;
            m_variable_test->GetUpdatedValue(value.get(), values.get(), updated.put());
            // Two interface pointers to the same COM object may differ, so identity is decided by
            // comparing their IUnknown pointers.
            if (updated && com_query<IUnknown>(updated.get()).get() != com_query<IUnknown>(value.get()).get())
                value = updated;
        }
        // Only S_OK marks the variable; S_FALSE, though a success code, does not.
        if (tester->TestValue(value.get()) == S_OK && m_variable_test)
            m_variable_test->MarkElement(variable.get());
    }
    if (context)
        context->putref_Model(nullptr);
    // Under the same condition as the attach, so a call without an environment leaves the existing
    // parent alone.
    if (parent && environment)
        parent->putref_Parent(nullptr);
    return S_OK;
}
