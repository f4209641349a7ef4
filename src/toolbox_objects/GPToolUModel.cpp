// The inner model tool of a zip-based tool object: its model and diagram read from the tool's
// content files, its data paths made absolute.
#include <filesystem>
#include <stdexcept>

#include "host/framework/framework_classes.h"
#include "host/model/model_interfaces.h"
#include "host/qorebase/Create.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "runtime_support/GPSwitchDir.h"
#include "runtime_support/error_info.h"
#include "toolbox_format/content/model_content.h"
#include "toolbox_objects/GPToolU.h"

namespace {

constexpr DWORD create_context = 23;
// The model stream version whose export text a zip-based toolbox's model goes with.
constexpr LONG export_text_version = 9;

// Thrown when the current directory cannot be switched or switched back.
class directory_switch_error : public std::runtime_error {
public:
    directory_switch_error() : std::runtime_error("current_path(const path&)") {}
};

// Makes a folder the process's current directory for its life and goes back on every exit,
// an exception included. A switch that fails throws; `restore` reports a failed change back,
// which the destructor, running during an exception, cannot.
class current_directory_guard {
public:
    explicit current_directory_guard(const std::wstring& target) : m_saved(CurrentDirectory())
    {
        if (m_saved.empty() || !SetCurrentDirectoryW(target.c_str()))
            throw directory_switch_error();
        m_active = true;
    }
    ~current_directory_guard() { restore(); }
    current_directory_guard(const current_directory_guard&) = delete;
    current_directory_guard& operator=(const current_directory_guard&) = delete;

    bool restore() noexcept
    {
        if (!m_active)
            return true;
        m_active = false;
        return SetCurrentDirectoryW(m_saved.c_str()) != FALSE;
    }

private:
    std::wstring m_saved;
    bool m_active = false;
};

bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The text before the last separator, trailing separators dropped first; the root itself for
// a path right below it, empty for a path without a separator.
std::wstring folder_part(std::wstring_view path)
{
    while (path.size() > 1 && is_separator(path.back()))
        path.remove_suffix(1);
    const std::size_t cut = path.find_last_of(L"/\\");
    if (cut == std::wstring_view::npos)
        return {};
    return std::wstring(path.substr(0, cut == 0 ? 1 : cut));
}

bool same_folder(const std::wstring& a, const std::wstring& b)
{
    namespace fs = std::filesystem;
    auto normal = [](const std::wstring& text) {
        fs::path path = fs::path(text::to_utf8(text)).lexically_normal();
        if (!path.has_filename() && path.has_parent_path() && path != path.root_path())
            path = path.parent_path();
        return path;
    };
    return normal(a) == normal(b);
}

unique_bstr make_bstr(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

}  // namespace

bool GPToolU::CreateModelTool(bool skip_model) noexcept
{
    try {
        const auto& model_view = static_cast<const utbx::model_content_view&>(*m_content);
        inner_tool_settings settings;
        settings.name = CurrentName();
        settings.password = model_view.pw;
        // The inner tool shares the array the object hands out.
        if (FAILED(get_ParameterInfo(settings.parameters.put())))
            settings.parameters = nullptr;

        com_ptr<IUnknown> model;
        if (!skip_model) {
            // Variables that name a parameter are bound to the tool's own parameter objects.
            EnsureParameters();
            com_ptr<IArray> own;
            const HRESULT made = AfCreateInstance(CLSID_Array, nullptr, create_context, uuidof<IArray>(), own.put_void());
            if (FAILED(made) || !own)
                return lib_utbx::set_error_info(L"CoCreateInstance", FAILED(made) ? made : E_FAIL), false;
            for (const auto& entry : m_parameters)
                own->Add(entry.parameter.get());
            const utbx::error_type error = lib_utbx::load_model(m_content, own.get(), model.put());
            if (error.code != 0 || !model) {
                if (!error.message.empty())
                    lib_utbx::set_error_info(error.message, E_FAIL);
                return false;
            }
            if (const auto path = com_query<IMdModelPath>(model.get()))
                path->put_ToolboxPath(make_bstr(folder_part(m_content->path)).get());
        }

        com_ptr<IGPToolCache> owner;
        if (m_toolbox)
            m_toolbox->QueryInterface(owner.put());
        if (!AttachInnerTool(lib_utbx::model_tool_kind, owner.get(), settings))
            return false;
        const com_ptr<IGPModelTool> model_tool = com_query<IGPModelTool>(m_inner);
        if (model && model_tool)
            model_tool->putref_Model(model.get());
        m_inner_tool->put_RelativePaths(VARIANT_TRUE);
        if (skip_model) {
            m_inner_tool->ClearDirtyFlag();
            return true;
        }

        com_ptr<IUnknown> diagram;
        if (model_tool && SUCCEEDED(model_tool->get_ModelDiagram(diagram.put())) && diagram)
            lib_utbx::load_model_diagram(m_content, diagram.get());  // a diagram that cannot be read is left out

        // Stored data paths are relative to the folder that holds the toolbox folder.
        if (const auto helper = com_query<IGPModelToolPrivateExportHelper>(m_inner)) {
            const std::wstring base = folder_part(folder_part(m_content->path));
            if (base.empty() || same_folder(base, CurrentDirectory())) {
                helper->ApplyExportTextAfterLoad(model.get(), export_text_version, nullptr);
            } else {
                current_directory_guard in_base(base);
                helper->ApplyExportTextAfterLoad(model.get(), export_text_version, nullptr);
                if (!in_base.restore())
                    throw directory_switch_error();
            }
        }
        m_inner_tool->ClearDirtyFlag();
        return true;
    } catch (const std::bad_alloc&) {
        ResetInnerTool();
        lib_utbx::set_error_info(L"out of memory", E_OUTOFMEMORY);
        return false;
    } catch (const std::exception& e) {
        ResetInnerTool();
        lib_utbx::set_error_info(text::from_utf8(e.what()), E_FAIL);
        return false;
    } catch (...) {
        ResetInnerTool();
        lib_utbx::set_error_info(L"unexpected error", E_FAIL);
        return false;
    }
}
