/*
 * Keeps a table of texts under prefixed keys, loads it from one or two JSON files and saves it
 * again. m_entries holds the texts, m_order holds positions in that map in order of addition, and
 * m_replaced remembers the primary and localized text where the second file changed one. Loading
 * lays localized texts over primary ones, and saving uses the remembered pairs to put unchanged
 * ones back. rc_context::place enters a text in the table and answers with its key or the text.
 */
#include "toolbox_format/parameters/rc_resources.h"

#include <exception>

#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/tnode.h"

namespace lib_utbx {
namespace {

constexpr std::wstring_view map_key = L"map";

bool is_reference(std::wstring_view text) { return text.starts_with(rc_prefix); }

}  // namespace

rc_resources::rc_resources(const rc_resources& other) : m_entries(other.m_entries), m_replaced(other.m_replaced)
{
    // The positions of the other table point into its own map, so each is looked up again by key
    // in the new map, which must already be filled.
    for (const auto& position : other.m_order)
        m_order.push_back(m_entries.find(position->first));
}

rc_resources& rc_resources::operator=(const rc_resources& other)
{
    if (this != &other) {
        // The copy is finished before anything here changes, so an exception while copying leaves
        // this table as it was.
        rc_resources copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Expects a key without the prefix; one that already has it would get it twice.
std::wstring make_rc_key(std::wstring_view key)
{
    std::wstring full;
    full.reserve(rc_prefix.size() + key.size());
    full.append(rc_prefix);
    full.append(key);
    return full;
}

const rc_resources::entry& rc_resources::set(std::wstring_view key, std::wstring_view text)
{
    // A known key keeps its place in the order and only its text changes. The result refers to the
    // entry inside the map, so it lasts only as long as that entry.
    auto [position, added] = m_entries.try_emplace(make_rc_key(key), text);
    if (added)
        m_order.push_back(position);
    else
        position->second.assign(text);
    return *position;
}

const rc_resources::entry& rc_resources::set(std::wstring_view key, const std::wstring& text)
{
    return set(key, std::wstring_view(text));
}

const rc_resources::entry& rc_resources::set(std::wstring_view key, const wchar_t* text)
{
    return set(key, text == nullptr ? std::wstring_view() : std::wstring_view(text));
}

const std::wstring* rc_resources::find(std::wstring_view reference) const
{
    if (m_entries.empty() || reference.empty() || !is_reference(reference))
        return nullptr;
    const auto found = m_entries.find(reference);
    return found == m_entries.end() ? nullptr : &found->second;
}

// The pointer leads into the table or into `reference` itself, so the caller must keep both alive
// while using it.
std::pair<bool, const wchar_t*> rc_resources::resolve(const std::wstring& reference) const
{
    if (const std::wstring* text = find(reference))
        return {true, text->c_str()};
    return {false, reference.c_str()};
}

bool rc_resources::erase(std::wstring_view reference)
{
    if (reference.size() < rc_prefix.size() || !is_reference(reference))
        return false;
    const auto found = m_entries.find(reference);
    if (found == m_entries.end())
        return false;
    // The position must leave the list before the entry is erased, because erasing makes it
    // invalid.
    m_order.remove(map_type::const_iterator(found));
    m_entries.erase(found);
    return true;
}

void rc_resources::for_each_replaced(
    const std::function<void(const std::wstring&, const std::wstring&, const std::wstring&)>& visit) const
{
    for (const auto& [key, replaced] : m_replaced)
        visit(key, replaced.primary, replaced.localized);
}

// Records the entry's present text as the localized one, beside the given primary text, so it must
// be called after the localized text is in place.
bool rc_resources::keep_primary(std::wstring_view reference, std::wstring primary)
{
    const auto found = m_entries.find(reference);
    if (found == m_entries.end())
        return false;
    m_replaced.insert_or_assign(found->first, replaced_text{std::move(primary), found->second});
    return true;
}

void rc_resources::for_each(const visitor& visit) const
{
    for (const auto& [key, text] : m_entries)
        visit(std::wstring_view(key).substr(rc_prefix.size()), text);
}

std::size_t rc_resources::merge(const rc_resources& other)
{
    std::size_t added = 0;
    for (const auto& [key, text] : other.m_entries) {
        // An entry already here wins over the other table's. The remembered pair comes along only
        // with an entry that was added, so a kept text is not tied to a foreign pair.
        auto [position, inserted] = m_entries.try_emplace(key, text);
        if (inserted) {
            m_order.push_back(position);
            ++added;
            if (const auto replaced = other.m_replaced.find(key); replaced != other.m_replaced.end())
                m_replaced.insert_or_assign(key, replaced->second);
        }
    }
    return added;
}

utbx::error_type rc_resources::load_file(toolbox_io& storage, std::wstring_view entry_path, rc_resources& table)
{
    try {
        const document file(document::json);
        utbx::error_type result = tnode::load(storage, entry_path, false, false, file.root());
        if (result.failed())
            return result;
        const tnode map = file.root().child(map_key);
        // A file without the map is not an error; the table stays as it was.
        if (!map.is_null()) {
            for (const auto& [key, member] : *map.node())
                table.set(key, member.data());
        }
        return {};
    } catch (const std::exception& e) {
        return {1, exception_text(e)};
    }
}

utbx::error_type rc_resources::load(toolbox_io& storage, std::wstring_view primary_path, std::wstring_view second_path)
{
    utbx::error_type result = load_file(storage, primary_path, *this);
    if (result.failed() || second_path.empty() || second_path == primary_path)
        return result;
    rc_resources localized;
    utbx::error_type second = load_file(storage, second_path, localized);
    // The primary texts are already loaded, so a failed second file is reported as a message under
    // code 0 and the table remains usable.
    if (second.failed())
        return {0, std::move(second.message)};
    // Walks the primary entries, so a key found only in the localized file is not added. Equal
    // texts need no pair.
    for (auto& [key, text] : m_entries) {
        const auto found = localized.m_entries.find(key);
        if (found != localized.m_entries.end() && found->second != text) {
            m_replaced.insert_or_assign(key, replaced_text{text, found->second});
            text = found->second;
        }
    }
    return {};
}

template <class Save>
utbx::error_type rc_resources::save_with(Save save) const
{
    try {
        const document file(document::json);
        ptree& map = *file.root().add_child(map_key).node();
        for (const auto& [key, text] : m_entries) {
            if (key.empty())
                continue;
            // A text still as the localized file gave it goes back as the primary one.
            const auto replaced = m_replaced.find(key);
            // With primary "Name" and localized "Nom", a text still "Nom" is saved as "Name"; if
            // it was set to "Titre", then "Titre" is saved.
            const bool localized = replaced != m_replaced.end() && replaced->second.localized == text;
            // Appended as one member: a path step would split a key holding '/'.
            map.push_back({key.substr(rc_prefix.size()), ptree(localized ? replaced->second.primary : text)});
        }
        return save(file);
    } catch (const std::exception& e) {
        return {1, exception_text(e)};
    }
}

utbx::error_type rc_resources::save(toolbox_io& storage, std::wstring_view entry_path) const
{
    return save_with([&](const document& file) { return file.save(storage, entry_path); });
}

utbx::error_type rc_resources::save_if_changed(toolbox_io& storage, std::wstring_view entry_path) const
{
    return save_with([&](const document& file) { return file.save_if_changed(storage, entry_path); });
}

std::wstring rc_context::place(std::wstring_view key, std::wstring_view text) const
{
    // Without a table the text stands for itself. With one, the text is entered even when
    // inline_text asks for the text back instead of the key.
    if (resources == nullptr)
        return std::wstring(text);
    const rc_resources::entry& placed = resources->set(key, text);
    return inline_text ? placed.second : placed.first;
}

}  // namespace lib_utbx
