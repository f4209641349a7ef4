// The task: object, stream and path conversion of its process.
#include "server_tools/GPTask.h"

#include "host/framework/framework_classes.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/FileSystem.h"
#include "host/qorebase/Stream.h"
#include "host/strata/PathConversion.h"
#include "platform/com_activation.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/GPSwitchDir.h"
#include "runtime_support/framework_objects.h"
#include "runtime_support/object_streams.h"
#include "server_tools/task_internal.h"
#include "vorn_toolbox/class_ids.h"

using namespace task_internal;

namespace {

// The class version per document version, oldest first: only a current document gets the
// task's own layout.
constexpr SHORT save_versions[] = {-1, -1, -1, -1, -1, 4};
constexpr SHORT newest_version = 4;

}  // namespace

// ---- the utilities' folder and parameter copies --------------------------------------------

UtilitiesFolderGuard::UtilitiesFolderGuard(const std::wstring& folder) noexcept
{
    if (FAILED(CreateGPUtilities(m_utilities.put())) || !m_utilities)
        return;
    try {
        m_utilities->get_TaskFolder(&m_old);
        if (!folder.empty()) {
            BString text(folder);
            m_utilities->put_TaskFolder(text.get());
        }
    } catch (...) {
    }
}

UtilitiesFolderGuard::~UtilitiesFolderGuard()
{
    if (m_utilities)
        m_utilities->put_TaskFolder(m_old.get());
}

HRESULT CloneParameterArray(IArray* source, IArray** copy) noexcept
{
    RETURN_HR_IF(E_POINTER, copy == nullptr);
    *copy = nullptr;
    if (source == nullptr)
        return S_OK;
    return com_guard([&]() -> HRESULT {
        com_ptr<IArray> made;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), made.put_void()));
        LONG count = 0;
        RETURN_IF_FAILED(source->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            RETURN_IF_FAILED(source->get_Element(i, element.put()));
            const com_ptr<IClone> cloneable = element.as<IClone>();
            if (!cloneable)
                continue;
            com_ptr<IClone> clone;
            RETURN_IF_FAILED(cloneable->Clone(clone.put()));
            RETURN_IF_FAILED(made->Add(clone.get()));
        }
        *copy = made.detach();
        return S_OK;
    });
}

// ---- construction --------------------------------------------------------------------------

GPTask::GPTask(IGPToolCache* owner) : Unknown(nullptr), GPTool(owner)
{
    CreateGPToolHelper(m_helper.put());
    CreateGPUtilities(m_utilities.put());
}

GPTask::~GPTask()
{
    m_parameter_cache = nullptr;
    m_utilities = nullptr;
    m_helper = nullptr;
    m_settings = nullptr;
    m_process = nullptr;
}

GPTool* CreateGPTask(IGPToolCache* owner) noexcept
{
    try {
        return new GPTask(owner);
    } catch (...) {
        return nullptr;
    }
}

HRESULT GPTask::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        if (iid == uuidof<IGPTask>())
            return AnswerInterface(static_cast<IGPTask*>(this), object);
        if (iid == uuidof<IGPTaskImpl>())
            return AnswerInterface(static_cast<IGPTaskImpl*>(this), object);
        if (iid == IID_IClone)
            return AnswerInterface(static_cast<IClone*>(this), object);
        if (iid == uuidof<IGPToolBackgroundImpl>())
            return AnswerInterface(static_cast<IGPToolBackgroundImpl*>(this), object);
    }
    const HRESULT hr = InternalQueryInterface(iid, object);
    return hr != E_NOINTERFACE ? hr : Unknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP GPTask::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GPTask;
    return S_OK;
}

// ---- the process and the task's own fields --------------------------------------------------

std::wstring GPTask::OwnerFolder()
{
    if (m_deleted || !m_owner)
        return {};
    const com_ptr<IWerkbin> toolbox = m_owner.as<IWerkbin>();
    unique_bstr path;
    if (!toolbox || FAILED(toolbox->get_PathName(path.put())))
        return {};
    return FileSystemPath(String(text_of(path.get()))).GetPath(false).str();
}

std::wstring GPTask::BaseFolder()
{
    return m_base_folder.empty() ? OwnerFolder() : m_base_folder;
}

com_ptr<IGPTool> GPTask::WrappedTool() { return process_tool(m_process.get()); }

HRESULT GPTask::TakeProcessFrom(IUnknown* object)
{
    m_process = nullptr;
    DropParameterCache();
    if (object == nullptr)
        return S_OK;
    com_ptr<IUnknown> copy;
    if (FAILED(CloneThroughStream(object, copy.put())) || !copy)
        return S_OK;
    m_process = copy.as<IMdProcess>();
    return S_OK;
}

STDMETHODIMP GPTask::get_Process(IMdProcess** process)
{
    RETURN_HR_IF(E_POINTER, process == nullptr);
    return m_process.copy_to(process);
}

STDMETHODIMP GPTask::putref_Process(IMdProcess* process)
{
    m_process = com_ptr<IMdProcess>(process);
    DropParameterCache();
    return S_OK;
}

STDMETHODIMP GPTask::put_Process(IUnknown* object)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_IF_FAILED(TakeProcessFrom(object));
        m_mode = 0;
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPTask::get_Mode(LONG* mode)
{
    RETURN_HR_IF(E_POINTER, mode == nullptr);
    *mode = m_mode;
    return S_OK;
}

STDMETHODIMP GPTask::put_Mode(LONG mode)
{
    if (mode != m_mode) {
        m_mode = mode;
        m_dirty = true;
        DropParameterCache();
    }
    return S_OK;
}

STDMETHODIMP GPTask::get_TaskFlag(VARIANT_BOOL* flag)
{
    RETURN_HR_IF(E_POINTER, flag == nullptr);
    *flag = m_task_flag;
    return S_OK;
}

STDMETHODIMP GPTask::put_TaskFlag(VARIANT_BOOL flag)
{
    m_task_flag = flag;
    return S_OK;
}

STDMETHODIMP GPTask::get_BaseFolder(BSTR* folder)
{
    RETURN_HR_IF(E_POINTER, folder == nullptr);
    // Null rather than whatever the caller's pointer held when there is no folder.
    *folder = nullptr;
    return com_guard([&]() -> HRESULT {
        const std::wstring found = BaseFolder();
        if (found.empty())
            return S_OK;
        *folder = SysAllocString(found.c_str());
        return *folder ? S_OK : E_OUTOFMEMORY;
    });
}

STDMETHODIMP GPTask::put_BaseFolder(BSTR folder)
{
    return com_guard([&] {
        m_base_folder = text_of(folder);
        return S_OK;
    });
}

STDMETHODIMP GPTask::get_ParameterSettings(IPropertySet** settings)
{
    RETURN_HR_IF(E_POINTER, settings == nullptr);
    return m_settings.copy_to(settings);
}

// ---- copying and comparing -----------------------------------------------------------------

STDMETHODIMP GPTask::Clone(IClone** clone)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, clone == nullptr);
        *clone = nullptr;
        com_ptr<IClone> made;
        made.attach(static_cast<IClone*>(new GPTask(nullptr)));
        made->Assign(static_cast<IClone*>(this));
        *clone = made.detach();
        return S_OK;
    });
}

STDMETHODIMP GPTask::Assign(IClone* source)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, source == nullptr);
        const com_ptr<IGPTool> tool = com_ptr<IClone>(source).as<IGPTool>();
        const com_ptr<IGPTask> task = com_ptr<IClone>(source).as<IGPTask>();
        RETURN_HR_IF(E_FAIL, !tool || !task);
        RETURN_IF_FAILED(CopyFrom(tool.get()));
        task->get_Mode(&m_mode);
        task->get_TaskFlag(&m_task_flag);
        com_ptr<IMdProcess> process;
        task->get_Process(process.put());
        m_process = nullptr;
        if (const com_ptr<IClone> cloneable = process.as<IClone>()) {
            com_ptr<IClone> copy;
            if (SUCCEEDED(cloneable->Clone(copy.put())))
                m_process = copy.as<IMdProcess>();
        }
        com_ptr<IPropertySet> settings;
        task->get_ParameterSettings(settings.put());
        m_settings = nullptr;
        if (const com_ptr<IClone> cloneable = settings.as<IClone>()) {
            com_ptr<IClone> copy;
            if (SUCCEEDED(cloneable->Clone(copy.put())))
                m_settings = copy.as<IPropertySet>();
        }
        DropParameterCache();
        return S_OK;
    });
}

STDMETHODIMP GPTask::IsEqual(IClone* other, VARIANT_BOOL* equal)
{
    RETURN_HR_IF(E_POINTER, equal == nullptr);
    *equal = VARIANT_FALSE;
    return com_guard([&]() -> HRESULT {
        const com_ptr<IGPTask> task = com_ptr<IClone>(other).as<IGPTask>();
        const com_ptr<IGPTool> tool = com_ptr<IClone>(other).as<IGPTool>();
        const com_ptr<IDataset> dataset = com_ptr<IClone>(other).as<IDataset>();
        if (!task || !tool || !dataset)
            return S_OK;
        unique_bstr name, display_name, category;
        dataset->get_Name(name.put());
        tool->get_DisplayName(display_name.put());
        tool->get_Category(category.put());
        if (!same_no_case(text_of(name.get()), m_name) || !same_no_case(text_of(display_name.get()), m_display_name) ||
            !same_no_case(text_of(category.get()), m_category))
            return S_OK;
        LONG mode = 0;
        VARIANT_BOOL flag = 0;
        task->get_Mode(&mode);
        task->get_TaskFlag(&flag);
        if (mode != m_mode || flag != m_task_flag)
            return S_OK;
        com_ptr<IMdProcess> process;
        task->get_Process(process.put());
        if (!m_process && !process) {
            *equal = VARIANT_TRUE;
            return S_OK;
        }
        const com_ptr<IClone> own = m_process.as<IClone>();
        const com_ptr<IClone> theirs = process.as<IClone>();
        if (own && theirs)
            own->IsEqual(theirs.get(), equal);
        return S_OK;
    });
}

STDMETHODIMP GPTask::IsIdentical(IClone* other, VARIANT_BOOL* identical)
{
    RETURN_HR_IF(E_POINTER, identical == nullptr);
    const com_ptr<IUnknown> theirs = com_ptr<IClone>(other).as<IUnknown>();
    const com_ptr<IUnknown> own = com_ptr<IClone>(static_cast<IClone*>(this)).as<IUnknown>();
    *identical = theirs && theirs.get() == own.get() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// ---- the stream ----------------------------------------------------------------------------

STDMETHODIMP GPTask::IsDirty()
{
    if (!m_deleted && m_dirty)
        return S_OK;
    const com_ptr<IPersistStream> wrapped = WrappedTool().as<IPersistStream>();
    return wrapped && wrapped->IsDirty() == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP GPTask::Save(IStream* stream, BOOL clear_dirty)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        const SHORT version =
            AfStreamGetSaveVersion(AfStreamGetDocumentVersion(stream), static_cast<int>(std::size(save_versions)), save_versions);
        RETURN_IF_FAILED(AfStreamWrite(stream, version));
        RETURN_IF_FAILED(GPTool::Save(stream, FALSE));
        if (version > 1)
            RETURN_IF_FAILED(AfStreamWrite(stream, m_mode));
        if (version > 2)
            RETURN_IF_FAILED(AfStreamWrite(stream, static_cast<SHORT>(m_task_flag)));
        if (m_relative_paths != 0 && m_mode < 2 && m_process) {
            RETURN_IF_FAILED(MakeProcessPathsRelative(m_process.get()));
            const HRESULT saved = SaveObject(m_process.get(), stream, clear_dirty);
            // The process in memory keeps full paths whatever the write did.
            MakeProcessPathsFull(m_process.get());
            RETURN_IF_FAILED(saved);
        } else {
            RETURN_IF_FAILED(SaveObject(m_process.get(), stream, clear_dirty));
        }
        RETURN_IF_FAILED(SaveObject(m_settings.get(), stream, clear_dirty));
        // A stream without a mode is read as mode 1, which holds metadata: such a stream
        // always carries the metadata item, so that it reads back whatever this mode is.
        if (version <= 1 || OwnMetadata()) {
            com_ptr<IPropertySet> metadata;
            get_Metadata(metadata.put());
            RETURN_IF_FAILED(GeoprocessingUtil::SaveMetadata(stream, clear_dirty, metadata.get()));
        }
        if (version > 3)
            RETURN_IF_FAILED(WriteString(stream, String(m_base_folder)));
        if (clear_dirty)
            m_dirty = false;
        return S_OK;
    });
}

STDMETHODIMP GPTask::Load(IStream* stream)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        const std::wstring folder = OwnerFolder();
        UtilitiesFolderGuard utilities(folder);
        GPSwitchDir directory{String(folder)};

        SHORT version = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        RETURN_HR_IF(E_FAIL, version > newest_version);
        RETURN_IF_FAILED(GPTool::Load(stream));
        if (version > 1)
            RETURN_IF_FAILED(AfStreamRead(stream, &m_mode));
        if (version > 2) {
            SHORT flag = 0;
            RETURN_IF_FAILED(AfStreamRead(stream, &flag));
            m_task_flag = flag;
        }
        com_ptr<IMdProcess> process;
        RETURN_IF_FAILED(LoadObject(process.put_void(), uuidof<IMdProcess>(), stream, nullptr));
        if (m_relative_paths != 0 && m_mode < 2)
            MakeProcessPathsFull(process.get());
        com_ptr<IPropertySet> settings;
        RETURN_IF_FAILED(LoadObject(settings.put_void(), uuidof<IPropertySet>(), stream, nullptr));
        if (version <= 1 || OwnMetadata()) {
            com_ptr<IPropertySet> metadata;
            RETURN_IF_FAILED(GeoprocessingUtil::LoadMetadata(stream, metadata.put()));
            m_metadata = metadata;
        }
        if (version > 3) {
            BSTR raw = nullptr;
            RETURN_HR_IF(E_FAIL, FAILED(ReadString(stream, &raw)));
            unique_bstr base(raw);
            m_base_folder = text_of(base.get());
        }
        m_process = process;
        m_settings = settings;
        DropParameterCache();
        m_dirty = false;
        return S_OK;
    });
}

// ---- the process's paths -------------------------------------------------------------------

HRESULT GPTask::MakeProcessPathsRelative(IMdProcess* process)
{
    if (process == nullptr)
        return S_OK;
    return com_guard([&]() -> HRESULT {
        String base_text;
        RETURN_IF_FAILED(GetToolboxFolder(base_text));
        const std::wstring base = base_text.str();
        if (base.empty())
            return S_OK;
        if (const com_ptr<IGPToolName> name = tool_name_of(process_tool(process).get())) {
            com_ptr<IName> toolbox;
            name->get_ToolboxName(toolbox.put());
            VARIANT_BOOL system = VARIANT_FALSE;
            if (const com_ptr<IWerkbinNameImpl> impl = toolbox.as<IWerkbinNameImpl>())
                impl->get_IsSystemToolbox(&system);
            if (system == VARIANT_FALSE) {
                const com_ptr<IWorkspaceName> workspace = workspace_name_of(toolbox.get());
                LONG type = 0;
                unique_bstr path;
                if (workspace && SUCCEEDED(workspace->get_Type(&type)) && type < 2 &&
                    SUCCEEDED(workspace->get_PathName(path.put())) && !text_of(path.get()).empty()) {
                    std::wstring relative;
                    Strata::ConvertToRelativePath(base, text_of(path.get()), relative);
                    if (!relative.empty()) {
                        if (const com_ptr<IMdProcess2> second = com_ptr<IMdProcess>(process).as<IMdProcess2>()) {
                            BString text(relative);
                            second->put_RelativeToolboxLocation(text.get());
                        }
                    }
                }
            }
        }
        for_each_parameter(process, [&](IGPParameter* parameter) { GeoprocessingUtil::ConvertToRelativePath(parameter, base); });
        for_each_environment(process, [&](IGPEnvironment* environment) {
            com_ptr<IGPValue> value;
            if (SUCCEEDED(environment->get_Value(value.put())) && value) {
                GeoprocessingUtil::ConvertToRelativePath(value.get(), base);
                environment->putref_Value(value.get());
            }
        });
        ConvertMetadataPaths(String(base));
        return S_OK;
    });
}

HRESULT GPTask::MakeProcessPathsFull(IMdProcess* process)
{
    if (process == nullptr)
        return S_OK;
    return com_guard([&]() -> HRESULT {
        const com_ptr<IMdProcess2> second = com_ptr<IMdProcess>(process).as<IMdProcess2>();
        if (second)
            second->put_RelativeToolboxLocation(nullptr);
        com_ptr<IGPToolName> name;
        process->get_ToolName(name.put());
        if (!name)
            name = tool_name_of(process_tool(process).get());
        if (name) {
            com_ptr<IName> toolbox;
            name->get_ToolboxName(toolbox.put());
            if (const com_ptr<IWorkspaceName> workspace = workspace_name_of(toolbox.get())) {
                LONG type = 0;
                unique_bstr path;
                if (SUCCEEDED(workspace->get_Type(&type)) && type < 2 && SUCCEEDED(workspace->get_PathName(path.put())) &&
                    !text_of(path.get()).empty()) {
                    std::wstring full;
                    if (Strata::ConvertToFullPath(std::wstring(), text_of(path.get()), full) && !full.empty()) {
                        BString text(full);
                        workspace->put_PathName(text.get());
                    }
                }
                com_ptr<IUnknown> opened;
                if (const com_ptr<IName> openable = name.as<IName>(); openable && SUCCEEDED(openable->Open(opened.put()))) {
                    if (const com_ptr<IGPTool> tool = opened.as<IGPTool>()) {
                        if (const com_ptr<IMdProcessTool> holder = com_ptr<IMdProcess>(process).as<IMdProcessTool>())
                            holder->putref_Tool(tool.get());
                    }
                }
            }
        }
        for_each_parameter(process, [&](IGPParameter* parameter) { GeoprocessingUtil::ConvertToFullPath(parameter, L""); });
        for_each_environment(process, [&](IGPEnvironment* environment) {
            com_ptr<IGPValue> value;
            if (SUCCEEDED(environment->get_Value(value.put())) && value) {
                GeoprocessingUtil::ConvertToFullPath(value.get(), L"");
                environment->putref_Value(value.get());
            }
        });
        ConvertMetadataPaths(String());
        return S_OK;
    });
}
