// The common tool stream (Load, Save) and copying a tool's shared fields to another live
// tool (CopyFrom) or into another toolbox (CopyTo).
#include <utility>

#include "core/GPTool.h"
#include "core/GPTool_internal.h"
#include "server_tools/GPTask.h"
#include "server_tools/server_tool_interfaces.h"
#include "host/qorebase/Stream.h"
#include "host/strata/PathConversion.h"
#include "runtime_support/object_streams.h"
#include "runtime_support/string_compare.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

using gptool_detail::text_of;

namespace {

constexpr SHORT first_version_with_tool_id = 2;
constexpr SHORT first_version_with_description = 3;
constexpr SHORT first_version_with_reserved = 4;
constexpr SHORT first_version_with_relative_paths = 5;
constexpr SHORT first_version_with_help = 6;

// A stored path "has a folder part" when it holds a separator of either kind.
bool has_folder_part(std::wstring_view path) noexcept { return path.find_first_of(L"\\/") != std::wstring_view::npos; }

// Runs `undo` when the scope ends, however it ends.
template <class F>
class scope_exit {
public:
    explicit scope_exit(F undo) : m_undo(std::move(undo)) {}
    ~scope_exit() { m_undo(); }
    scope_exit(const scope_exit&) = delete;
    scope_exit& operator=(const scope_exit&) = delete;

private:
    F m_undo;
};

HRESULT read_text(IStream* stream, std::wstring& text)
{
    unique_bstr value;
    RETURN_IF_FAILED(ReadString(stream, value.put()));
    text = text_of(value.get());
    return S_OK;
}

HRESULT make_bstr(std::wstring_view text, unique_bstr& out)
{
    return gptool_detail::copy_text(text, out.put());
}

}  // namespace

// ---- the common stream ---------------------------------------------------------------------

STDMETHODIMP GPTool::Load(IStream* stream)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, stream == nullptr);

        // Everything is read into locals first: a short or failing stream leaves the tool as
        // it was. ReadString checks each count against what the stream still holds before it
        // allocates.
        SHORT version = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        RETURN_HR_IF(E_FAIL, version > gp_tool_stream_version);

        std::wstring name, display_name, description, category, help_file;
        LONG tool_id = -1;
        SHORT relative_paths = 0;
        LONG help_context = 0;
        RETURN_IF_FAILED(read_text(stream, name));
        RETURN_IF_FAILED(read_text(stream, display_name));
        if (version >= first_version_with_description)
            RETURN_IF_FAILED(read_text(stream, description));
        RETURN_IF_FAILED(read_text(stream, category));
        if (version >= first_version_with_tool_id)
            RETURN_IF_FAILED(AfStreamRead(stream, &tool_id));
        if (version >= first_version_with_reserved) {
            std::wstring reserved;
            RETURN_IF_FAILED(read_text(stream, reserved));
        }
        if (version >= first_version_with_relative_paths)
            RETURN_IF_FAILED(AfStreamRead(stream, &relative_paths));
        if (version >= first_version_with_help) {
            RETURN_IF_FAILED(read_text(stream, help_file));
            RETURN_IF_FAILED(AfStreamRead(stream, &help_context));
        }

        name = FoldStoredToolName(name);
        // The toolbox has made its folder the current directory for the load, so a relative
        // help path resolves against it.
        if (relative_paths != 0 && !help_file.empty() && has_folder_part(help_file)) {
            std::wstring full;
            Strata::ConvertToFullPath(std::wstring(), help_file, full);
            if (!full.empty())
                help_file = std::move(full);
        }

        ReleaseRendererObjects();
        m_name = std::move(name);
        m_display_name = std::move(display_name);
        m_description = std::move(description);
        m_category = std::move(category);
        m_tool_id = tool_id;
        m_relative_paths = relative_paths;
        m_help_file = std::move(help_file);
        m_help_context = help_context;
        m_dirty = false;
        return S_OK;
    });
}

STDMETHODIMP GPTool::Save(IStream* stream, BOOL clear_dirty)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        RETURN_IF_FAILED(SaveCommonFields(stream));
        if (clear_dirty)
            m_dirty = false;
        return S_OK;
    });
}

HRESULT GPTool::SaveCommonFields(IStream* stream)
{
    RETURN_IF_FAILED(AfStreamWrite(stream, gp_tool_stream_version));
    RETURN_IF_FAILED(WriteString(stream, String(m_name)));
    RETURN_IF_FAILED(WriteString(stream, String(m_display_name)));
    RETURN_IF_FAILED(WriteString(stream, String(m_description)));
    RETURN_IF_FAILED(WriteString(stream, String(m_category)));
    RETURN_IF_FAILED(AfStreamWrite(stream, m_tool_id));
    RETURN_IF_FAILED(WriteString(stream, static_cast<BSTR>(nullptr)));
    RETURN_IF_FAILED(AfStreamWrite(stream, static_cast<SHORT>(m_relative_paths)));

    std::wstring help_file = m_help_file;
    if (m_relative_paths != 0 && !help_file.empty() && has_folder_part(help_file)) {
        String folder;
        RETURN_IF_FAILED(GetToolboxFolder(folder));
        std::wstring relative;
        Strata::ConvertToRelativePath(folder.str(), help_file, relative);
        if (!relative.empty())
            help_file = std::move(relative);
    }
    RETURN_IF_FAILED(WriteString(stream, String(help_file)));
    return AfStreamWrite(stream, m_help_context);
}

// ---- copying -------------------------------------------------------------------------------

HRESULT GPTool::CopyFrom(IGPTool* source)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, source == nullptr);
        com_ptr<IDataset> dataset;
        RETURN_HR_IF(E_FAIL, FAILED(source->QueryInterface(dataset.put())));

        unique_bstr name, display_name, description, category, help_file;
        VARIANT_BOOL relative_paths = 0;
        LONG help_context = 0;
        RETURN_IF_FAILED(dataset->get_Name(name.put()));
        RETURN_IF_FAILED(source->get_DisplayName(display_name.put()));
        RETURN_IF_FAILED(source->get_Description(description.put()));
        RETURN_IF_FAILED(source->get_Category(category.put()));
        RETURN_IF_FAILED(source->get_RelativePaths(&relative_paths));
        com_ptr<IMetadata> source_metadata;
        com_ptr<IPropertySet> metadata;
        if (SUCCEEDED(source->QueryInterface(source_metadata.put())))
            RETURN_IF_FAILED(source_metadata->get_Metadata(metadata.put()));
        RETURN_IF_FAILED(source->get_HelpFile(help_file.put()));
        RETURN_IF_FAILED(source->get_HelpContext(&help_context));

        std::wstring new_name = text_of(name.get());
        std::wstring new_display_name = text_of(display_name.get());
        if (!m_name.empty() && !EqualsNoCase(m_name, new_name)) {
            const LONG used = IsNameUsedInToolbox(new_name);
            RETURN_IF_FAILED(used);
            RETURN_HR_IF(E_INVALIDARG, used > 0);
        }
        if (!m_display_name.empty() && m_display_name != new_display_name) {
            const LONG used = IsDisplayNameUsedInToolbox(new_display_name);
            RETURN_IF_FAILED(used);
            RETURN_HR_IF(E_INVALIDARG, used > 0);
        }

        std::wstring new_description = text_of(description.get());
        std::wstring new_category = text_of(category.get());
        std::wstring new_help_file = text_of(help_file.get());
        m_name = std::move(new_name);
        m_display_name = std::move(new_display_name);
        m_description = std::move(new_description);
        m_category = std::move(new_category);
        m_relative_paths = relative_paths;
        if (source_metadata)
            m_metadata = std::move(metadata);
        m_help_file = std::move(new_help_file);
        m_help_context = help_context;
        return S_OK;
    });
}

STDMETHODIMP GPTool::CopyTo(IUnknown* target, IGPTool** copy)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, target == nullptr);
        if (copy != nullptr)
            *copy = nullptr;

        com_ptr<IWerkbin> toolbox;
        com_ptr<IGPToolset> toolset;
        target->QueryInterface(toolbox.put());
        target->QueryInterface(toolset.put());
        RETURN_HR_IF(E_FAIL, !toolbox && !toolset);
        std::wstring category;
        if (!toolbox) {
            toolset->get_Toolbox(toolbox.put());
            RETURN_HR_IF(E_FAIL, !toolbox);
            unique_bstr path;
            RETURN_IF_FAILED(toolset->get_Name(path.put()));
            category = text_of(path.get());
        }
        return CopyIntoToolbox(toolbox.get(), category, copy);
    });
}

HRESULT GPTool::CopyIntoToolbox(IWerkbin* toolbox, const std::wstring& category, IGPTool** copy)
{
    unique_bstr name;
    RETURN_IF_FAILED(AsTool()->get_Name(name.put()));
    unique_bstr target_category;
    RETURN_IF_FAILED(make_bstr(category, target_category));

    com_ptr<IWerkbinUPrivate> zip_toolbox;
    if (SUCCEEDED(toolbox->QueryInterface(zip_toolbox.put()))) {
        if (!m_name.empty())
            RETURN_IF_FAILED(make_bstr(m_name, name));
        std::wstring own_category = category;
        std::swap(m_category, own_category);
        scope_exit restore([&] { std::swap(m_category, own_category); });
        return zip_toolbox->AddTool(AsTool(), name.get(), target_category.get(), 1, copy);
    }

    // The copy travels through the tool's own stream, written with the help path in full.
    com_ptr<IStream> stream;
    RETURN_IF_FAILED(CreateMemoryStream(nullptr, stream.put(), TRUE));
    {
        const VARIANT_BOOL relative_paths = m_relative_paths;
        m_relative_paths = 0;
        scope_exit restore([&] { m_relative_paths = relative_paths; });
        RETURN_IF_FAILED(static_cast<IPersistStream*>(this)->Save(stream.get(), FALSE));
    }
    LARGE_INTEGER start{};
    RETURN_IF_FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr));
    LONG kind = 0;
    RETURN_IF_FAILED(AsTool()->get_ToolType(&kind));

    // A task's base folder: the one it keeps, else its toolbox's folder, which the copy
    // keeps wherever it goes.
    unique_bstr base_folder;
    if (kind == vorn_tool_kind_task) {
        com_ptr<IGPTaskImpl> task;
        if (SUCCEEDED(AsTool()->QueryInterface(task.put())))
            task->get_BaseFolder(base_folder.put());
    }

    com_ptr<IGPToolExtension> implementation;
    com_ptr<IGPCustomTool> custom;
    if (SUCCEEDED(AsTool()->QueryInterface(custom.put()))) {
        com_ptr<IGPToolExtension> own;
        custom->get_Implementation(own.put());
        if (own) {
            com_ptr<IUnknown> copied;
            if (com_ptr<IClone> clone = own.as<IClone>()) {
                com_ptr<IClone> made;
                if (SUCCEEDED(clone->Clone(made.put())))
                    copied = made.as<IUnknown>();
            } else {
                CloneThroughStream(own.get(), copied.put());
            }
            implementation = copied.as<IGPToolExtension>();
        }
    }

    unique_bstr display_name, empty;
    RETURN_IF_FAILED(make_bstr(m_display_name, display_name));
    RETURN_IF_FAILED(make_bstr(std::wstring_view(), empty));
    com_ptr<IGPTool> created;
    RETURN_IF_FAILED(toolbox->CreateTool(kind, name.get(), display_name.get(), empty.get(), empty.get(),
                                         implementation.get(), created.put()));
    GPTool* made = FromUnknown(created.get());
    if (made == nullptr) {
        // Not one of ours: its fields cannot be put back, so it goes again and the copy
        // fails rather than reporting success without a tool.
        if (com_ptr<IDataset> foreign = created.as<IDataset>())
            foreign->Delete();
        return E_FAIL;
    }

    // The toolbox may have made these unique; the loaded stream must not undo that.
    const LONG tool_id = made->m_tool_id;
    std::wstring made_name = made->m_name;
    std::wstring made_display_name = made->m_display_name;
    com_ptr<IPersistStream> persist = created.as<IPersistStream>();
    const HRESULT loaded = persist ? persist->Load(stream.get()) : E_NOINTERFACE;
    if (FAILED(loaded)) {
        made->Delete();
        return loaded;
    }
    if (kind == vorn_tool_kind_task && base_folder) {
        com_ptr<IGPTaskImpl> task;
        if (SUCCEEDED(created->QueryInterface(task.put())))
            task->put_BaseFolder(base_folder.get());
    }
    made->m_tool_id = tool_id;
    made->m_name = std::move(made_name);
    made->m_display_name = std::move(made_display_name);
    made->m_category = category;
    made->put_RelativePaths(m_relative_paths);

    if (kind == vorn_tool_kind_function && m_localizer) {
        if (com_ptr<IClone> clone = m_localizer.as<IClone>()) {
            com_ptr<IClone> localizer;
            if (SUCCEEDED(clone->Clone(localizer.put())))
                made->putref_Localizer(localizer.get());
        }
        String localized_file = m_localized_file;
        if (localized_file.IsEmpty()) {
            com_ptr<IWerkbin> own_toolbox;
            AsTool()->get_Toolbox(own_toolbox.put());
            unique_bstr toolbox_name;
            if (com_ptr<IDataset> dataset = own_toolbox.as<IDataset>(); dataset && SUCCEEDED(dataset->get_Name(toolbox_name.put())))
                localized_file = String(text_of(toolbox_name.get()));
        }
        made->m_localized_file = localized_file;
    }

    if (created.as<IGPServerTool>()) {
        if (com_ptr<IWerkbinImpl> impl = com_ptr<IWerkbin>(toolbox).as<IWerkbinImpl>())
            impl->NotifyToolChanged(created.get());
    }

    const HRESULT stored = created->CommitToToolbox();
    if (FAILED(stored)) {
        made->Delete();
        return stored;
    }
    if (copy != nullptr)
        *copy = created.detach();
    return S_OK;
}
