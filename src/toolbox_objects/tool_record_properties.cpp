// The record properties of the lazy tool names of zip-based toolboxes, the loading of a
// tool's record, the localized resource folders, and the table the module plugs into the
// tool names.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "core/GPToolName.h"
#include "host/qorebase/Folders.h"
#include "host/qorebase/Locale.h"
#include "platform/text.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/error_info.h"
#include "runtime_support/string_compare.h"
#include "runtime_support/zip_tool_records.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_objects/localized_folders.h"
#include "toolbox_objects/zip_toolbox_services.h"

namespace {

namespace fs = std::filesystem;

bool is_separator(wchar_t c) noexcept { return c == L'/' || c == L'\\'; }

// Adds a separator only when the folder is non-empty and doesn't already end in one: "C:/res" and
// "Help" give "C:/res/Help", "C:/res/" gives the same, and an empty folder gives just "Help", so
// the result never turns into a rooted path by accident.
std::wstring join(std::wstring_view folder, std::wstring_view name)
{
    std::wstring joined(folder);
    if (!joined.empty() && !is_separator(joined.back()))
        joined += L'/';
    joined += name;
    return joined;
}

// A failed test counts as absence: the localized texts are then not read.
bool exists(const std::wstring& path)
{
    std::error_code error;
    return fs::exists(fs::path(text::to_utf8(path)), error) && !error;
}

// A path without a separator is returned whole; one that ends in a separator gives an empty name.
std::wstring file_name_of(std::wstring_view path)
{
    const auto at = path.find_last_of(L"/\\");
    return std::wstring(at == std::wstring_view::npos ? path : path.substr(at + 1));
}

// The separator itself is dropped: "C:/help/Toolboxes/a.tbx" gives "C:/help/Toolboxes". A bare
// name has no parent and gives an empty text.
std::wstring parent_of(std::wstring_view path)
{
    const auto at = path.find_last_of(L"/\\");
    return at == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, at));
}

// The file name without its extension (from the last '.' that is not its first character).
std::wstring stem_of(std::wstring_view path)
{
    std::wstring name = file_name_of(path);
    const auto dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot != 0)
        name.resize(dot);
    return name;
}

// An empty code is kept as well, so callers test for empty and go without localized texts. The
// reference stays valid for the life of the process.
const std::wstring& ui_language()
{
    static const std::wstring code = AfGetUILanguageCode().str();
    return code;
}

const std::wstring& resources_folder()
{
    static const std::wstring folder = AfGetInstallResourcesFolder().str();
    return folder;
}

// ---- record properties ----

using property_handler = HRESULT (*)(utbx::tool_content_view* content, VARIANT* value);

// Answers the attributes as one comma-separated text, or VT_NULL with S_FALSE when there are none.
// S_FALSE still passes SUCCEEDED, so a caller has to look at the type before reading bstrVal. The
// caller owns the BSTR.
HRESULT attributes_property(utbx::tool_content_view* content, VARIANT* value)
{
    // The value may hold a text of an earlier call: it is freed, not written over.
    VariantClear(value);
    if (content->attributes.empty()) {
        value->vt = VT_NULL;
        return S_FALSE;
    }
    std::wstring joined;
    for (const auto& attribute : content->attributes) {
        if (!joined.empty())
            joined += L',';
        joined += attribute;
    }
    // Until this succeeds the value stays VT_EMPTY from the clear above, so a failed allocation
    // leaves nothing in it to free.
    BSTR text = SysAllocStringLen(joined.data(), static_cast<UINT>(joined.size()));
    RETURN_HR_IF(E_OUTOFMEMORY, text == nullptr);
    value->vt = VT_BSTR;
    value->bstrVal = text;
    return S_OK;
}

// The value works both ways: on entry its byref points to the zero-terminated attribute name, on
// return it holds the boolean. The exact type VT_BYREF is required, with no other flag or base
// type.
HRESULT has_attribute_property(utbx::tool_content_view* content, VARIANT* value)
{
    RETURN_HR_IF(E_INVALIDARG, value->vt != VT_BYREF || value->byref == nullptr);
    const auto* wanted = static_cast<const wchar_t*>(value->byref);
    // The lookup has to finish before the answer is stored, because boolVal and byref share the
    // same storage in the VARIANT.
    const bool found = content->attributes.find(std::wstring(wanted)) != content->attributes.end();
    value->vt = VT_BOOL;
    value->boolVal = found ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Takes its question as has_attribute does, except that byref points to a GUID. Categories are
// read from the tool cache entry, not from the record itself.
HRESULT has_category_property(utbx::tool_content_view* content, VARIANT* value)
{
    RETURN_HR_IF(E_INVALIDARG, value->vt != VT_BYREF || value->byref == nullptr);
    const GUID wanted = *static_cast<const GUID*>(value->byref);
    bool found = false;
    // A record with no cache entry, or an entry without content, answers false with S_OK, not an
    // error.
    if (auto* entry = lib_utbx::find_tool_cache_entry(content); entry != nullptr && entry->content)
        found = entry->content->categories.count(wanted) != 0;
    value->vt = VT_BOOL;
    value->boolVal = found ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Keys match exactly, including case.
const std::unordered_map<std::wstring, property_handler>& property_table()
{
    static const std::unordered_map<std::wstring, property_handler> table{
        {L"attributes", &attributes_property},
        {L"has_attribute", &has_attribute_property},
        {L"has_category", &has_category_property},
    };
    return table;
}

// ---- the lazy names' services ----

void release_record(utbx::tool_content_view* content) { lib_utbx::release_tool(content, false); }
LONG record_kind(const utbx::tool_content_view* content) { return content->type; }
std::wstring record_display_name(const utbx::tool_content_view* content) { return content->displayname; }
std::wstring record_description(const utbx::tool_content_view* content) { return content->description; }

// The initializers are positional, so their order must follow the fields of the services struct.
// Records made by the first function are given back through the second.
constexpr lazy_tool_record_services record_services{
    &LoadToolRecord, &release_record, &record_kind, &record_display_name, &record_description, &GetToolRecordProperty,
};

}  // namespace

HRESULT GetToolRecordProperty(lazy_tool_record& record, const std::wstring& key, VARIANT* value)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, value == nullptr);
        const auto& table = property_table();
        const auto found = table.find(key);
        // The key is checked before any loading, so an unknown property never opens the toolbox.
        RETURN_HR_IF(E_INVALIDARG, key.empty() || found == table.end());
        if (record.content == nullptr) {
            // The record is kept in the name, so later properties reuse it. After a failed load
            // the field stays null and the next request tries again.
            record.content = LoadToolRecord(record.toolbox_name, record.tool_name);
            RETURN_HR_IF(E_INVALIDARG, record.content == nullptr);
        }
        return found->second(record.content, value);
    });
}

// Null stands for every failure, exceptions included.
utbx::tool_content_view* LoadToolRecord(IWerkbinName* toolbox_name, const std::wstring& tool_name)
{
    try {
        if (toolbox_name == nullptr)
            return nullptr;
        unique_bstr path_text;
        if (FAILED(toolbox_name->get_PathName(path_text.put())) || !path_text)
            return nullptr;
        const std::wstring path(path_text.get(), SysStringLen(path_text.get()));
        const std::wstring localized = GetLocalizedToolboxPath(path);
        std::wstring base;
        if (!localized.empty()) {
            const std::wstring& resources = resources_folder();
            // For an installed toolbox the localized value is a full path and the base is its
            // folder; otherwise it is a bare code such as "de-CH", which has no dot and passes
            // through stem_of unchanged.
            base = !resources.empty() && StartsWithNoCase(path, resources) ? parent_of(localized) : stem_of(localized);
        }
        utbx::error_type error;
        utbx::tool_content_view* handle = lib_utbx::load_tool(join(path, tool_name), base, error);
        // The empty handle is a non-null marker for failure; turning it into null keeps the
        // property handlers from reading it as a record.
        if (handle == nullptr || handle == lib_utbx::empty_tool_handle()) {
            lib_utbx::set_error_info(error.message, E_FAIL);
            return nullptr;
        }
        return handle;
    } catch (...) {
        return nullptr;
    }
}

std::wstring GetLocalizedHelpFolder()
{
    // If the initializer throws, nothing is kept and the next call runs it again; an empty result
    // is kept.
    static const std::wstring folder = [] {
        const std::wstring& language = ui_language();
        const std::wstring& resources = resources_folder();
        if (language.empty() || resources.empty())
            return std::wstring();
        std::wstring candidate = join(join(join(resources, L"Help"), language), L"gp");
        if (exists(candidate))
            return candidate;
        const std::wstring country = AfGetUICountryCode().str();
        if (country.empty())
            return std::wstring();
        candidate = join(join(join(resources, L"Help"), language + L"-" + country), L"gp");
        return exists(candidate) ? candidate : std::wstring();
    }();
    return folder;
}

std::wstring GetLocalizedToolboxPath(const std::wstring& path)
{
    const std::wstring& language = ui_language();
    if (language.empty())
        return {};
    const std::wstring& resources = resources_folder();
    if (!resources.empty() && StartsWithNoCase(path, resources)) {
        // An installed toolbox without a localized copy ends here; language folders inside the
        // toolbox are not tried.
        const std::wstring help = GetLocalizedHelpFolder();
        if (help.empty())
            return {};
        std::wstring candidate = join(join(help, L"Toolboxes"), file_name_of(path));
        return exists(candidate) ? candidate : std::wstring();
    }
    // With language "de" and country "CH", "de" inside the toolbox is tried first, then "de-CH".
    // The code alone is returned, not the joined path.
    if (exists(join(path, language)))
        return language;
    const std::wstring country = AfGetLocaleCountryCode().str();
    if (country.empty())
        return {};
    std::wstring with_country = language + L"-" + country;
    if (exists(join(path, with_country)))
        return with_country;
    return {};
}

namespace zip_toolbox {

void InstallLazyToolRecordServices() noexcept { SetLazyToolRecordServices(&record_services); }

}  // namespace zip_toolbox

