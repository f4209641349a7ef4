// The toolbox record and its properties.
#include "toolbox_format/storage/toolbox_record.h"

#include <utility>

#include "runtime_support/case_fold.h"

namespace utbx {

toolbox_content_view::toolbox_content_view()
    : alias(m_alias),
      displayname(m_displayname),
      description(m_description),
      helpcontext(m_helpcontext),
      icon(m_icon),
      writable(m_writable),
      browsable(m_browsable),
      tools(m_tools)
{
}

toolbox_content_view::toolbox_content_view(toolbox_content_view&& other) noexcept : toolbox_content_view()
{
    *this = std::move(other);
    refcount = other.refcount;
    deleted_tool_folders = std::move(other.deleted_tool_folders);
}

toolbox_content_view& toolbox_content_view::operator=(toolbox_content_view&& other) noexcept
{
    if (this == &other)
        return *this;
    path = std::move(other.path);
    m_alias = std::move(other.m_alias);
    m_displayname = std::move(other.m_displayname);
    m_description = std::move(other.m_description);
    m_helpcontext = other.m_helpcontext;
    m_icon = std::move(other.m_icon);
    dark_icon = std::move(other.dark_icon);
    replaced_texts = std::move(other.replaced_texts);
    m_writable = other.m_writable;
    m_browsable = other.m_browsable;
    m_tools = std::move(other.m_tools);
    storage = std::move(other.storage);
    tools_changed();
    other.tools_changed();
    return *this;
}

void toolbox_content_view::index_tools() const
{
    // The list as indexed, perhaps with entries appended since: the same generation, at least
    // as many entries, and the last indexed one still in its place. A list that only grew at
    // its end (each add) gets its new entries indexed; anything else is indexed again whole.
    const bool same_front = m_indexed_generation == m_tools_generation && m_indexed_size <= m_tools.size() &&
                            (m_indexed_size == 0 || m_tools[m_indexed_size - 1].name == m_indexed_last);
    if (same_front && m_indexed_size == m_tools.size())
        return;
    std::size_t from = m_indexed_size;
    if (!same_front) {
        m_tool_index.clear();
        from = 0;
    }
    m_tool_index.reserve(m_tools.size());
    for (std::size_t at = from; at < m_tools.size(); ++at)
        m_tool_index.try_emplace(ToLowerCopy(m_tools[at].name), at);
    m_indexed_generation = m_tools_generation;
    m_indexed_size = m_tools.size();
    m_indexed_last = m_tools.empty() ? std::wstring() : m_tools.back().name;
}

const toolbox_content_view::tool_entry* toolbox_content_view::find_tool(std::wstring_view name) const
{
    const std::wstring key = ToLowerCopy(name);
    for (int pass = 0; pass < 2; ++pass) {
        index_tools();
        const auto found = m_tool_index.find(key);
        if (found == m_tool_index.end())
            return nullptr;
        const tool_entry& tool = m_tools[found->second];
        if (EqualsFolded(tool.name, name))
            return &tool;
        // An entry renamed in place without tools_changed(): the index is built again.
        m_indexed_generation = ~std::uint64_t{0};
    }
    return nullptr;
}

toolbox_content_view::tool_entry* toolbox_content_view::find_tool(std::wstring_view name)
{
    return const_cast<tool_entry*>(std::as_const(*this).find_tool(name));
}

}  // namespace utbx

namespace lib_utbx {
namespace {

template <class T, class Value>
bool store(T& field, const Value& value)
{
    const T* given = std::get_if<T>(&value);
    if (given == nullptr || *given == field)
        return false;
    field = *given;
    return true;
}

}  // namespace

bool apply_toolbox_properties(utbx::toolbox_content_view& record, const toolbox_property_list& properties)
{
    bool changed = false;
    for (const toolbox_property& property : properties) {
        switch (property.id) {
        case toolbox_alias:
            changed |= store(record.alias, property.value);
            break;
        case toolbox_displayname:
            changed |= store(record.displayname, property.value);
            break;
        case toolbox_description:
            changed |= store(record.description, property.value);
            break;
        case toolbox_helpcontext:
            changed |= store(record.helpcontext, property.value);
            break;
        case toolbox_browsable:
            changed |= store(record.browsable, property.value);
            break;
        default:
            break;
        }
    }
    return changed;
}

}  // namespace lib_utbx
