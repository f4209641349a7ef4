#include "toolbox_format/content/tool_content.h"

#include "runtime_support/string_compare.h"

namespace lib_utbx::tool {
namespace {

constexpr std::size_t common_view_entries = 13;
constexpr std::wstring_view file_scheme = L"file:///";
constexpr wchar_t default_script_text[] = L"# Geoprocessing Script Tool\nlumrapy.AddMessage('Hello World')";

utbx::tool_content_view common_view(tool_content& c, std::size_t kind_entries)
{
    return {c.path,    c.type,         c.displayname,  c.description,  c.icon,     c.attributes,
            c.helpcontent, c.product, c.params,   c.summary,      c.illustration, c.environments, c.keywords,
            common_view_entries + kind_entries};
}

// A script reference into `old_path` rebased onto `new_path`; others stay as they are.
void rebase_reference(std::wstring& reference, std::wstring_view old_path, std::wstring_view new_path)
{
    const std::size_t prefix = StartsWithNoCase(reference, file_scheme) ? file_scheme.size() : 0;
    const std::wstring_view rest = std::wstring_view(reference).substr(prefix);
    if (old_path.empty() || !StartsWithNoCase(rest, old_path))
        return;
    std::wstring rebased(file_scheme);
    rebased += new_path;
    rebased += rest.substr(old_path.size());
    reference = std::move(rebased);
}

}  // namespace

void tool_content::set_path(std::wstring_view new_path)
{
    if (new_path != path)
        path = std::wstring(new_path);
}

function_content::function_content() : m_view{common_view(*this, 2), guid, c_api} { view = &m_view; }

model_content::model_content() : m_view{common_view(*this, 1), pw} { view = &m_view; }

script_content::script_content()
    : m_view{common_view(*this, 3), execute_script_ref, validate_script_ref, pw}
{
    view = &m_view;
}

void script_content::set_path(std::wstring_view new_path)
{
    rebase_reference(execute_script_ref, path, new_path);
    rebase_reference(validate_script_ref, path, new_path);
    tool_content::set_path(new_path);
}

pyt_content::pyt_content() : m_view{common_view(*this, 1), python_class} { view = &m_view; }

server_content::server_content() : m_view{common_view(*this, 6), machine, server, uri, user, pw, toolname}
{
    view = &m_view;
}

std::unique_ptr<function_content> make_function_content() { return std::make_unique<function_content>(); }
std::unique_ptr<model_content> make_model_content() { return std::make_unique<model_content>(); }
std::unique_ptr<script_content> make_script_content() { return std::make_unique<script_content>(); }
std::unique_ptr<pyt_content> make_pyt_content() { return std::make_unique<pyt_content>(); }

}  // namespace lib_utbx::tool

namespace lib_utbx {

std::unique_ptr<tool::tool_content> new_tool_defaults(std::int32_t code, std::wstring_view displayname,
                                                      std::int32_t helpcontent, std::wstring_view description)
{
    const bool has_options = code > 4095;
    const std::int32_t kind = has_options ? (code & 0xFFF) : code;
    const std::int32_t options = has_options ? (code & 0xF000) : 0;
    std::unique_ptr<tool::tool_content> made;
    switch (kind) {
    case function_tool_kind: {
        auto function = tool::make_function_content();
        if (options == 0x1000)
            function->guid = std::wstring(default_function_guid);
        made = std::move(function);
        break;
    }
    case model_tool_kind:
        made = tool::make_model_content();
        break;
    case script_tool_kind: {
        auto script = tool::make_script_content();
        script->execute_script = tool::default_script_text;
        made = std::move(script);
        break;
    }
    case server_tool_kind:
        made = std::make_unique<tool::server_content>();
        break;
    case pyt_tool_kind:
        made = tool::make_pyt_content();
        break;
    default:
        return nullptr;
    }
    made->type = kind;
    if (!displayname.empty())
        made->displayname = std::wstring(displayname);
    if (helpcontent > 0)
        made->helpcontent = helpcontent;
    if (!description.empty())
        made->description = std::wstring(description);
    return made;
}

}  // namespace lib_utbx
