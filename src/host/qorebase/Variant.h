// Qorebase's VARIANT owner and its conversions to text and to bool.
#pragma once

#include "host/qorebase/String.h"
#include "platform/oleauto.h"

// Owns one VARIANT and clears it when it goes. Copies are deep (VariantCopy); a copy that
// cannot be made throws std::bad_alloc for lack of memory and std::invalid_argument for a
// value of a type the runtime does not know.
class Variant {
public:
    Variant() noexcept { VariantInit(&m_value); }
    // A deep copy of `value`.
    Variant(const VARIANT& value);
    // VT_BSTR; a null text gives an empty one.
    Variant(LPCWSTR text);
    Variant(const String& text);
    // VT_BOOL.
    Variant(bool value) noexcept;
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    ~Variant();

    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;

    // Clears the value and hands out the VARIANT for an out-parameter.
    VARIANT* operator&() noexcept;
    VARIANT* get() noexcept { return &m_value; }
    const VARIANT* get() const noexcept { return &m_value; }
    VARTYPE GetType() const noexcept { return m_value.vt; }

    // Leaves VT_EMPTY.
    void Clear() noexcept;

    // The value as text (VariantChangeType to VT_BSTR: numbers in the invariant form, a
    // bool as "-1" or "0"); empty for VT_EMPTY and for a value that has no text form.
    String ToString() const;
    // The value as a bool (VariantChangeType to VT_BOOL: a number is true when not 0, text
    // "True"/"False" in any case or a number); false for a value that cannot be converted.
    bool ToBool() const noexcept;

private:
    VARIANT m_value;
};
