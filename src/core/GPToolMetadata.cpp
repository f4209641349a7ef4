// The tool's metadata: synchronisation of its identity and parameter list, the side file of
// a Python toolbox tool, per-parameter dialog references and the illustration paths.
#include <cwchar>
#include <ctime>
#include <vector>

#include "core/core_text.h"
#include "core/GPTool.h"
#include "core/GPTool_internal.h"
#include "server_tools/GPTask.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/FileSystem.h"
#include "host/strata/PathConversion.h"
#include "platform/crt_time.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/python_hosts.h"
#include "script_tools/GPPythonToolbox.h"
#include "runtime_support/string_compare.h"
#include "runtime_support/variant_text.h"

using gptool_detail::copy_text;
using gptool_detail::text_of;

namespace {

constexpr wchar_t help_path_key[] = L"tool/lumToolboxHelpPath";
constexpr wchar_t format_name[] = L"LumToolbox Tool";
constexpr wchar_t coverage_alias[] = L"lum";
constexpr wchar_t coverage_suffix[] = L"Coverage Tools";
constexpr std::size_t time_buffer_size = 128;
// A task wrapping a task ... is stored data; the stepping inward stops after this many.
constexpr int max_task_nesting = 64;

// Takes a view, which need not end in a null character, hence the allocation by length. Null means
// that memory ran out; an empty text gives an empty, non-null BSTR.
unique_bstr make_bstr(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// A BSTR VARIANT of `text`; VT_BSTR with a null BSTR when `null_text` is set.
HRESULT text_variant(std::wstring_view text, unique_variant& value, bool null_text = false)
{
    // Clearing first lets a VARIANT that already holds something be reused without leaking it. The
    // new BSTR then belongs to `value`. A null BSTR is reported as E_OUTOFMEMORY unless the caller
    // asked for one.
    VariantClear(value.get());
    value.get()->vt = VT_BSTR;
    value.get()->bstrVal = null_text ? nullptr : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return null_text || value.get()->bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT set_property(IPropertySet* properties, LPCWSTR key, std::wstring_view text, bool null_text = false)
{
    unique_bstr name(SysAllocString(key));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, name.get());
    unique_variant value;
    RETURN_IF_FAILED(text_variant(text, value, null_text));
    return properties->SetProperty(name.get(), *value.get());
}

HRESULT set_element_attribute(IMetadataElement* elements, LPCWSTR path, LPCWSTR attribute, std::wstring_view text)
{
    unique_bstr element_path(SysAllocString(path));
    unique_bstr name(SysAllocString(attribute));
    unique_variant value;
    RETURN_HR_IF(E_OUTOFMEMORY, !element_path || !name);
    RETURN_IF_FAILED(text_variant(text, value));
    return elements->SetAttribute(element_path.get(), name.get(), *value.get(), 0);
}

HRESULT set_attribute(IMetadataDocument* document, IUnknown* element, LPCWSTR attribute, std::wstring_view text)
{
    unique_bstr name(SysAllocString(attribute));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, name.get());
    unique_variant value;
    RETURN_IF_FAILED(text_variant(text, value));
    return document->SetElementAttribute(element, name.get(), *value.get());
}

// Success does not mean that the element exists: callers must also test the pointer, as
// find_or_make_parameters does.
HRESULT find_element(IMetadataDocument* document, LPCWSTR path, IUnknown** element)
{
    unique_bstr text(SysAllocString(path));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
    return document->FindElement(text.get(), element);
}

HRESULT find_child(IMetadataDocument* document, IUnknown* parent, LPCWSTR name, IUnknown** child)
{
    unique_bstr text(SysAllocString(name));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
    return document->GetChildByName(parent, text.get(), child);
}

HRESULT insert_child(IMetadataDocument* document, IUnknown* parent, LPCWSTR name, LONG position, IUnknown** child)
{
    unique_bstr text(SysAllocString(name));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
    return document->InsertChild(parent, text.get(), position, child);
}

// The element "tool/parameters", made inside "tool" when absent. S_FALSE with null when
// there is no "tool" element or the insert gave none.
HRESULT find_or_make_parameters(IMetadataDocument* document, com_ptr<IUnknown>& parameters)
{
    RETURN_IF_FAILED(find_element(document, L"tool/parameters", parameters.put()));
    if (parameters)
        return S_OK;
    com_ptr<IUnknown> tool;
    RETURN_IF_FAILED(find_element(document, L"tool", tool.put()));
    if (!tool)
        return S_FALSE;
    // An insert that succeeds but yields no element ends as S_FALSE, which is why callers compare
    // with S_OK before they use `parameters`.
    RETURN_IF_FAILED(insert_child(document, tool.get(), L"parameters", -1, parameters.put()));
    return parameters ? S_OK : S_FALSE;
}

bool starts_with_no_case(std::wstring_view text, std::wstring_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool is_address(std::wstring_view path)
{
    for (const wchar_t* prefix : {L"http:", L"https:", L"ftp:", L"ftps:", L"www."})
        if (starts_with_no_case(path, prefix))
            return true;
    return false;
}

// A tool name used to build a file name must stay one path component.
bool is_clean_component(std::wstring_view name)
{
    // A single dot is refused by the comparison, two dots by the search, which also refuses a name
    // such as "a..b". An embedded null is refused because it would cut the path short wherever it
    // is read as a C string.
    return !name.empty() && name != L"." && name.find_first_of(L"/\\") == std::wstring_view::npos &&
           name.find(L"..") == std::wstring_view::npos && name.find(L'\0') == std::wstring_view::npos;
}

std::wstring format_time(const std::tm& when, const wchar_t* pattern)
{
    wchar_t buffer[time_buffer_size] = {};
    // wcsftime returns 0 when the text does not fit and leaves the buffer contents unspecified.
    // Building the string from the returned length makes that case an empty string.
    const std::size_t length = std::wcsftime(buffer, time_buffer_size, pattern, &when);
    return std::wstring(buffer, length);
}

// The attributes of one "param" element, in their order.
HRESULT write_parameter_attributes(IMetadataDocument* document, IUnknown* element, IGPParameter* parameter,
                                   com_ptr<IGPPythonHost>& host, bool& host_asked)
{
    // Attributes are set on the element in place, so its child elements, among them a dialog
    // reference, are kept when a parameter is synchronised again.
    unique_bstr text;
    RETURN_IF_FAILED(parameter->get_Name(text.put()));
    RETURN_IF_FAILED(set_attribute(document, element, L"name", text_of(text.get())));
    RETURN_IF_FAILED(parameter->get_DisplayName(text.put()));
    RETURN_IF_FAILED(set_attribute(document, element, L"displayname", text_of(text.get())));
    LONG type = 0;
    parameter->get_ParameterType(&type);
    // Two-way choices: whatever is not required is written as "Optional", and whatever is not an
    // input as "Output". Derived parameters would come out as "Optional" too, but both callers
    // drop them beforehand.
    RETURN_IF_FAILED(set_attribute(document, element, L"type", type == vorn_gp_parameter_required ? L"Required" : L"Optional"));
    LONG direction = 0;
    parameter->get_Direction(&direction);
    RETURN_IF_FAILED(
        set_attribute(document, element, L"direction", direction == vorn_gp_direction_input ? L"Input" : L"Output"));
    com_ptr<IGPDataType> data_type;
    parameter->get_DataType(data_type.put());
    if (data_type) {
        data_type->get_DisplayName(text.put());
        RETURN_IF_FAILED(set_attribute(document, element, L"datatype", text_of(text.get())));
    }
    // The provider is made once per synchronisation, when the first expression is needed.
    if (!host_asked) {
        // Set before the attempt, so a host that cannot be made is not asked for again with each
        // further parameter. The null `host` alone could not tell "not tried" from "failed".
        host_asked = true;
        CreatePythonHost(host.put());
    }
    // Stays empty when there is no host or it gives no answer, and is still written, so an
    // expression from an earlier synchronisation does not linger.
    std::wstring expression;
    if (host) {
        unique_bstr answer;
        if (SUCCEEDED(host->GetParameterExpression(parameter, -1, answer.put())))
            expression = text_of(answer.get());
    }
    return set_attribute(document, element, L"expression", expression);
}

}  // namespace

// ---- synchronisation -----------------------------------------------------------------------

HRESULT GPTool::SynchronizeMetadata()
{
    return com_guard([&]() -> HRESULT {
        // Metadata already present is left as it is; the template is loaded and filled in here
        // once. The answer is that of the load, and a failure while filling in is not passed on.
        if (m_metadata)
            return S_OK;
        const HRESULT hr = GeoprocessingUtil::LoadMetadataTemplate(m_metadata.put());
        if (FAILED(hr) || !m_metadata)
            return hr;
        SynchronizeToolMetadata();
        return hr;
    });
}

STDMETHODIMP GPTool::Synchronize(LONG, LONG) { return SynchronizeToolMetadata(); }

HRESULT GPTool::SynchronizeToolMetadata()
{
    return com_guard([&]() -> HRESULT {
        // Runs ahead of the edit check, so the help path is handed over even for a tool whose
        // metadata cannot be edited.
        GeoprocessingUtil::SetLumToolboxHelpPath(m_metadata.get(), help_path_key);
        VARIANT_BOOL can_edit = VARIANT_FALSE;
        if (FAILED(get_CanEditMetadata(&can_edit)) || can_edit != VARIANT_TRUE)
            return S_OK;

        // The side file belongs to the innermost tool of a task.
        com_ptr<IGPTool> target(AsTool());
        // Each turn goes from a task to its process and on to the tool inside. For a task around a
        // task around a script tool, two turns reach the script tool and the third stops there. A
        // task without a process ends the walk at that task; a process that holds no tool leaves
        // `target` null, and the side file is skipped.
        for (int depth = 0; target && depth < max_task_nesting; ++depth) {
            com_ptr<IGPTask> task = target.as<IGPTask>();
            if (!task)
                break;
            com_ptr<IMdProcess> process;
            task->get_Process(process.put());
            if (!process)
                break;
            com_ptr<IGPTool> inner;
            if (com_ptr<IMdProcessTool> wrapped = process.as<IMdProcessTool>())
                wrapped->get_Tool(inner.put());
            target = inner;
        }
        if (target)
            FindMetadataFile(target.get());

        // Fetched after FindMetadataFile, which may put another property set on the tool; a
        // pointer taken earlier could still be the replaced set.
        com_ptr<IPropertySet> metadata;
        get_Metadata(metadata.put());
        com_ptr<IMetadataElement> elements = metadata.as<IMetadataElement>();
        com_ptr<IMetadataDocument> document = metadata.as<IMetadataDocument>();
        if (!metadata || !elements || !document)
            return S_OK;
        RETURN_IF_FAILED(document->Prepare(0));

        // One reading of the clock serves both stamps, so date and time cannot fall on different
        // sides of midnight. The time is local and padded with zeros: 14:05:07 is stored as
        // "140507".
        std::tm local{};
        const long long now = _time64(nullptr);
        _localtime64_s(&local, &now);
        RETURN_IF_FAILED(set_property(metadata.get(), L"Vorn/ModDate", format_time(local, L"%Y%m%d")));
        RETURN_IF_FAILED(set_property(metadata.get(), L"Vorn/ModTime", format_time(local, L"%H%M%S")));
        RETURN_IF_FAILED(set_property(metadata.get(), L"dataIdInfo/idCitation/resTitle", m_display_name));
        RETURN_IF_FAILED(set_property(metadata.get(), L"distInfo/distributor/distorFormat/formatName", format_name));
        RETURN_IF_FAILED(set_element_attribute(elements.get(), L"tool", L"name", m_name));

        std::wstring display_name = m_display_name;
        com_ptr<IWerkbin> toolbox;
        get_Toolbox(toolbox.put());
        std::wstring alias;
        if (toolbox) {
            unique_bstr text;
            toolbox->get_Alias(text.put());
            alias = text_of(text.get());
            // For the alias "lum" in any letter case, a tool shown as "Clip" gets the displayname
            // "Clip (Coverage Tools)". The citation title written above keeps the plain display
            // name.
            if (EqualsNoCase(alias, coverage_alias))
                display_name += std::wstring(L" (") + coverage_suffix + L")";
        }
        RETURN_IF_FAILED(set_element_attribute(elements.get(), L"tool", L"displayname", display_name));
        if (toolbox)
            RETURN_IF_FAILED(set_element_attribute(elements.get(), L"tool", L"toolboxalias", alias));

        GeoprocessingUtil::SetProcessingInstructions(metadata.get());
        // Comes last, after the tool element has been written to: the parameter list is placed
        // inside "tool", and without that element it is skipped with S_FALSE.
        RETURN_IF_FAILED(SynchronizeParametersMetadata());
        return S_OK;
    });
}

HRESULT GPTool::FindMetadataFile(IGPTool* tool)
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IMetadata> metadata = com_ptr<IGPTool>(tool).as<IMetadata>();
        // A tool without metadata, a toolbox of another kind or a missing path or name is an
        // ordinary case, so the answer is S_OK and nothing changes.
        if (!metadata)
            return S_OK;
        com_ptr<IWerkbin> toolbox;
        tool->get_Toolbox(toolbox.put());
        if (!toolbox.as<IGPPythonToolbox>())
            return S_OK;
        unique_bstr toolbox_path;
        unique_bstr tool_name;
        if (FAILED(toolbox->get_PathName(toolbox_path.put())) || FAILED(tool->get_Name(tool_name.put())))
            return S_OK;
        const std::wstring name = text_of(tool_name.get());
        // The name goes into a file name below, and a separator or ".." in it would lead to
        // another folder. Such tools simply have no side file.
        if (!is_clean_component(name))
            return S_OK;

        const FileSystemPath pyt(String(text_of(toolbox_path.get())));
        FileSystemPath side(pyt.GetPath(false));
        // The side file carries toolbox and tool in its name: base name "roads" and tool "Clip"
        // give "roads.Clip.pyt.xml".
        side.AppendFile(String(pyt.GetBaseName().str() + L"." + name + L".pyt.xml"));
        if (!side.Exists())
            return S_OK;
        // Full file times: a newer ".pyt" is one whose time is greater.
        const LONGLONG pyt_time = FileStat::GetFileTime(pyt.GetPathName(), FileStat::write_time);
        const LONGLONG side_time = FileStat::GetFileTime(side.GetPathName(), FileStat::write_time);
        if (pyt_time <= side_time)
            return S_OK;
        com_ptr<IPropertySet> loaded;
        // A side file that cannot be loaded is passed over and the tool keeps the metadata it has.
        if (SUCCEEDED(GeoprocessingUtil::LoadMetadataFile(side.GetPathName().str(), loaded.put())) && loaded)
            metadata->put_Metadata(loaded.get());
        return S_OK;
    });
}

HRESULT GPTool::SynchronizeParametersMetadata()
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IMetadataDocument> document = m_metadata.as<IMetadataDocument>();
        if (!document)
            return S_OK;
        // Every parameter is read before the document changes: a parameter list that cannot be
        // read must not be taken for an empty one, which would drop every element and the
        // dialog references they hold.
        struct listed_parameter {
            com_ptr<IGPParameter> parameter;
            std::wstring name;
        };
        std::vector<listed_parameter> wanted;
        com_ptr<IArray> parameters;
        RETURN_IF_FAILED(AsTool()->get_ParameterInfo(parameters.put()));
        LONG count = 0;
        if (parameters)
            RETURN_IF_FAILED(parameters->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> item;
            RETURN_IF_FAILED(parameters->get_Element(i, item.put()));
            com_ptr<IGPParameter> parameter = item.as<IGPParameter>();
            if (!parameter)
                continue;
            LONG type = 0;
            RETURN_IF_FAILED(parameter->get_ParameterType(&type));
            // Derived parameters are not listed. An element left from a time when the parameter
            // was not derived matches nothing in `wanted` and is removed by the last loop.
            if (type == vorn_gp_parameter_derived)
                continue;
            unique_bstr name;
            RETURN_IF_FAILED(parameter->get_Name(name.put()));
            wanted.push_back({std::move(parameter), text_of(name.get())});
        }
        com_ptr<IUnknown> list;
        const HRESULT found = find_or_make_parameters(document.get(), list);
        if (found != S_OK)
            return found;
        // `count` includes derived parameters, so this covers a tool with no parameters whatever.
        // If all of them are derived, `wanted` is empty and the removal at the end clears the
        // list.
        if (count <= 0)
            return document->RemoveChildren(list.get());

        LONG children = 0;
        RETURN_IF_FAILED(document->GetChildCount(list.get(), &children));
        com_ptr<IGPPythonHost> host;
        bool host_asked = false;
        LONG listed = 0;
        // Positions below `listed` are settled, and each turn puts the right element at `listed`.
        // With A, B, C wanted and B, A, D in the document: A moves from 1 to 0, B is then found at
        // 1 and kept, C is inserted at 2, and D is left at 3 for the removal below.
        for (const listed_parameter& entry : wanted) {
            LONG at = -1;
            // `children` is the count from before the loop. When it was 0 there are no earlier
            // elements to match, so the search is skipped and all entries are inserted.
            if (children > 0)
                RETURN_IF_FAILED(FindMetadataParameter(entry.name, nullptr, &at));
            com_ptr<IUnknown> element;
            // Moving a found element, where removing it and making a new one would also give the
            // order, keeps the dialog reference stored inside it.
            if (at == -1)
                RETURN_IF_FAILED(insert_child(document.get(), list.get(), L"param", listed, element.put()));
            else if (at == listed)
                RETURN_IF_FAILED(document->GetChild(list.get(), listed, element.put()));
            else
                RETURN_IF_FAILED(document->MoveChild(list.get(), at, listed, element.put()));
            if (element)
                RETURN_IF_FAILED(write_parameter_attributes(document.get(), element.get(), entry.parameter.get(), host, host_asked));
            ++listed;
        }

        // Counted afresh because the inserts above have changed the number. What stands from
        // `listed` on belongs to no current parameter; removing at the same index works because
        // the rest move down.
        RETURN_IF_FAILED(document->GetChildCount(list.get(), &children));
        for (; children > listed; --children)
            RETURN_IF_FAILED(document->RemoveChild(list.get(), listed));
        return S_OK;
    });
}

HRESULT GPTool::AddParameterToMetadata(IGPParameter* parameter)
{
    // Appends at the end without searching by name, so the parameter must not be listed yet.
    // SynchronizeParametersMetadata is the one that matches and reorders existing elements.
    return com_guard([&]() -> HRESULT {
        com_ptr<IMetadataDocument> document = m_metadata.as<IMetadataDocument>();
        if (!document || parameter == nullptr)
            return S_OK;
        com_ptr<IUnknown> list;
        const HRESULT found = find_or_make_parameters(document.get(), list);
        if (found != S_OK)
            return found;
        LONG type = 0;
        parameter->get_ParameterType(&type);
        if (type == vorn_gp_parameter_derived)
            return S_OK;
        LONG children = 0;
        RETURN_IF_FAILED(document->GetChildCount(list.get(), &children));
        com_ptr<IUnknown> element;
        RETURN_IF_FAILED(insert_child(document.get(), list.get(), L"param", children, element.put()));
        if (!element)
            return S_OK;
        com_ptr<IGPPythonHost> host;
        // The host lives for this one call; a full synchronisation shares one among all its
        // parameters.
        bool host_asked = false;
        return write_parameter_attributes(document.get(), element.get(), parameter, host, host_asked);
    });
}

HRESULT GPTool::FindMetadataParameter(std::wstring_view name, IUnknown** element, LONG* index)
{
    RETURN_HR_IF(E_POINTER, index == nullptr);
    // Both outputs are set first: callers read them whatever the name.
    *index = -1;
    if (element != nullptr)
        *element = nullptr;
    // "Not found" is S_OK with index -1, here and below, so callers have to test the index or the
    // element and not the result.
    if (name.empty())
        return S_OK;
    return com_guard([&]() -> HRESULT {
        com_ptr<IMetadataDocument> document = m_metadata.as<IMetadataDocument>();
        if (!document)
            return S_OK;
        com_ptr<IUnknown> list;
        RETURN_IF_FAILED(find_element(document.get(), L"tool/parameters", list.put()));
        if (!list)
            return S_OK;
        LONG children = 0;
        RETURN_IF_FAILED(document->GetChildCount(list.get(), &children));
        const String wanted{std::wstring(name)};
        unique_bstr attribute(SysAllocString(L"name"));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, attribute.get());
        // Compares without regard to case and takes the first match in document order. Children
        // that cannot be read or have no name are skipped but still counted, so the index is a
        // true position that MoveChild and GetChild can use.
        for (LONG i = 0; i < children; ++i) {
            com_ptr<IUnknown> child;
            if (FAILED(document->GetChild(list.get(), i, child.put())) || !child)
                continue;
            unique_bstr value;
            if (document->GetAttribute(child.get(), attribute.get(), value.put()) != S_OK)
                continue;
            if (wanted.CompareNoCase(String(text_of(value.get()))) == 0) {
                *index = i;
                if (element != nullptr)
                    *element = child.detach();
                return S_OK;
            }
        }
        return S_OK;
    });
}

// ---- dialog references ---------------------------------------------------------------------

STDMETHODIMP GPTool::get_ParameterDialogReference(BSTR parameter_name, BSTR* text)
{
    RETURN_HR_IF(E_POINTER, text == nullptr);
    return com_guard([&]() -> HRESULT {
        com_ptr<IUnknown> element;
        // Not used afterwards, but FindMetadataParameter answers E_POINTER without a place for the
        // index.
        LONG index = -1;
        FindMetadataParameter(text_of(parameter_name), element.put(), &index);
        com_ptr<IMetadataDocument> document = m_metadata.as<IMetadataDocument>();
        if (!element || !document)
            return S_OK;
        com_ptr<IUnknown> reference;
        find_child(document.get(), element.get(), L"dialogReference", reference.put());
        if (!reference)
            return S_OK;
        unique_variant stored;
        if (FAILED(document->GetElementText(reference.get(), stored.get())))
            return S_OK;
        BString joined;
        JoinVariantText(joined, *stored.get());
        // put_ParameterDialogReference stores the text wrapped in markup, so the markup is taken
        // off again to give the reader plain text.
        const std::wstring plain = StripMarkup(text_of(joined.get()));
        unique_bstr result = make_bstr(plain);
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, result.get());
        *text = result.release();
        return S_OK;
    });
}

STDMETHODIMP GPTool::put_ParameterDialogReference(BSTR parameter_name, BSTR text)
{
    return com_guard([&]() -> HRESULT {
        VARIANT_BOOL can_edit = VARIANT_FALSE;
        get_CanEditMetadata(&can_edit);
        // S_FALSE reports that nothing was stored: the metadata cannot be edited, the parameter
        // has no element, or no reference element could be made.
        if (can_edit != VARIANT_TRUE)
            return S_FALSE;
        com_ptr<IUnknown> element;
        LONG index = -1;
        FindMetadataParameter(text_of(parameter_name), element.put(), &index);
        com_ptr<IMetadataDocument> document = m_metadata.as<IMetadataDocument>();
        if (!element || !document)
            return S_FALSE;
        com_ptr<IUnknown> reference;
        find_child(document.get(), element.get(), L"dialogReference", reference.put());
        if (!reference)
            insert_child(document.get(), element.get(), L"dialogReference", index, reference.put());
        if (!reference)
            return S_FALSE;
        // Child elements of an earlier reference go first, so the new text replaces the old
        // content and is not mixed with it.
        document->RemoveChildren(reference.get());
        unique_variant value;
        RETURN_IF_FAILED(text_variant(gptool_detail::html_open + text_of(text) + gptool_detail::html_close, value));
        document->SetElementText(reference.get(), *value.get());
        return S_OK;
    });
}

// ---- illustration paths --------------------------------------------------------------------

HRESULT GPTool::ConvertMetadataPaths(const String& base)
{
    return com_guard([&]() -> HRESULT {
        VARIANT_BOOL can_edit = VARIANT_FALSE;
        const HRESULT allowed = get_CanEditMetadata(&can_edit);
        // A tool that may not be edited is left alone and the answer of the check is passed on, so
        // a failed check stays a failure while a plain refusal counts as success.
        if (FAILED(allowed) || can_edit != VARIANT_TRUE)
            return allowed;
        com_ptr<IPropertySet> metadata;
        get_Metadata(metadata.put());
        com_ptr<IMetadataDocument> document = metadata.as<IMetadataDocument>();
        if (!document)
            return allowed;
        com_ptr<IUnknown> tool;
        RETURN_IF_FAILED(find_element(document.get(), L"tool", tool.put()));
        if (!tool)
            return S_OK;
        return ConvertIllustrationPaths(document.get(), tool.get(), base);
    });
}

// The empty base is the signal for full paths; a base with text makes ConvertIllustrationPaths
// write paths relative to it.
HRESULT GPTool::MakeMetadataPathsFull() { return ConvertMetadataPaths(String()); }

HRESULT GPTool::ConvertIllustrationPaths(IMetadataDocument* document, IUnknown* element, const String& base)
{
    // Visits the element first and then its children, depth first, so illustrations are found at
    // whatever depth they stand below the starting element.
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, document == nullptr || element == nullptr);
        unique_bstr name;
        RETURN_IF_FAILED(document->GetElementName(element, name.put()));
        const std::wstring tag = text_of(name.get());
        if (EqualsNoCase(tag, L"toolIllust") || EqualsNoCase(tag, L"link") || EqualsNoCase(tag, L"illust")) {
            unique_bstr attribute(SysAllocString(L"src"));
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, attribute.get());
            unique_bstr value;
            RETURN_IF_FAILED(document->GetAttribute(element, attribute.get(), value.put()));
            const std::wstring path = text_of(value.get());
            // Web addresses are not file paths and stay as written, as does an element with an
            // empty src.
            if (!path.empty() && !is_address(path)) {
                std::wstring converted;
                if (!base.IsEmpty())
                    Strata::ConvertToRelativePath(base.str(), path, converted);
                else
                    Strata::ConvertToFullPath(std::wstring(), path, converted);
                // An empty outcome means that no path was produced; the old src is kept and not
                // overwritten with nothing.
                if (!converted.empty())
                    RETURN_IF_FAILED(set_attribute(document, element, L"src", converted));
            }
        }
        LONG children = 0;
        RETURN_IF_FAILED(document->GetChildCount(element, &children));
        for (LONG i = 0; i < children; ++i) {
            com_ptr<IUnknown> child;
            RETURN_IF_FAILED(document->GetChild(element, i, child.put()));
            // Goes down from elements of all names, not just the three above. The first failure
            // ends the whole walk, including a null child, which the check at the top answers with
            // E_POINTER; paths converted up to then stay converted.
            RETURN_IF_FAILED(ConvertIllustrationPaths(document, child.get(), base));
        }
        return S_OK;
    });
}
