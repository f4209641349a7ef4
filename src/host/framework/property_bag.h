// The one typed property bag in which every framework object keeps its state, and the
// internal interface through which the codecs reach it.
//
// A bag maps slot names to values of eight kinds: integer, real, boolean, text, text list,
// integer list, object reference and object list. An absent text slot is a null text, so a
// getter can tell "never set" from "set to empty". Slots are kept in name order, which is
// the order every codec writes them in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/objidl.h"
#include "platform/oleauto.h"
#include "platform/unknwn.h"

namespace framework {

using object_list = std::vector<com_ptr<IUnknown>>;
using slot_value = std::variant<std::int64_t, double, bool, std::wstring, std::vector<std::wstring>,
                                std::vector<std::int64_t>, com_ptr<IUnknown>, object_list>;

// The kind of a slot: the index of its alternative in slot_value.
enum class slot_kind : unsigned char {
    integer = 0,
    real = 1,
    boolean = 2,
    text = 3,
    text_list = 4,
    integer_list = 5,
    object = 6,
    object_list = 7,
};

inline constexpr unsigned char slot_kind_count = 8;

// The short tag each codec writes for a kind ("i", "d", "b", "t", "tl", "il", "o", "ol"),
// and back; the second answers nothing for an unknown tag.
std::wstring_view slot_kind_tag(slot_kind kind) noexcept;
std::optional<slot_kind> slot_kind_from_tag(std::wstring_view tag) noexcept;

class property_bag {
public:
    using map_type = std::map<std::wstring, slot_value, std::less<>>;

    // Each getter answers `fallback` when the slot is absent or holds another kind.
    std::int64_t get_int(std::wstring_view name, std::int64_t fallback = 0) const;
    double get_real(std::wstring_view name, double fallback = 0) const;
    bool get_bool(std::wstring_view name, bool fallback = false) const;
    // Null when absent.
    const std::wstring* get_text(std::wstring_view name) const;
    std::wstring get_text_or(std::wstring_view name, std::wstring_view fallback = {}) const;
    const std::vector<std::wstring>* get_texts(std::wstring_view name) const;
    const std::vector<std::int64_t>* get_ints(std::wstring_view name) const;
    // Null when absent or null.
    IUnknown* get_object(std::wstring_view name) const;
    const object_list* get_objects(std::wstring_view name) const;

    // Setters replace whatever the slot held. A null text or object pointer removes the
    // slot.
    void set(std::wstring_view name, slot_value value);
    void set_int(std::wstring_view name, std::int64_t value) { set(name, value); }
    void set_real(std::wstring_view name, double value) { set(name, value); }
    void set_bool(std::wstring_view name, bool value) { set(name, value); }
    void set_text(std::wstring_view name, std::wstring value) { set(name, std::move(value)); }
    void set_text(std::wstring_view name, const wchar_t* value);
    void set_object(std::wstring_view name, IUnknown* value);
    // The list of `name`, made empty of that kind when absent or of another kind.
    std::vector<std::wstring>& texts(std::wstring_view name);
    std::vector<std::int64_t>& ints(std::wstring_view name);
    object_list& objects(std::wstring_view name);

    bool has(std::wstring_view name) const { return m_slots.find(name) != m_slots.end(); }
    void erase(std::wstring_view name);
    void clear() noexcept { m_slots.clear(); }
    const map_type& slots() const noexcept { return m_slots; }

    // A copy whose object slots hold clones of the objects (through IClone; an object that
    // cannot be cloned is shared). Throws std::bad_alloc only.
    property_bag deep_copy() const;

private:
    map_type m_slots;
};

// Deep equality: the same slots with the same kinds and values; objects compare through
// equal_objects. Reals compare exactly.
bool equal_bags(const property_bag& a, const property_bag& b);

// Two objects are equal when both are null, both are the same object, both are framework
// objects of the same class with equal bags, or the first answers IClone and its IsEqual
// says so. Nesting deeper than max_nesting_depth compares unequal.
bool equal_objects(IUnknown* a, IUnknown* b);

// How deep objects may nest inside one another in a bag, in every codec; deeper data is
// refused as corrupt (and a cycle of references ends there too).
inline constexpr int max_nesting_depth = 48;

// Counts the nesting of the calling thread's codec recursion: ok() is false once the
// depth exceeds max_nesting_depth.
class nesting_guard {
public:
    nesting_guard() noexcept;
    ~nesting_guard();
    nesting_guard(const nesting_guard&) = delete;
    nesting_guard& operator=(const nesting_guard&) = delete;
    bool ok() const noexcept;
};

}  // namespace framework

// Answered by every framework object that keeps its state in a bag. Both operations are
// uncounted views that live as long as the object.
COM_INTERFACE(IFrameworkObject, "5A2F0025-3344-41D6-A543-E188C2B1C60F") : public IUnknown
{
    STDMETHOD_(framework::property_bag*, Bag)() = 0;
    STDMETHOD_(const CLSID&, ClassID)() = 0;
    // Called after a codec replaced the bag's content, so that the object can refuse or
    // normalise what it got (S_OK to keep it).
    STDMETHOD(BagLoaded)() = 0;
};
