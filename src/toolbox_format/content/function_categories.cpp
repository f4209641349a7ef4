/*
 * Turns the installation's zipped XML category list into a lookup from class identifier to
 * category GUIDs. The data passes from archive entry to bytes, to UTF-16 text, to an XML tree, and
 * two nested walks then fill the map. A step that cannot go on returns the still empty map, so
 * callers see an absent entry and not an error. The process-wide accessor runs this once and keeps
 * the result, an empty one included.
 */
#include "toolbox_format/content/function_categories.h"

#include <cwctype>
#include <iterator>
#include <memory>

#include "runtime_support/runtime_folders.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/zip_archive.h"
#include "toolbox_format/storage/zip_entry.h"

namespace lib_utbx {
namespace {

constexpr std::wstring_view configuration_file = L"bin/Configuration/CATID/vorn.catid.ecfg";
constexpr std::wstring_view configuration_entry = L"vorn.catid.xml";

// Lower-casing makes lookups independent of how the configuration spells the identifier: "0A1B"
// becomes "{0a1b}". A caller has to build its key the same way to find an entry.
std::wstring class_key(const std::wstring& clsid)
{
    std::wstring key;
    key.reserve(clsid.size() + 2);
    key.push_back(L'{');
    for (const wchar_t c : clsid)
        key.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))));
    key.push_back(L'}');
    return key;
}

}  // namespace

function_category_map find_function_tool_class(const std::wstring& file)
{
    function_category_map map;
    try {
        zip::archive archive;
        if (!archive.open(file))
            return map;
        const std::unique_ptr<std::istream> in = archive.open_entry_for_read(std::wstring(configuration_entry));
        if (!in)
            return map;
        const std::string bytes{std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>()};
        if (in->bad())
            return map;
        const std::optional<std::wstring> text = zip::utf8_to_utf16(bytes);
        if (!text)
            return map;
        document xml(document::xml);
        if (xml.root().load_xml(*text, false).failed())
            return map;
        xml.root().for_each_item(L"VORN.Configuration/Categories/Category", [&](const tnode& category) {
            std::wstring catid;
            // Returning false lets the walk go on, so a category without an identifier costs only
            // its own classes.
            if (!category.get_text(L"CATID", catid))
                return false;
            GUID id{};
            // IIDFromString accepts only the braced form, and the configuration's text comes
            // without braces.
            const std::wstring braced = L"{" + catid + L"}";
            if (FAILED(IIDFromString(braced.c_str(), &id)))
                return false;
            category.for_each_item(L"Class", [&](const tnode& item) {
                std::wstring clsid;
                // Indexing creates the list when a class is first met, so a class under two
                // categories ends with two GUIDs.
                if (item.get_text(L"CLSID", clsid))
                    map[class_key(clsid)].push_back(id);
                return false;
            });
            return false;
        });
    } catch (...) {
        // Fewer categories, never a failure.
        return function_category_map{};
    }
    return map;
}

const function_category_map& function_class_categories()
{
    static const function_category_map map = [] {
        const std::wstring install = install_dir();
        // Without this check the path would begin with "/" and be looked up from the root of the
        // file system.
        if (install.empty())
            return function_category_map{};
        return find_function_tool_class(install + L"/" + std::wstring(configuration_file));
    }();
    return map;
}

}  // namespace lib_utbx
