// The property bag, its deep equality and the nesting guard of the codecs.
#include "host/framework/property_bag.h"

#include "host/framework/system_interfaces.h"

namespace framework {

namespace {

constexpr std::wstring_view kind_tags[slot_kind_count] = {L"i", L"d", L"b", L"t", L"tl", L"il", L"o", L"ol"};

thread_local int t_nesting_depth = 0;

template <class T>
const T* find_as(const property_bag::map_type& slots, std::wstring_view name)
{
    const auto it = slots.find(name);
    return it == slots.end() ? nullptr : std::get_if<T>(&it->second);
}

template <class T>
T& list_slot(property_bag::map_type& slots, std::wstring_view name)
{
    auto it = slots.lower_bound(name);
    if (it == slots.end() || it->first != name)
        it = slots.emplace_hint(it, std::wstring(name), T{});
    else if (!std::holds_alternative<T>(it->second))
        it->second = T{};
    return std::get<T>(it->second);
}

com_ptr<IUnknown> clone_or_share(IUnknown* object)
{
    if (object == nullptr)
        return nullptr;
    com_ptr<IClone> source;
    com_ptr<IClone> copy;
    if (SUCCEEDED(object->QueryInterface(source.put())) && SUCCEEDED(source->Clone(copy.put())) && copy)
        return copy.as<IUnknown>();
    return com_ptr<IUnknown>(object);
}

bool equal_values(const slot_value& a, const slot_value& b)
{
    if (a.index() != b.index())
        return false;
    if (const auto* x = std::get_if<com_ptr<IUnknown>>(&a))
        return equal_objects(x->get(), std::get<com_ptr<IUnknown>>(b).get());
    if (const auto* x = std::get_if<object_list>(&a)) {
        const auto& y = std::get<object_list>(b);
        if (x->size() != y.size())
            return false;
        for (std::size_t i = 0; i < x->size(); ++i)
            if (!equal_objects((*x)[i].get(), y[i].get()))
                return false;
        return true;
    }
    return a == b;
}

}  // namespace

std::wstring_view slot_kind_tag(slot_kind kind) noexcept
{
    const auto index = static_cast<unsigned char>(kind);
    return index < slot_kind_count ? kind_tags[index] : std::wstring_view{};
}

std::optional<slot_kind> slot_kind_from_tag(std::wstring_view tag) noexcept
{
    for (unsigned char i = 0; i < slot_kind_count; ++i)
        if (kind_tags[i] == tag)
            return static_cast<slot_kind>(i);
    return std::nullopt;
}

std::int64_t property_bag::get_int(std::wstring_view name, std::int64_t fallback) const
{
    const auto* v = find_as<std::int64_t>(m_slots, name);
    return v ? *v : fallback;
}

double property_bag::get_real(std::wstring_view name, double fallback) const
{
    const auto* v = find_as<double>(m_slots, name);
    return v ? *v : fallback;
}

bool property_bag::get_bool(std::wstring_view name, bool fallback) const
{
    const auto* v = find_as<bool>(m_slots, name);
    return v ? *v : fallback;
}

const std::wstring* property_bag::get_text(std::wstring_view name) const
{
    return find_as<std::wstring>(m_slots, name);
}

std::wstring property_bag::get_text_or(std::wstring_view name, std::wstring_view fallback) const
{
    const auto* v = get_text(name);
    return v ? *v : std::wstring(fallback);
}

const std::vector<std::wstring>* property_bag::get_texts(std::wstring_view name) const
{
    return find_as<std::vector<std::wstring>>(m_slots, name);
}

const std::vector<std::int64_t>* property_bag::get_ints(std::wstring_view name) const
{
    return find_as<std::vector<std::int64_t>>(m_slots, name);
}

IUnknown* property_bag::get_object(std::wstring_view name) const
{
    const auto* v = find_as<com_ptr<IUnknown>>(m_slots, name);
    return v ? v->get() : nullptr;
}

const object_list* property_bag::get_objects(std::wstring_view name) const
{
    return find_as<object_list>(m_slots, name);
}

void property_bag::set(std::wstring_view name, slot_value value)
{
    if (const auto* object = std::get_if<com_ptr<IUnknown>>(&value); object && !*object) {
        erase(name);
        return;
    }
    // One walk of the tree: the slot, or where it goes.
    const auto it = m_slots.lower_bound(name);
    if (it == m_slots.end() || it->first != name)
        m_slots.emplace_hint(it, std::wstring(name), std::move(value));
    else
        it->second = std::move(value);
}

void property_bag::set_text(std::wstring_view name, const wchar_t* value)
{
    if (value == nullptr)
        erase(name);
    else
        set(name, std::wstring(value));
}

void property_bag::set_object(std::wstring_view name, IUnknown* value)
{
    if (value == nullptr) {
        erase(name);
        return;
    }
    // Keep the object's identity, so that equal_objects sees the same object as the same.
    com_ptr<IUnknown> identity;
    if (FAILED(value->QueryInterface(identity.put())) || !identity)
        identity = com_ptr<IUnknown>(value);
    set(name, std::move(identity));
}

std::vector<std::wstring>& property_bag::texts(std::wstring_view name)
{
    return list_slot<std::vector<std::wstring>>(m_slots, name);
}

std::vector<std::int64_t>& property_bag::ints(std::wstring_view name)
{
    return list_slot<std::vector<std::int64_t>>(m_slots, name);
}

object_list& property_bag::objects(std::wstring_view name)
{
    return list_slot<object_list>(m_slots, name);
}

void property_bag::erase(std::wstring_view name)
{
    const auto it = m_slots.find(name);
    if (it != m_slots.end())
        m_slots.erase(it);
}

property_bag property_bag::deep_copy() const
{
    property_bag copy;
    for (const auto& [name, value] : m_slots) {
        if (const auto* object = std::get_if<com_ptr<IUnknown>>(&value)) {
            copy.m_slots.emplace(name, clone_or_share(object->get()));
        } else if (const auto* list = std::get_if<object_list>(&value)) {
            object_list cloned;
            cloned.reserve(list->size());
            for (const auto& element : *list)
                cloned.push_back(clone_or_share(element.get()));
            copy.m_slots.emplace(name, std::move(cloned));
        } else {
            copy.m_slots.emplace(name, value);
        }
    }
    return copy;
}

bool equal_bags(const property_bag& a, const property_bag& b)
{
    const auto& x = a.slots();
    const auto& y = b.slots();
    if (x.size() != y.size())
        return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->first != j->first || !equal_values(i->second, j->second))
            return false;
    return true;
}

bool equal_objects(IUnknown* a, IUnknown* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    com_ptr<IUnknown> ia;
    com_ptr<IUnknown> ib;
    a->QueryInterface(ia.put());
    b->QueryInterface(ib.put());
    if (ia && ia == ib)
        return true;
    nesting_guard guard;
    if (!guard.ok())
        return false;
    com_ptr<IFrameworkObject> fa;
    com_ptr<IFrameworkObject> fb;
    if (SUCCEEDED(a->QueryInterface(fa.put())) && SUCCEEDED(b->QueryInterface(fb.put())))
        return fa->ClassID() == fb->ClassID() && equal_bags(*fa->Bag(), *fb->Bag());
    com_ptr<IClone> ca;
    com_ptr<IClone> cb;
    if (SUCCEEDED(a->QueryInterface(ca.put())) && SUCCEEDED(b->QueryInterface(cb.put()))) {
        VARIANT_BOOL equal = VARIANT_FALSE;
        return SUCCEEDED(ca->IsEqual(cb.get(), &equal)) && equal == VARIANT_TRUE;
    }
    return false;
}

nesting_guard::nesting_guard() noexcept { ++t_nesting_depth; }
nesting_guard::~nesting_guard() { --t_nesting_depth; }
bool nesting_guard::ok() const noexcept { return t_nesting_depth <= max_nesting_depth; }

}  // namespace framework
