// The custom tool: delegation to its implementation, the helper link, cloning and the
// stream with the implementation's own bytes.
#include "core/GPCustomTool.h"

#include <algorithm>
#include <vector>

#include "com/class_ids.h"
#include "core/GPTool_internal.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/Stream.h"
#include "platform/com_memory.h"
#include "platform/result_macros.h"
#include "runtime_support/string_compare.h"
#include "platform/unique_any.h"

namespace {

using gptool_detail::text_of;

constexpr DWORD create_context = 23;
constexpr SHORT highest_kind_version = 2;
constexpr SHORT save_versions[] = {1, 1, 2, 2};
// Bytes of unknown count are read in pieces of this size, so memory only follows what the
// stream really holds.
constexpr ULONG piece_size = 64 * 1024;

// How many bytes the stream holds after its position, when it can say.
bool bytes_left(IStream* stream, ULONGLONG& left)
{
    LARGE_INTEGER none{};
    ULARGE_INTEGER position{};
    if (FAILED(stream->Seek(none, STREAM_SEEK_CUR, &position)))
        return false;
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return false;
    CoTaskMemFree(stat.pwcsName);
    left = stat.cbSize.QuadPart > position.QuadPart ? stat.cbSize.QuadPart - position.QuadPart : 0;
    return true;
}

// Exactly `size` bytes of the stream; E_FAIL when the stream holds fewer.
HRESULT read_block(IStream* stream, ULONG size, std::vector<BYTE>& bytes)
{
    ULONGLONG left = 0;
    if (bytes_left(stream, left)) {
        RETURN_HR_IF(E_FAIL, size > left);
        bytes.resize(size);
        return SUCCEEDED(AfStreamRead(stream, bytes.data(), size)) ? S_OK : E_FAIL;
    }
    bytes.clear();
    while (bytes.size() < size) {
        const ULONG piece = std::min<ULONG>(piece_size, size - static_cast<ULONG>(bytes.size()));
        const std::size_t at = bytes.size();
        bytes.resize(at + piece);
        RETURN_HR_IF(E_FAIL, FAILED(AfStreamRead(stream, bytes.data() + at, piece)));
    }
    return S_OK;
}

com_ptr<IMemoryBlobStream> new_blob()
{
    com_ptr<IMemoryBlobStream> blob;
    if (FAILED(AfCreateInstance(CLSID_MemoryBlobStream, nullptr, create_context, uuidof<IMemoryBlobStream>(), blob.put_void())))
        return {};
    return blob;
}

// The text a getter of another tool gives; empty when it gives none.
template <class Getter>
std::wstring text_from(Getter&& get)
{
    unique_bstr text;
    return SUCCEEDED(get(text.put())) ? text_of(text.get()) : std::wstring();
}

bool same_text(const std::wstring& a, const std::wstring& b)
{
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    return EqualsNoCase(a, b);
}

}  // namespace

// ---- the helper ---------------------------------------------------------------------------------

HRESULT GPCustomToolHelper::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr && iid == uuidof<IGPCustomToolHelper>())
        return AnswerInterface(static_cast<IGPCustomToolHelper*>(this), object);
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP GPCustomToolHelper::get_Tool(IGPTool** tool)
{
    RETURN_HR_IF(E_POINTER, tool == nullptr);
    *tool = nullptr;
    if (m_tool != nullptr)
        m_tool->QueryInterface(tool);
    return S_OK;
}

// ---- construction and identity ------------------------------------------------------------------

GPCustomTool::GPCustomTool(IGPToolCache* owner) : Unknown(nullptr), GPTool(owner) {}

GPCustomTool::~GPCustomTool()
{
    DetachHelper();
    m_implementation = nullptr;
}

GPTool* CreateCustomTool(IGPToolCache* owner) { return new GPCustomTool(owner); }

HRESULT GPCustomTool::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        if (iid == uuidof<IGPCustomTool>())
            return AnswerInterface(static_cast<IGPCustomTool*>(this), object);
        if (iid == uuidof<IGPCustomToolGen>())
            return AnswerInterface(static_cast<IGPCustomToolGen*>(this), object);
        if (iid == IID_IClone)
            return AnswerInterface(static_cast<IClone*>(this), object);
    }
    const HRESULT hr = InternalQueryInterface(iid, object);
    return hr != E_NOINTERFACE ? hr : Unknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP GPCustomTool::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GPCustomTool;
    return S_OK;
}

// ---- the helper link ------------------------------------------------------------------------------

void GPCustomTool::AttachHelper()
{
    if (!m_implementation)
        return;
    auto* helper = new GPCustomToolHelper(static_cast<IGPCustomTool*>(this));
    m_helper = helper;
    m_implementation->putref_Helper(static_cast<IGPCustomToolHelper*>(helper));
}

void GPCustomTool::DetachHelper() noexcept
{
    if (m_implementation)
        m_implementation->putref_Helper(nullptr);
    if (m_helper != nullptr) {
        GPCustomToolHelper* helper = m_helper;
        m_helper = nullptr;
        helper->Detach();
        helper->GetOwnUnknown()->Release();
    }
}

void GPCustomTool::ReplaceImplementation(com_ptr<IGPToolExtension> implementation)
{
    DetachHelper();
    m_implementation = std::move(implementation);
    AttachHelper();
}

// ---- the tool base ------------------------------------------------------------------------------

STDMETHODIMP GPCustomTool::get_ToolType(LONG* kind)
{
    RETURN_HR_IF(E_POINTER, kind == nullptr);
    *kind = vorn_tool_kind_custom;
    return S_OK;
}

STDMETHODIMP GPCustomTool::get_IsValid(VARIANT_BOOL* valid)
{
    RETURN_HR_IF(E_POINTER, valid == nullptr);
    *valid = VARIANT_FALSE;
    return m_implementation ? m_implementation->get_IsValid(valid) : S_OK;
}

STDMETHODIMP GPCustomTool::get_KindFlag(LONG* flag)
{
    RETURN_HR_IF(E_POINTER, flag == nullptr);
    *flag = VARIANT_FALSE;
    return m_implementation ? m_implementation->get_KindFlag(flag) : S_OK;
}

STDMETHODIMP GPCustomTool::get_ParameterInfo(IArray** parameters)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    RETURN_HR_IF(E_POINTER, parameters == nullptr);
    *parameters = nullptr;
    return m_implementation ? m_implementation->get_ParameterInfo(parameters) : S_OK;
}

STDMETHODIMP GPCustomTool::get_KindObject(IUnknown** object)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    return m_implementation ? m_implementation->get_KindObject(object) : S_OK;
}

STDMETHODIMP GPCustomTool::Validate(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                                    IGPMessages** messages)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, messages == nullptr);
        *messages = nullptr;
        RETURN_HR_IF(E_UNEXPECTED, !m_implementation);
        const HRESULT hr = m_implementation->Validate(parameters, update, environment, messages);
        if (*messages == nullptr)
            GPFunctionBase::InvalidValidate(parameters, messages);
        UpdateDependentParameters(*messages, parameters);
        return hr;
    });
}

STDMETHODIMP GPCustomTool::Execute(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                                   IGPMessages* messages)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted || !m_implementation);
    return m_implementation->Execute(parameters, cancel, environment, messages);
}

STDMETHODIMP GPCustomTool::GetOutputLayerFile(IGPParameter* parameter, IUnknown** layer)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, parameter == nullptr || layer == nullptr);
        *layer = nullptr;
        if (m_tool_helper) {
            const HRESULT hr = m_tool_helper->GetOutputLayer(parameter, layer);
            if (FAILED(hr) || *layer != nullptr)
                return hr;
        }
        if (!m_implementation)
            return S_OK;
        const HRESULT hr = m_implementation->GetOutputLayerFile(parameter, layer);
        if (*layer == nullptr)
            GetDefaultOutputLayerFile(parameter, layer);
        return hr;
    });
}

STDMETHODIMP GPCustomTool::Synchronize(LONG, LONG)
{
    RETURN_IF_FAILED(SynchronizeToolMetadata());
    if (!m_implementation)
        return S_OK;
    com_ptr<IPropertySet> metadata;
    RETURN_IF_FAILED(get_Metadata(metadata.put()));
    return m_implementation->SynchronizeMetadata(metadata.get());
}

STDMETHODIMP GPCustomTool::IsDirty()
{
    if (!m_deleted && m_dirty)
        return S_OK;
    if (com_ptr<IPersistStream> persist = m_implementation.as<IPersistStream>())
        return persist->IsDirty() == S_OK ? S_OK : S_FALSE;
    return S_FALSE;
}

// ---- IGPCustomTool, IGPCustomToolGen ----------------------------------------------------------------

STDMETHODIMP GPCustomTool::get_Implementation(IGPToolExtension** implementation)
{
    RETURN_HR_IF(E_POINTER, implementation == nullptr);
    *implementation = com_ptr<IGPToolExtension>(m_implementation).detach();
    return S_OK;
}

STDMETHODIMP GPCustomTool::putref_Implementation(IGPToolExtension* implementation)
{
    return com_guard([&] {
        ReplaceImplementation(com_ptr<IGPToolExtension>(implementation));
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPCustomTool::Reserved1() { return E_NOTIMPL; }
STDMETHODIMP GPCustomTool::Reserved2() { return E_NOTIMPL; }
STDMETHODIMP GPCustomTool::Reserved3() { return E_NOTIMPL; }
STDMETHODIMP GPCustomTool::Reserved4() { return E_NOTIMPL; }
STDMETHODIMP GPCustomTool::Reserved5() { return E_NOTIMPL; }
STDMETHODIMP GPCustomTool::Reserved6() { return E_NOTIMPL; }

STDMETHODIMP GPCustomTool::get_WrappedExtension(IUnknown** extension)
{
    RETURN_HR_IF(E_POINTER, extension == nullptr);
    *extension = nullptr;
    if (com_ptr<IGPWrapper> wrapper = m_implementation.as<IGPWrapper>()) {
        com_ptr<IUnknown> wrapped;
        if (SUCCEEDED(wrapper->get_WrappedObject(wrapped.put())))
            if (com_ptr<IGPLegacyToolExtension> legacy = wrapped.as<IGPLegacyToolExtension>())
                *extension = legacy.detach();
    }
    return S_OK;
}

// ---- IClone -------------------------------------------------------------------------------------------

STDMETHODIMP GPCustomTool::Clone(IClone** clone)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, clone == nullptr);
        *clone = nullptr;
        com_ptr<IClone> made;
        made.attach(static_cast<IClone*>(new GPCustomTool(nullptr)));
        RETURN_IF_FAILED(made->Assign(static_cast<IClone*>(this)));
        *clone = made.detach();
        return S_OK;
    });
}

STDMETHODIMP GPCustomTool::Assign(IClone* source)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, source == nullptr);
        com_ptr<IGPTool> tool;
        com_ptr<IGPCustomTool> custom;
        RETURN_HR_IF(E_FAIL, FAILED(source->QueryInterface(tool.put())) || FAILED(source->QueryInterface(custom.put())));
        RETURN_IF_FAILED(CopyFrom(tool.get()));
        com_ptr<IGPToolExtension> copy;
        com_ptr<IGPToolExtension> original;
        if (SUCCEEDED(custom->get_Implementation(original.put()))) {
            if (com_ptr<IClone> clonable = original.as<IClone>()) {
                com_ptr<IClone> made;
                if (SUCCEEDED(clonable->Clone(made.put())))
                    copy = made.as<IGPToolExtension>();
            }
        }
        ReplaceImplementation(std::move(copy));
        return S_OK;
    });
}

STDMETHODIMP GPCustomTool::IsEqual(IClone* other, VARIANT_BOOL* equal)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, equal == nullptr);
        *equal = VARIANT_FALSE;
        if (other == nullptr)
            return S_OK;
        com_ptr<IGPTool> tool;
        com_ptr<IDataset> dataset;
        com_ptr<IGPCustomTool> custom;
        if (FAILED(other->QueryInterface(tool.put())) || FAILED(other->QueryInterface(dataset.put())) ||
            FAILED(other->QueryInterface(custom.put())))
            return S_OK;
        const std::wstring other_name = text_from([&](BSTR* text) { return tool->get_Name(text); });
        const std::wstring other_display = text_from([&](BSTR* text) { return tool->get_DisplayName(text); });
        const std::wstring other_category = text_from([&](BSTR* text) { return tool->get_Category(text); });
        if (!same_text(m_name, other_name) || !same_text(m_display_name, other_display) ||
            !same_text(m_category, other_category))
            return S_OK;

        com_ptr<IGPToolExtension> other_implementation;
        custom->get_Implementation(other_implementation.put());
        com_ptr<IClone> own_clone = m_implementation.as<IClone>();
        com_ptr<IClone> other_clone = other_implementation.as<IClone>();
        if (!own_clone && !other_clone) {
            *equal = VARIANT_TRUE;
            return S_OK;
        }
        VARIANT_BOOL same = VARIANT_FALSE;
        if (own_clone && other_clone && SUCCEEDED(own_clone->IsEqual(other_clone.get(), &same)))
            *equal = same;
        return S_OK;
    });
}

STDMETHODIMP GPCustomTool::IsIdentical(IClone* other, VARIANT_BOOL* identical)
{
    RETURN_HR_IF(E_POINTER, identical == nullptr);
    com_ptr<IUnknown> mine;
    com_ptr<IUnknown> theirs;
    static_cast<IClone*>(this)->QueryInterface(IID_IUnknown, mine.put_void());
    if (other != nullptr)
        other->QueryInterface(IID_IUnknown, theirs.put_void());
    *identical = mine.get() == theirs.get() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// ---- IPersistStream -------------------------------------------------------------------------------------

STDMETHODIMP GPCustomTool::Load(IStream* stream)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        SHORT version = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        RETURN_HR_IF(E_FAIL, version > highest_kind_version);
        RETURN_IF_FAILED(GPTool::Load(stream));
        ULONG size = 0;
        RETURN_HR_IF(E_FAIL, FAILED(AfStreamRead(stream, &size)));

        com_ptr<IGPToolExtension> implementation;
        if (size > 0) {
            com_ptr<IMemoryBlobStream> blob = new_blob();
            com_ptr<IStream> blob_stream = blob.as<IStream>();
            RETURN_HR_IF(E_FAIL, !blob_stream);
            std::vector<BYTE> bytes;
            RETURN_IF_FAILED(read_block(stream, size, bytes));
            auto* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, block);
            std::copy(bytes.begin(), bytes.end(), block);
            const HRESULT attached = blob->AttachMemory(block, size);
            if (FAILED(attached)) {
                CoTaskMemFree(block);
                return attached;
            }
            const HRESULT loaded = LoadObject(implementation.put_void(), uuidof<IGPToolExtension>(), blob_stream.get(), nullptr);
            if (loaded == REGDB_E_CLASSNOTREG || loaded == CLASS_E_CLASSNOTAVAILABLE) {
                // The extension is not installed here: the placeholder keeps its identity and
                // bytes, read from where LoadObject stopped, so that a save writes them back.
                RETURN_IF_FAILED(AfCreateInstance(CLSID_GPPlaceholderToolExtension, nullptr, create_context,
                                                  uuidof<IGPToolExtension>(), implementation.put_void()));
                com_ptr<IPersistStream> placeholder = implementation.as<IPersistStream>();
                RETURN_HR_IF(E_FAIL, !placeholder);
                RETURN_IF_FAILED(placeholder->Load(blob_stream.get()));
            } else {
                RETURN_IF_FAILED(loaded);
            }
        }
        if (version >= 2) {
            com_ptr<IPropertySet> metadata;
            RETURN_IF_FAILED(GeoprocessingUtil::LoadMetadata(stream, metadata.put()));
            m_metadata = std::move(metadata);
            if (m_relative_paths != 0)
                MakeMetadataPathsFull();
        }
        ReplaceImplementation(std::move(implementation));
        m_dirty = false;
        return S_OK;
    });
}

STDMETHODIMP GPCustomTool::Save(IStream* stream, BOOL clear_dirty)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        const SHORT version = AfStreamGetSaveVersion(AfStreamGetDocumentVersion(stream),
                                                     static_cast<int>(std::size(save_versions)), save_versions);
        RETURN_IF_FAILED(AfStreamWrite(stream, version));
        RETURN_IF_FAILED(GPTool::Save(stream, clear_dirty));

        com_ptr<IMemoryBlobStream> blob = new_blob();
        com_ptr<IStream> blob_stream = blob.as<IStream>();
        RETURN_HR_IF(E_FAIL, !blob_stream);
        RETURN_IF_FAILED(SaveObject(m_implementation.get(), blob_stream.get(), clear_dirty));
        const BYTE* block = nullptr;
        ULONG size = 0;
        RETURN_IF_FAILED(blob->ExportMemory(&block, &size));
        RETURN_IF_FAILED(AfStreamWrite(stream, size));
        if (size > 0)
            RETURN_IF_FAILED(AfStreamWrite(stream, block, size));

        if (version >= 2) {
            // Illustration paths are stored relative to the toolbox folder and put back in
            // full in memory, whatever the save gives.
            String folder;
            GetToolboxFolder(folder);
            const bool relative = m_relative_paths != 0 && !folder.IsEmpty();
            if (relative)
                ConvertMetadataPaths(folder);
            com_ptr<IPropertySet> metadata;
            HRESULT saved = get_Metadata(metadata.put());
            if (SUCCEEDED(saved))
                saved = GeoprocessingUtil::SaveMetadata(stream, clear_dirty, metadata.get());
            if (relative)
                MakeMetadataPathsFull();
            RETURN_IF_FAILED(saved);
        }
        if (clear_dirty)
            m_dirty = false;
        return S_OK;
    });
}
