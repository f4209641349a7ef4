// The model tool object: construction, interfaces, the model and diagram, the event relay,
// background, deletion, the dirty test, the parameter list and the password.
#include "model_tools/GPModelTool.h"

#include <cfenv>
#include <cwctype>
#include <vector>

#include "host/framework/framework_classes.h"
#include "host/framework/metadata_interfaces.h"
#include "host/model/model_builder.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/Encrypt.h"
#include "platform/debug_output.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "host/framework/event_connection.h"
#include "runtime_support/script_protection.h"
#include "vorn_toolbox/class_ids.h"

namespace {

constexpr DWORD create_context = 23;

// The length comes from the BSTR itself, so embedded null characters are kept; a null BSTR reads
// as empty text.
std::wstring wide_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// Whether two pointers are the same COM object (null equals only null).
bool same_object(IUnknown* a, IUnknown* b) noexcept
{
    if (a == nullptr || b == nullptr)
        return a == b;
    // COM promises one fixed pointer per object only for IUnknown. Two other interface pointers of
    // the same object may differ, so both are brought to IUnknown before they are compared.
    const auto first = com_query<IUnknown>(a);
    const auto second = com_query<IUnknown>(b);
    return first.get() == second.get();
}

bool equal_no_case(std::wstring_view a, std::wstring_view b) noexcept
{
    // Units are compared one by one after lowering, so texts of different length can never match
    // and are refused at once.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

// Overwrites a clear-text copy before it goes.
void wipe(std::wstring& text) noexcept
{
    // Volatile, so that the compiler may not drop these writes as stores nobody reads. Calling
    // clear() alone would only reset the length and leave the characters in memory.
    volatile wchar_t* units = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        units[i] = L'\0';
    text.clear();
}

// The position of `name` in the list, ignoring case; -1 when absent.
LONG find_name(IStringList* list, const std::wstring& name)
{
    LONG index = -1;
    unique_bstr text(SysAllocStringLen(name.data(), static_cast<UINT>(name.size())));
    // Only S_OK counts as found; a failure, another success code or a missing list all give -1.
    if (list == nullptr || list->Find(text.get(), VARIANT_TRUE, &index) != S_OK)
        return -1;
    return index;
}

std::wstring parameter_name(IGPParameter* parameter)
{
    unique_bstr text;
    // A name that cannot be read comes back as empty text, so callers cannot tell it from a
    // parameter with an empty name.
    if (parameter == nullptr || FAILED(parameter->get_Name(text.put())))
        return {};
    return wide_of(text.get());
}

}  // namespace

// Makes the model, the diagram, the parameter list and the variable test up front. A part that
// could not be created is no error here: its pointer stays null, and methods such as AddParameter
// and ClearParameters test the list before they use it.
GPModelTool::GPModelTool(IGPToolCache* owner, IUnknown* outer)
    : ConnectionPointContainer(outer), GPTool(owner), m_outer(outer)
{
    AfCreateInstance(CLSID_MdModel, nullptr, create_context, uuidof<IMdModel>(), m_model.put_void());
    AfCreateInstance(CLSID_MdDiagram, nullptr, create_context, uuidof<IMdDiagram>(), m_diagram.put_void());
    AfCreateInstance(CLSID_Array, nullptr, create_context, uuidof<IArray>(), m_parameters.put_void());
    AfCreateInstance(CLSID_MdVariableTest, nullptr, create_context, uuidof<IMdVariableTest>(), m_variable_test.put_void());
    // Listeners attach to this point, and Relay looks it up by the same interface id to reach
    // them.
    AddConnectionPoint(uuidof<IMdModelEvents>());
    // An aggregated tool asks its outer object for the self interface when it first needs
    // it: the outer object may make its inner tool on that very request.
    if (outer == nullptr)
        ConnectModelEvents();
}

// The tool as its users see it: the outer object's interface when the tool is aggregated, or its
// own when it stands alone or the outer object does not answer. The pointer is borrowed, so
// callers must not release it.
IGPModelTool* GPModelTool::Self() noexcept
{
    if (m_outer == nullptr)
        return static_cast<IGPModelTool*>(this);
    IGPModelTool* self = nullptr;
    if (FAILED(m_outer->QueryInterface(uuidof<IGPModelTool>(), reinterpret_cast<void**>(&self))) || self == nullptr)
        return static_cast<IGPModelTool*>(this);
    self->Release();  // the tool never holds its outer object
    return self;
}

GPModelTool::~GPModelTool()
{
    // The connection goes first, while m_model is still there to disconnect from, so that the
    // teardown raises no events into a tool that is being destroyed.
    DisconnectModelEvents();
    TearDownModel();
    wipe(m_password);
    m_dependency_elements = nullptr;
    m_custom_domains = nullptr;
    m_variable_test = nullptr;
    m_parameters = nullptr;
    m_diagram = nullptr;
    m_model = nullptr;
}

GPTool* CreateGPModelTool(IGPToolCache* owner, IUnknown* outer, GPModelTool** object) noexcept
{
    // The factory is noexcept, so an allocation failure or a throwing constructor ends here as a
    // null result, with *object null as well. `object` is optional and gets the same tool under
    // its concrete type, with no reference added for it.
    try {
        auto* tool = new GPModelTool(owner, outer);
        if (object != nullptr)
            *object = tool;
        return tool;
    } catch (...) {
        if (object != nullptr)
            *object = nullptr;
        return nullptr;
    }
}

HRESULT GPModelTool::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // The model tool's own interfaces are tried first, then the tool base, then the connection
    // point container. A null `object` skips the list and is left to the base to answer.
    if (object != nullptr) {
        if (iid == uuidof<IGPModelTool>())
            return AnswerInterface(static_cast<IGPModelTool*>(this), object);
        if (iid == uuidof<IMdModelEvents>())
            return AnswerInterface(static_cast<IMdModelEvents*>(this), object);
        if (iid == IID_IClone)
            return AnswerInterface(static_cast<IClone*>(this), object);
        if (iid == uuidof<IGPModelToolImpl>())
            return AnswerInterface(static_cast<IGPModelToolImpl*>(this), object);
        if (iid == uuidof<IGPToolBackgroundImpl>())
            return AnswerInterface(static_cast<IGPToolBackgroundImpl*>(this), object);
        if (iid == uuidof<IGPModelToolPrivateExportHelper>())
            return AnswerInterface(static_cast<IGPModelToolPrivateExportHelper*>(this), object);
        // Not a COM interface: a plain pointer to the tool's inner part, handed out without going
        // through AnswerInterface and with no reference added here. The caller must not release it
        // and may use it only while it holds the tool by other means.
        if (iid == IID_inner_model_fields) {
            *object = static_cast<inner_model_fields*>(this);
            return S_OK;
        }
    }
    return InternalModelQueryInterface(iid, object);
}

HRESULT GPModelTool::InternalModelQueryInterface(REFIID iid, void** object)
{
    const HRESULT hr = InternalQueryInterface(iid, object);
    // Only E_NOINTERFACE moves on to the connection points. Any other failure of the tool base is
    // its final answer.
    return hr != E_NOINTERFACE ? hr : ConnectionPointContainer::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP GPModelTool::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GPModelTool;
    return S_OK;
}

// ---- the model and its events --------------------------------------------------------------

void GPModelTool::ConnectModelEvents()
{
    // Without a model or a helper object the tool simply stays unconnected; the caller is not
    // told. m_connection is set only at the end, so a non-null value means that Connect was called
    // for the current model.
    if (!m_model)
        return;
    com_ptr<IEventConnectionHelper> helper;
    if (FAILED(AfCreateInstance(CLSID_EventConnectionHelper, nullptr, create_context, uuidof<IEventConnectionHelper>(),
                                helper.put_void())) ||
        !helper)
        return;
    // The own unknown: the sink is the tool itself, whatever its outer object answers.
    helper->Connect(GetOwnUnknown(), uuidof<IMdModelEvents>(), m_model.get());
    m_connection = std::move(helper);
}

void GPModelTool::DisconnectModelEvents() noexcept
{
    // The helper needs the same model that was connected, so this must run before m_model is
    // replaced or released. A second call does nothing, since m_connection is null by then.
    if (m_connection && m_model)
        m_connection->Disconnect(m_model.get());
    m_connection = nullptr;
}

void GPModelTool::TearDownModel() noexcept
{
    // A model that does not offer IMdModelRun is left as it is.
    if (const auto run = com_query<IMdModelRun>(m_model.get()))
        run->Teardown();
}

STDMETHODIMP GPModelTool::get_Model(IUnknown** model)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, model == nullptr);
        *model = nullptr;
        // The toolbox path is given to the model anew on each read, so the model follows a toolbox
        // whose path has changed since the last one. A deleted tool or one without an owner skips
        // this, and a failure on the way does not keep the caller from getting the model.
        if (!IsDeletedFlagSet() && m_owner) {
            if (const auto toolbox = com_query<IWerkbin>(m_owner.get())) {
                unique_bstr path;
                if (SUCCEEDED(toolbox->get_PathName(path.put())))
                    if (const auto model_path = com_query<IMdModelPath>(m_model.get()))
                        model_path->put_ToolboxPath(path.get());
            }
        }
        return m_model.copy_to(model);
    });
}

STDMETHODIMP GPModelTool::putref_Model(IUnknown* model)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet());
        // Setting the model it already has must do nothing: going on would tear down the very
        // model that is to be kept, and would mark the tool changed.
        if (same_object(m_model.get(), model))
            return S_OK;
        // The order matters: the old model is disconnected and torn down while m_model still
        // points to it, and events are connected only after the new one is in place. A null model
        // is accepted and leaves the tool unconnected.
        DisconnectModelEvents();
        TearDownModel();
        m_model = com_ptr<IUnknown>(model);
        ConnectModelEvents();
        MarkDirty();
        return S_OK;
    });
}

STDMETHODIMP GPModelTool::get_ModelDiagram(IUnknown** diagram)
{
    RETURN_HR_IF(E_POINTER, diagram == nullptr);
    *diagram = nullptr;
    return m_diagram.copy_to(diagram);
}

STDMETHODIMP GPModelTool::putref_ModelDiagram(IUnknown* diagram)
{
    RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet());
    // Unlike the model, the diagram has no events to move over and is not compared first, so
    // setting the same diagram again also marks the tool dirty.
    m_diagram = com_ptr<IUnknown>(diagram);
    MarkDirty();
    return S_OK;
}

// Passes a model event on to the listeners at the tool's own IMdModelEvents connection point, one
// after another, by calling `event` with each. It does so only while m_running is VARIANT_TRUE. A
// missing container, point or enumerator means nobody is listening and gives S_OK.
template <class Event>
HRESULT GPModelTool::Relay(Event&& event)
{
    if (m_running != VARIANT_TRUE)
        return S_OK;
    com_ptr<IConnectionPointContainer> container;
    if (FAILED(static_cast<IGPModelTool*>(this)->QueryInterface(IID_IConnectionPointContainer, container.put_void())) ||
        !container)
        return S_OK;
    com_ptr<IConnectionPoint> point;
    if (FAILED(container->FindConnectionPoint(uuidof<IMdModelEvents>(), point.put())) || !point)
        return S_OK;
    com_ptr<IEnumConnections> connections;
    if (FAILED(point->EnumConnections(connections.put())) || !connections)
        return S_OK;
    for (;;) {
        CONNECTDATA data{};
        ULONG fetched = 0;
        // One connection per round; whatever is not S_OK, a failure as much as the end of the
        // list, stops the loop.
        if (connections->Next(1, &data, &fetched) != S_OK || fetched == 0)
            break;
        com_ptr<IUnknown> held;
        // Next returns pUnk with a reference that the receiver must release. Attaching takes it
        // over without adding another, so it is released at the end of the round even when the
        // sink throws.
        held.attach(data.pUnk);
        try {
            if (const auto sink = com_query<IMdModelEvents>(held.get()))
                event(sink.get());
        } catch (...) {
            // A throwing sink is passed over; what it left of the floating-point state
            // (rounding, masks, raised flags) must not reach the next sink or the run.
            std::fesetenv(FE_DFL_ENV);
        }
    }
    return S_OK;
}

STDMETHODIMP GPModelTool::OnProcessStarting(IUnknown* element)
{
    // What a sink returns is dropped, so no listener can stop the run or hide the event from the
    // others.
    return com_guard([&] { return Relay([&](IMdModelEvents* sink) { sink->OnProcessStarting(element); }); });
}

STDMETHODIMP GPModelTool::OnProcessEnded(IUnknown* element, HRESULT result)
{
    return com_guard([&] { return Relay([&](IMdModelEvents* sink) { sink->OnProcessEnded(element, result); }); });
}

STDMETHODIMP GPModelTool::OnProcessChanged(IUnknown* element)
{
    return com_guard([&]() -> HRESULT {
        // The counterpart of Relay's test: changes count only while the model is not running, so a
        // run does not rebuild the parameter list.
        if (m_running == VARIANT_TRUE)
            return S_OK;
        const auto md_element = com_query<IMdElement>(element);
        if (!md_element)
            return S_OK;
        unique_bstr name;
        md_element->get_Name(name.put());
        String line;
        line.Format(L"******* Process Changed (%s) ********\n", name.get() ? name.get() : L"");
        OutputDebugStringW(line);
        // The parameters are rebuilt before the toolbox is told, so that whoever reads the tool on
        // that notice finds the new list. The notice goes out whether or not a rebuild was needed.
        bool rebuild = false;
        if (SUCCEEDED(ParametersNeedRebuild(&rebuild)) && rebuild)
            RebuildParametersFromVariables();
        const auto impl = com_query<IWerkbinImpl>(m_owner.get());
        RETURN_HR_IF(E_UNEXPECTED, !impl);
        return impl->NotifyToolChanged(AsTool());
    });
}

// ---- the tool base ---------------------------------------------------------------------------

STDMETHODIMP GPModelTool::Delete()
{
    return com_guard([&]() -> HRESULT {
        // A second call succeeds without reaching the toolbox again.
        if (IsDeletedFlagSet())
            return S_OK;
        // Events stop before the teardown, so that taking the model apart does not come back as
        // OnProcessChanged, which would notify the toolbox about a tool that is on its way out.
        DisconnectModelEvents();
        TearDownModel();
        const auto impl = com_query<IWerkbinImpl>(m_owner.get());
        RETURN_HR_IF(E_FAIL, !impl);
        const HRESULT hr = impl->DeleteTool(AsTool());
        // The flag is set only when the toolbox has deleted the tool, so after a failure Delete
        // can be called again. The two renderer objects are released in both cases.
        if (SUCCEEDED(hr))
            MarkDeleted();
        m_renderer_helper = nullptr;
        m_renderer_companion = nullptr;
        return hr;
    });
}

STDMETHODIMP GPModelTool::put_Name(BSTR name)
{
    const HRESULT hr = GPTool::put_Name(name);
    if (FAILED(hr))
        return hr;
    // The model takes the name only after the tool base has accepted it, so a refused name leaves
    // both as they were. The result is the base's alone.
    if (const auto model = com_query<IMdModel>(m_model.get()))
        model->put_Name(name);
    return hr;
}

STDMETHODIMP GPModelTool::get_ToolType(LONG* kind)
{
    RETURN_HR_IF(E_POINTER, kind == nullptr);
    *kind = vorn_tool_kind_model;
    return S_OK;
}

STDMETHODIMP GPModelTool::get_IsValid(VARIANT_BOOL* valid)
{
    RETURN_HR_IF(E_POINTER, valid == nullptr);
    *valid = VARIANT_FALSE;
    // Without a model the answer is VARIANT_FALSE with S_OK, not an error.
    const auto model = com_query<IMdModel>(m_model.get());
    return model ? model->get_IsValid(valid) : S_OK;
}

STDMETHODIMP GPModelTool::get_KindFlag(LONG* flag)
{
    // VARIANT_TRUE is -1, so a caller reads -1 from this LONG, not 1.
    RETURN_HR_IF(E_POINTER, flag == nullptr);
    *flag = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP GPModelTool::IsDirty()
{
    // S_OK means changed and S_FALSE unchanged, as in IPersistStream. The tool's own flag does not
    // count once it is deleted, but the model and the diagram are still asked below.
    if (!IsDeletedFlagSet() && IsDirtyFlagSet())
        return S_OK;
    // Changes made directly in the model or the diagram need not have set the tool's flag, so each
    // part is asked for itself. A part that cannot be stored as a stream is passed over.
    for (IUnknown* part : {m_model.get(), m_diagram.get()})
        if (const auto persist = com_query<IPersistStream>(part))
            if (persist->IsDirty() == S_OK)
                return S_OK;
    return S_FALSE;
}


STDMETHODIMP GPModelTool::Synchronize(LONG action, LONG interval)
{
    // The parameters are brought in line with the model's variables first, so that the base works
    // on current ones.
    UpdateParametersFromVariables();
    return GPTool::Synchronize(action, interval);
}

// ---- background and run flag -------------------------------------------------------------

STDMETHODIMP GPModelTool::put_CanRunInBackground(VARIANT_BOOL can_run)
{
    // Compared with VARIANT_TRUE, which is -1, so a caller that passes 1 turns the setting off.
    m_background = can_run == VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP GPModelTool::get_CanRunInBackground(VARIANT_BOOL* can_run)
{
    // With a null pointer the result code alone gives the tool's own setting. With a pointer the
    // answer is in *can_run, and S_FALSE means that the tool of some process refused; when only
    // the tool's own setting is off, the result is VARIANT_FALSE with S_OK.
    return com_guard([&]() -> HRESULT {
        if (can_run == nullptr)
            return m_background ? S_OK : S_FALSE;
        *can_run = m_background ? VARIANT_TRUE : VARIANT_FALSE;
        com_ptr<IUnknown> model;
        get_Model(model.put());  // gives the model its toolbox path
        const auto md_model = com_query<IMdModel>(model.get());
        com_ptr<IEnumMdProcess> processes;
        if (!md_model || FAILED(md_model->get_Processes(processes.put())) || !processes)
            return S_OK;
        com_ptr<IMdProcess> process;
        while (processes->Next(process.put()) == S_OK && process) {
            com_ptr<IGPTool> tool;
            if (const auto holder = com_query<IMdProcessTool>(process.get()))
                holder->get_Tool(tool.put());
            const auto background = com_query<IGPToolBackgroundImpl>(tool.get());
            // Starts as agreement, so a process without a tool, a tool that does not offer the
            // interface and a call that fails all count as agreeing. A model tool used inside this
            // model answers through this same method, so the test reaches nested models too.
            VARIANT_BOOL agrees = VARIANT_TRUE;
            if (background && SUCCEEDED(background->get_CanRunInBackground(&agrees)) && agrees != VARIANT_TRUE) {
                *can_run = VARIANT_FALSE;
                return S_FALSE;
            }
        }
        return S_OK;
    });
}

STDMETHODIMP GPModelTool::put_RunFlag(LONG flag)
{
    m_run_flag = static_cast<SHORT>(flag);
    return S_OK;
}

// ---- the parameter list ----------------------------------------------------------------------

LONG GPModelTool::FindParameterIndex(const wchar_t* name)
{
    // Looks a parameter up by name or display name, ignoring case; AddParameter, RemoveParameter
    // and GetParameter all rely on it. A null name or a missing list gives -1.
    if (name == nullptr || !m_parameters)
        return -1;
    LONG count = 0;
    m_parameters->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> element;
        m_parameters->get_Element(i, element.put());
        const auto parameter = com_query<IGPParameter>(element.get());
        if (!parameter)
            continue;
        unique_bstr text;
        parameter->get_Name(text.put());
        // Both names of one parameter are tried before the next parameter, so position decides
        // between two matches. If parameter 0 is named "A" and displayed as "B", and parameter 1
        // is named "B", looking for "B" gives 0.
        if (equal_no_case(wide_of(text.get()), name))
            return i;
        unique_bstr display;
        parameter->get_DisplayName(display.put());
        if (equal_no_case(wide_of(display.get()), name))
            return i;
    }
    return -1;
}

HRESULT GPModelTool::GetModelVariable(const wchar_t* name, IGPVariable** variable)
{
    // Not finding a variable is no error: a model that cannot search, an unknown name and an
    // element that is not a variable all give S_OK with null. Callers must test the pointer, not
    // the result code.
    RETURN_HR_IF(E_POINTER, variable == nullptr);
    *variable = nullptr;
    const auto run = com_query<IMdModelRun>(m_model.get());
    if (!run)
        return S_OK;
    com_ptr<IMdElement> element;
    unique_bstr text(SysAllocString(name != nullptr ? name : L""));
    if (run->FindElementByName(text.get(), element.put()) != S_OK || !element)
        return S_OK;
    const HRESULT hr = element->QueryInterface(uuidof<IGPVariable>(), reinterpret_cast<void**>(variable));
    // Only a missing interface is turned into "not found"; other failures reach the caller.
    return hr == E_NOINTERFACE ? S_OK : hr;
}

STDMETHODIMP GPModelTool::AddParameter(BSTR variable_name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet());
        // The result tells the cases apart only in part: S_FALSE when a parameter already answers
        // to the name, but S_OK with nothing added when the model has no such variable or no
        // parameter can be made from it.
        if (FindParameterIndex(variable_name) >= 0)
            return S_FALSE;
        com_ptr<IGPVariable> variable;
        GetModelVariable(variable_name, variable.put());
        if (!variable || !m_parameters)
            return S_OK;
        com_ptr<IGPParameter> parameter;
        if (FAILED(MakeParameter(variable.get(), parameter.put())) || !parameter)
            return S_OK;
        // The result is kept and returned at the end, so the refresh, the variable's flag and the
        // dirty mark follow whatever Add answers.
        const HRESULT hr = m_parameters->Add(parameter.get());
        RefreshParameters();
        // A variable shown as a parameter is not intermediate; RemoveParameter sets the flag
        // again.
        if (const auto md = com_query<IMdVariable>(variable.get()))
            md->put_Intermediate(VARIANT_FALSE);
        MarkDirty();
        return hr;
    });
}

STDMETHODIMP GPModelTool::RemoveParameter(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet());
        const LONG index = FindParameterIndex(name);
        if (index < 0)
            return S_FALSE;
        const HRESULT hr = m_parameters->Remove(index);
        RefreshParameters();
        // Custom domains are recorded by parameter name, so the name has to go with the parameter.
        // Otherwise a later parameter of the same name would be reported by GetCustomDomain as
        // having one.
        RemoveCustomDomainName(wide_of(name));
        MarkDirty();
        com_ptr<IGPVariable> variable;
        GetModelVariable(name, variable.put());
        if (const auto md = com_query<IMdVariable>(variable.get()))
            md->put_Intermediate(VARIANT_TRUE);
        return hr;
    });
}

STDMETHODIMP GPModelTool::GetParameter(BSTR name, IGPParameter** parameter)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, parameter == nullptr);
        *parameter = nullptr;
        const LONG index = FindParameterIndex(name);
        // S_FALSE with a null pointer means no such parameter; RenameParameter passes that code on
        // to its own caller.
        if (index < 0)
            return S_FALSE;
        com_ptr<IUnknown> element;
        const HRESULT hr = m_parameters->get_Element(index, element.put());
        if (element)
            element->QueryInterface(uuidof<IGPParameter>(), reinterpret_cast<void**>(parameter));
        return hr;
    });
}

STDMETHODIMP GPModelTool::RebuildParameters()
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet() || !m_model);
        const auto all = com_query<IMdModelElements>(m_model.get());
        RETURN_HR_IF(E_NOINTERFACE, !all);
        com_ptr<IEnumMdElement> elements;
        HRESULT hr = all->get_Elements(elements.put());
        if (!elements)
            return hr;
        elements->Reset();
        // The new list is filled apart from the old one and takes its place only at the end, so an
        // early return leaves the parameters as they were.
        com_ptr<IArray> rebuilt;
        hr = AfCreateInstance(CLSID_Array, nullptr, create_context, uuidof<IArray>(), rebuilt.put_void());
        if (FAILED(hr) || !rebuilt)
            return FAILED(hr) ? hr : E_FAIL;
        com_ptr<IMdElement> element;
        while (elements->Next(element.put()) == S_OK && element) {
            if (!com_query<IMdVariable>(element.get()))
                continue;
            const auto variable = com_query<IGPVariable>(element.get());
            if (!variable)
                continue;
            // The test below leaves out just one kind. With a plain variable Input, a derived Temp
            // that feeds a process and a derived Result that feeds none, the parameters are Input
            // and Result, in the order in which the model lists its elements.
            VARIANT_BOOL derived = VARIANT_FALSE;
            variable->get_Derived(&derived);
            LONG id = 0;
            element->get_ID(&id);
            // A derived variable that feeds a process is made inside the model, not asked for.
            if (derived == VARIANT_TRUE &&
                !model_component::element_connections(com_query<IMdModel>(m_model.get()).get(), id, 1, md_connection_any).empty())
                continue;
            com_ptr<IGPParameter> parameter;
            hr = MakeParameter(variable.get(), parameter.put());
            hr = rebuilt->Add(parameter.get());
        }
        m_parameters = rebuilt;
        return hr;
    });
}

STDMETHODIMP GPModelTool::RenameParameter(BSTR old_name, BSTR new_name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet());
        com_ptr<IGPParameter> parameter;
        // Asked through Self, so that an outer object with its own GetParameter has its say.
        // Anything but S_OK, S_FALSE for an unknown name included, is returned before a change is
        // made.
        const HRESULT found = Self()->GetParameter(old_name, parameter.put());
        if (found != S_OK)
            return found;
        const auto edit = com_query<IGPParameterEdit>(parameter.get());
        if (edit) {
            // Read before put_Name below, because the metadata entry and the custom domain list
            // still know the parameter by this name.
            const std::wstring current = parameter_name(parameter.get());
            // The name has its reserved characters replaced, while the display name keeps the text
            // just as the caller gave it.
            const std::wstring safe = GeoprocessingUtil::ReplaceReservedChars(wide_of(new_name));
            unique_bstr safe_text(SysAllocStringLen(safe.data(), static_cast<UINT>(safe.size())));
            edit->put_Name(safe_text.get());
            edit->put_DisplayName(new_name);
            // The parameter's metadata entry follows the new name, or its description is lost.
            com_ptr<IUnknown> entry;
            LONG at = -1;
            FindMetadataParameter(current, entry.put(), &at);
            const auto document = com_query<IMetadataDocument>(m_metadata.get());
            unique_bstr attribute(SysAllocString(L"name"));
            if (entry && document && attribute) {
                // The VARIANT only borrows the string. It must not be cleared with VariantClear
                // here, or the string would be freed twice.
                VARIANT value;
                VariantInit(&value);
                value.vt = VT_BSTR;
                value.bstrVal = safe_text.get();  // still owned by safe_text
                document->SetElementAttribute(entry.get(), attribute.get(), value);
            }
            const LONG at_domain = find_name(m_custom_domains.get(), current);
            // The new name goes to the old one's position, which keeps the order of the list, and
            // only after the old one is gone, so the list never holds both.
            if (at_domain >= 0 && SUCCEEDED(m_custom_domains->RemoveAt(at_domain)))
                m_custom_domains->InsertAt(at_domain, safe_text.get());
        }
        RefreshParameters();
        MarkDirty();
        return S_OK;
    });
}

STDMETHODIMP GPModelTool::ClearParameters()
{
    RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet());
    // The list object stays and is only emptied. The custom domain names are dropped with it,
    // since they refer to parameters by name.
    const HRESULT hr = m_parameters ? m_parameters->RemoveAll() : S_OK;
    m_custom_domains = nullptr;
    MarkDirty();
    return hr;
}

STDMETHODIMP GPModelTool::FindModelElement(BSTR name, IGPValue** element)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        // Searches the dependency elements, not the elements of the model. Without such a list,
        // for an empty name or when nothing matches, the result is S_OK with null.
        if (!m_dependency_elements || name == nullptr || SysStringLen(name) == 0)
            return S_OK;
        LONG count = 0;
        m_dependency_elements->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> item;
            m_dependency_elements->get_Element(i, item.put());
            const auto md = com_query<IMdElement>(item.get());
            unique_bstr text;
            // The first match ends the search, even if it does not offer IGPValue; the caller then
            // gets that query's failure.
            if (md && SUCCEEDED(md->get_Name(text.put())) && equal_no_case(wide_of(text.get()), wide_of(name)))
                return item->QueryInterface(uuidof<IGPValue>(), reinterpret_cast<void**>(element));
        }
        return S_OK;
    });
}

STDMETHODIMP GPModelTool::CanParameterBeOptional(BSTR name, VARIANT_BOOL* optional)
{
    RETURN_HR_IF(E_POINTER, optional == nullptr);
    *optional = VARIANT_FALSE;
    // Starts from "no" and leaves it so for a parameter of direction 1, for a name without a
    // variable and for a derived variable. Otherwise the process parameters that the variable is
    // connected to decide: a single one of type 0 keeps the answer at "no".
    return com_guard([&]() -> HRESULT {
        com_ptr<IGPParameter> parameter;
        // A name that is not a parameter yet is no obstacle: the direction test is skipped and the
        // variable alone is judged.
        Self()->GetParameter(name, parameter.put());
        if (parameter) {
            LONG direction = 0;
            parameter->get_Direction(&direction);
            if (direction == 1)
                return S_OK;
        }
        com_ptr<IGPVariable> variable;
        GetModelVariable(name, variable.put());
        if (!variable)
            return S_OK;
        VARIANT_BOOL derived = VARIANT_FALSE;
        variable->get_Derived(&derived);
        if (derived == VARIANT_TRUE)
            return S_OK;
        LONG id = 0;
        if (const auto element = com_query<IMdElement>(variable.get()))
            element->get_ID(&id);
        const auto model = com_query<IMdModel>(m_model.get());
        bool collected = false;
        bool required = false;
        for (const auto& link : model_component::element_connections(model.get(), id, 1, md_connection_parameter)) {
            com_ptr<IMdElement> target;
            if (!model || model->FindElement(link.to, target.put()) != S_OK)
                continue;
            const auto process = com_query<IMdProcess>(target.get());
            com_ptr<IArray> joined;
            if (!process || !m_variable_test ||
                m_variable_test->GetConnectedProcessParameters(variable.get(), process.get(), VARIANT_FALSE, joined.put()) != S_OK ||
                !joined)
                continue;
            LONG count = 0;
            joined->get_Count(&count);
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IUnknown> item;
                joined->get_Element(i, item.put());
                // An item of the list may be the parameter itself or a holder that has to be asked
                // for it; one that is neither is passed over.
                com_ptr<IGPParameter> joined_parameter = com_query<IGPParameter>(item.get());
                if (!joined_parameter)
                    if (const auto holder = com_query<IMdProcessParameter>(item.get()))
                        holder->get_Parameter(joined_parameter.put());
                if (!joined_parameter)
                    continue;
                // With no connection found both flags stay false, and the answer is "yes".
                // Connected types 1 and 2 give "yes" as well, while types 1 and 0 give "no".
                collected = true;
                LONG type = 0;
                joined_parameter->get_ParameterType(&type);
                if (type == 0)
                    required = true;
            }
        }
        *optional = (!collected || !required) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

STDMETHODIMP GPModelTool::get_CustomDomainNames(IStringList** names)
{
    RETURN_HR_IF(E_POINTER, names == nullptr);
    *names = nullptr;
    // The pointer is null while no parameter has a custom domain, so callers must expect null
    // here.
    return m_custom_domains.copy_to(names);
}

STDMETHODIMP GPModelTool::GetCustomDomain(IGPParameter* parameter, IGPDomain** domain)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, domain == nullptr);
        *domain = nullptr;
        if (parameter == nullptr || !m_custom_domains)
            return S_OK;
        // The list holds names only; the domain itself is kept by the parameter. A parameter whose
        // name is not listed gives null even if it has a domain, because that domain is not a
        // custom one.
        if (find_name(m_custom_domains.get(), parameter_name(parameter)) >= 0)
            return parameter->get_Domain(domain);
        return S_OK;
    });
}

STDMETHODIMP GPModelTool::SetCustomDomain(IGPParameter* parameter, IGPDomain* domain)
{
    return com_guard([&]() -> HRESULT {
        const auto edit = com_query<IGPParameterEdit>(parameter);
        if (!edit)
            return S_OK;
        // A null domain takes the custom domain away, and the name leaves the list with it, so
        // that the list and the parameters agree. A parameter that cannot be edited is left alone,
        // with S_OK.
        edit->putref_Domain(domain);
        const std::wstring name = parameter_name(parameter);
        if (domain != nullptr)
            AddCustomDomainName(name);
        else
            RemoveCustomDomainName(name);
        return S_OK;
    });
}

void GPModelTool::AddCustomDomainName(const std::wstring& name)
{
    // The list is made when the first name needs it. If that fails, the name is not recorded and
    // the caller is not told.
    if (!m_custom_domains && FAILED(CreateCustomDomainList(m_custom_domains)))
        return;
    // Case is ignored here too, so names that differ only in case share one entry.
    if (find_name(m_custom_domains.get(), name) >= 0)
        return;
    unique_bstr text(SysAllocStringLen(name.data(), static_cast<UINT>(name.size())));
    m_custom_domains->Add(text.get());
}

HRESULT GPModelTool::CreateCustomDomainList(com_ptr<IStringList>& list)
{
    list = nullptr;
    const HRESULT hr = AfCreateInstance(CLSID_StringList, nullptr, create_context, uuidof<IStringList>(), list.put_void());
    // A creation that reports success but gives no object becomes E_FAIL, so after S_OK the list
    // is never null.
    if (FAILED(hr) || !list) {
        list = nullptr;
        return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
}

void GPModelTool::RemoveCustomDomainName(const std::wstring& name)
{
    if (!m_custom_domains)
        return;
    // Taken before the removal: a count of 1 and a name removed mean that the list is now empty.
    // It is then dropped, so that get_CustomDomainNames gives null again.
    LONG count = 0;
    m_custom_domains->get_Count(&count);
    bool removed = false;
    // Searched anew after each removal, since removing an entry can move those behind it. A
    // failing RemoveAt has to leave the loop, or the same entry would be found forever.
    for (LONG at = find_name(m_custom_domains.get(), name); at >= 0; at = find_name(m_custom_domains.get(), name)) {
        if (FAILED(m_custom_domains->RemoveAt(at)))
            break;
        removed = true;
    }
    if (removed && count == 1)
        m_custom_domains = nullptr;
}

STDMETHODIMP GPModelTool::SetParameterDomainsAndCategories(IArray* domains, IStringList* categories)
{
    return com_guard([&]() -> HRESULT {
        // Domains and categories are matched to the parameters by position, and either list may be
        // null or shorter than the parameter list; entries beyond the last parameter are ignored.
        LONG count = 0;
        if (m_parameters)
            m_parameters->get_Count(&count);
        LONG domain_count = 0;
        if (domains)
            domains->get_Count(&domain_count);
        LONG category_count = 0;
        if (categories)
            categories->get_Count(&category_count);
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> item;
            m_parameters->get_Element(i, item.put());
            const auto edit = com_query<IGPParameterEdit>(item.get());
            com_ptr<IUnknown> domain_item;
            if (i < domain_count)
                domains->get_Element(i, domain_item.put());
            const auto domain = com_query<IGPDomain>(domain_item.get());
            // A missing domain leaves the parameter's present one in place, while a missing
            // category is written as null below. With three parameters, one domain and two
            // categories, the first gets both, the second only its category, and the third a null
            // category.
            if (domain && edit) {
                edit->putref_Domain(domain.get());
                AddCustomDomainName(parameter_name(com_query<IGPParameter>(item.get()).get()));
            }
            if (!edit)
                continue;
            unique_bstr category;
            if (i < category_count)
                categories->get_Element(i, category.put());
            edit->put_Category(category.get());
        }
        return S_OK;
    });
}

// ---- the password ----------------------------------------------------------------------------

STDMETHODIMP GPModelTool::SetPassword(BSTR old_password, BSTR new_password)
{
    return com_guard([&]() -> HRESULT {
        // A wrong old password changes nothing and still gives S_OK; a caller that needs to know
        // asks CheckPassword first.
        if (!CheckScriptPassword(m_password.c_str(), old_password != nullptr ? old_password : L""))
            return S_OK;
        // An empty new password takes the protection off; no hash is made of it.
        if (new_password == nullptr || SysStringLen(new_password) == 0) {
            m_password.clear();
        } else {
            std::wstring clear(new_password, SysStringLen(new_password));
            unique_bstr text;
            Encrypt service;
            const HRESULT hr = service.HashPassword(String(clear.c_str()), text.put());
            // Wiped straight after hashing and before the result is looked at, so the failure path
            // does not leave this copy behind either.
            wipe(clear);
            // m_password is assigned only after this test, so a failed hash leaves the old
            // password in force.
            RETURN_HR_IF(FAILED(hr) ? hr : E_FAIL, FAILED(hr) || !text);
            m_password = wide_of(text.get());
        }
        // Set through Self, so that with an aggregated tool the outer object's properties receive
        // the note that the password has changed. Reached after a removal as well as after a new
        // password.
        if (const auto properties = com_query<IPropertySet>(Self())) {
            VARIANT value{};
            value.vt = VT_BOOL;
            value.boolVal = VARIANT_TRUE;
            unique_bstr key(SysAllocString(L"model_update_password"));
            properties->SetProperty(key.get(), value);
        }
        return S_OK;
    });
}

STDMETHODIMP GPModelTool::CheckPassword(BSTR password, VARIANT_BOOL* match)
{
    return com_guard([&]() -> HRESULT {
        // A null password is compared as empty text.
        RETURN_HR_IF(E_POINTER, match == nullptr);
        *match = CheckScriptPassword(m_password.c_str(), password != nullptr ? password : L"") ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

STDMETHODIMP GPModelTool::get_PasswordText(BSTR* text)
{
    RETURN_HR_IF(E_POINTER, text == nullptr);
    *text = nullptr;
    // Gives the text as it is stored, which after SetPassword is the hash and not the words typed.
    // No password gives null with S_OK, so a null text is an error only together with
    // E_OUTOFMEMORY.
    if (m_password.empty())
        return S_OK;
    *text = SysAllocStringLen(m_password.data(), static_cast<UINT>(m_password.size()));
    return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

// ---- later: stream, export ----------------------------------------------------------------

STDMETHODIMP GPModelTool::ApplyExportTextAfterLoad(IUnknown*, LONG, BSTR) { return E_NOTIMPL; }
STDMETHODIMP GPModelTool::BuildExportTextForSave(IUnknown*, LONG, BSTR* text)
{
    if (text != nullptr)
        *text = nullptr;
    return E_NOTIMPL;
}
