/*
 * Supplies the naming rules of the element tree and the operations that depend on them. A name is
 * turned into an upper-cased UTF-16 key, and a storage's children are kept sorted by that key, so
 * lookup, insertion and removal share one binary search. The factories give elements whose key
 * matches their name, which the search relies on.
 */
#include "platform/storage/compound_file.h"

#include <algorithm>
#include <cwctype>
#include <locale.h>

#include "platform/text.h"

namespace compound_file {
namespace {

// The C.UTF-8 locale carries the Unicode simple case mappings; the plain "C" locale maps
// only ASCII, which is also the fallback when the locale is missing.
locale_t case_locale()
{
    // Created once, on first use, and kept for the life of the process. A failed creation is kept
    // too, as a null locale.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

char16_t upper_unit(char16_t unit)
{
    if (unit >= u'a' && unit <= u'z')
        return static_cast<char16_t>(unit - u'a' + u'A');
    // Surrogates are halves of a character and have no case of their own, so they pass unchanged.
    if (unit < 0x80 || (unit >= 0xD800 && unit <= 0xDFFF))
        return unit;
    const locale_t locale = case_locale();
    if (locale == static_cast<locale_t>(nullptr))
        return unit;
    const auto upper = static_cast<std::uint32_t>(towupper_l(static_cast<wint_t>(unit), locale));
    // A mapping that would leave the BMP (none exists today) keeps the unit as it is.
    return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}

// Finds the first child whose key is not less than `key`: its match if there is one, else the
// place to insert it. The children must already be sorted by key_less.
auto key_position(std::vector<element>& children, const name_key& key)
{
    return std::lower_bound(children.begin(), children.end(), key,
                            [](const element& e, const name_key& k) { return key_less(e.key, k); });
}

}  // namespace

// Works unit for unit, so the key has as many UTF-16 units as the name: "Data1" becomes "DATA1".
name_key make_key(std::wstring_view name)
{
    name_key key = text::to_utf16(name);
    for (char16_t& unit : key)
        unit = upper_unit(unit);
    return key;
}

// Length decides first, so "Z" comes before "AA", unlike in a dictionary. The binary search and
// the reader's sort both depend on this same order.
bool key_less(const name_key& a, const name_key& b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

bool is_valid_name(std::wstring_view name)
{
    // The limit applies to UTF-16 units, so a character outside the BMP counts as two.
    const std::size_t units = text::utf16_length(name);
    if (units == 0 || units > max_name_units)
        return false;
    // The zero is searched for on its own because the literal given to find_first_of ends at its
    // first zero.
    return name.find_first_of(L"/\\:!") == std::wstring_view::npos && name.find(L'\0') == std::wstring_view::npos;
}

// The pointer refers into the children vector, so a later insert or removal there can invalidate
// it.
element* element::find(const name_key& child_key)
{
    const auto it = key_position(children, child_key);
    return it != children.end() && it->key == child_key ? &*it : nullptr;
}

const element* element::find(const name_key& child_key) const
{
    // The cast lets both forms share one search, which changes nothing.
    return const_cast<element*>(this)->find(child_key);
}

element& element::insert(element child)
{
    // The place is found before `child` is moved from, while its key is still intact.
    const auto it = key_position(children, child.key);
    return *children.insert(it, std::move(child));
}

bool element::remove(const name_key& child_key)
{
    const auto it = key_position(children, child_key);
    if (it == children.end() || it->key != child_key)
        return false;
    children.erase(it);
    return true;
}

element element::take(const name_key& child_key)
{
    const auto it = key_position(children, child_key);
    // Dereferenced without a check, so a key that is not there would be undefined behaviour.
    // Moving first keeps the stream's shared bytes pointer with the element handed out.
    element taken = std::move(*it);
    children.erase(it);
    return taken;
}

element make_root()
{
    element root;
    root.name = L"Root Entry";
    root.key = make_key(root.name);
    root.is_storage = true;
    return root;
}

element make_stream(std::wstring_view name)
{
    element stream;
    stream.name = std::wstring(name);
    stream.key = make_key(name);
    stream.bytes = std::make_shared<std::vector<std::uint8_t>>();
    return stream;
}

// Recurses once per level of nesting. The children are copied in their existing order, so the copy
// is sorted without another sort.
element deep_copy(const element& original)
{
    element copy;
    copy.name = original.name;
    copy.key = original.key;
    copy.is_storage = original.is_storage;
    copy.clsid = original.clsid;
    copy.state_bits = original.state_bits;
    copy.created = original.created;
    copy.modified = original.modified;
    // A null pointer stays null for storages, while a stream gets a vector of its own.
    if (original.bytes)
        copy.bytes = std::make_shared<std::vector<std::uint8_t>>(*original.bytes);
    copy.children.reserve(original.children.size());
    for (const element& child : original.children)
        copy.children.push_back(deep_copy(child));
    return copy;
}

}  // namespace compound_file
