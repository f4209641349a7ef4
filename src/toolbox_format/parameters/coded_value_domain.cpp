// The handler of coded-value domains, the one domain whose record carries translatable
// texts: the code of a string value goes into the resource table.
//
// The record: "items", one unnamed item per code in index order, each with the children
// "type" (the value's data type name, left out for "GPString"), "value" (the value's text,
// or the name of its unit for linear, areal and time units) and "code". The code of a
// "GPString" value is placed by the rule of the resource table under the key prefix +
// value text ("/" replaced by U+00A6, since the table keeps keys flat) + the value text's
// repetition number (left out for its first use); any other code is the text itself.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "toolbox_format/content/name_tables.h"
#include "toolbox_format/parameters/datatype_registry.h"
#include "toolbox_format/parameters/domain_records_internal.h"
#include "toolbox_format/storage/document.h"

namespace lib_utbx::domain {

namespace {

using namespace parameters_detail;

constexpr std::wstring_view string_type = L"GPString";
constexpr wchar_t broken_bar = L'\u00A6';

struct code_entry {
    std::wstring type;
    std::wstring value;
    std::wstring code;
};

// A unit value is stored as its unit's name.
template <class Unit>
bool unit_name(IGPValue* value, const name_table& names, std::wstring& text)
{
    const auto unit = com_ptr<IGPValue>(value).as<Unit>();
    if (!unit)
        return false;
    LONG units = 0;
    unit->get_Units(&units);
    text = name_of_value(names, units);
    return true;
}

std::wstring value_text(IGPValue* value)
{
    std::wstring text;
    if (value == nullptr || unit_name<IGPLinearUnit>(value, linear_unit_names(), text) ||
        unit_name<IGPArealUnit>(value, area_unit_names(), text) || unit_name<IGPTimeUnit>(value, time_unit_names(), text))
        return text;
    unique_bstr own;
    value->GetAsText(own.put());
    return text_of(own.get());
}

std::vector<code_entry> collect_codes(IGPCodedValueDomain* domain, LONG count)
{
    std::vector<code_entry> codes;
    codes.reserve(static_cast<std::size_t>(count));
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPValue> value;
        domain->get_Value(i, value.put());
        com_ptr<IGPDataType> type;
        if (value)
            value->get_DataType(type.put());
        unique_bstr code;
        domain->get_Name(i, code.put());
        codes.push_back({datatype_name(type.get()), value_text(value.get()), text_of(code.get())});
    }
    return codes;
}

// The resource keys of one write. Every code counts towards the repetition number of its
// value text; only string codes take a key. A key that an earlier code of this write took
// already (as "A/B" and "A¦B" would share one) takes the next number that is free, so that
// no code's text replaces another's.
class code_keys {
public:
    explicit code_keys(std::wstring_view prefix) : m_prefix(prefix) {}

    // The key of the next code, whose value text is `value`; empty when it is no string
    // code.
    std::wstring next(const std::wstring& value, bool string_code)
    {
        std::size_t repetition = m_repetitions[value]++;
        if (!string_code)
            return {};
        std::wstring stem = m_prefix;
        for (const wchar_t c : value)
            stem += c == L'/' ? broken_bar : c;
        std::wstring key = numbered(stem, repetition);
        while (!m_used.insert(key).second)
            key = numbered(stem, ++repetition);
        return key;
    }

private:
    static std::wstring numbered(const std::wstring& stem, std::size_t repetition)
    {
        return repetition == 0 ? stem : stem + std::to_wstring(repetition);
    }

    std::wstring m_prefix;
    std::unordered_map<std::wstring, std::size_t> m_repetitions;
    std::unordered_set<std::wstring> m_used;
};

std::wstring child_text(const tnode& item, std::wstring_view key, std::wstring fallback = {})
{
    const tnode child = item.child(key);
    std::wstring text;
    return !child.is_null() && get_value(child, text) ? text : fallback;
}

}  // namespace

bool write_coded_value_domain(IGPDomain* domain, const tnode& node, const write_context& context)
{
    const auto kind = accept_domain<IGPCodedValueDomain>(domain, node, L"GPCodedValueDomain");
    if (!kind)
        return false;
    LONG count = 0;
    kind->get_CodeCount(&count);
    if (count <= 0)
        return true;
    const std::vector<code_entry> codes = collect_codes(kind.get(), count);
    code_keys keys(context.rc_prefix ? std::wstring_view(*context.rc_prefix) : std::wstring_view());
    const tnode items = node.add_child(L"items");
    for (const code_entry& entry : codes) {
        const tnode item = items.add_child(L"");
        const bool string_code = entry.type == string_type;
        if (!string_code)
            put_value(item.add_child(L"type"), entry.type);
        put_value(item.add_child(L"value"), entry.value);
        const std::wstring key = keys.next(entry.value, string_code);
        const tnode code = item.add_child(L"code");
        if (string_code && context.texts != nullptr)
            put_value(code, context.texts->place(key, entry.code));
        else
            put_value(code, entry.code);
    }
    return true;
}

bool read_coded_value_domain(const rc_resources* resources, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain<IGPCodedValueDomain>(CLSID_GPCodedValueDomain);
    if (!made)
        return false;
    // Data types by name for this call; "GPString" codes need none.
    std::unordered_map<std::wstring, com_ptr<IGPDataType>> types{{std::wstring(string_type), nullptr}};
    for (const tnode& item : node.items(L"items/")) {
        const std::wstring type_name = child_text(item, L"type", std::wstring(string_type));
        const std::wstring value = child_text(item, L"value");
        std::wstring code = child_text(item, L"code");
        if (value.empty() && code.empty())
            continue;
        auto cached = types.find(type_name);
        if (cached == types.end()) {
            com_ptr<IGPDataType> type;
            if (create_datatype(type_name, type.put()) && type)
                cached = types.emplace(type_name, std::move(type)).first;
        }
        if (!code.empty() && code.front() == L'$' && resources != nullptr)
            code = resources->resolve(code).second;
        const unique_bstr value_text = make_bstr(value);
        const unique_bstr code_text = make_bstr(code);
        if (!value_text || !code_text)
            return false;
        if (cached == types.end() || !cached->second) {
            made->AddStringCode(value_text.get(), code_text.get());
            continue;
        }
        com_ptr<IGPValue> made_value;
        if (SUCCEEDED(cached->second->CreateValue(value_text.get(), made_value.put())) && made_value)
            made->AddCode(made_value.get(), code_text.get());
    }
    return hand_out_domain(made.get(), out);
}

}  // namespace lib_utbx::domain
