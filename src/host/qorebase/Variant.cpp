// Variant.
#include "host/qorebase/Variant.h"

#include <memory>
#include <new>
#include <stdexcept>

#include "platform/unique_any.h"

namespace {

void copy_or_throw(VARIANT& destination, const VARIANT& source)
{
    const HRESULT hr = VariantCopy(&destination, &source);
    if (hr == E_OUTOFMEMORY)
        throw std::bad_alloc();
    if (FAILED(hr))
        throw std::invalid_argument("a VARIANT of a type that cannot be copied");
}

}  // namespace

Variant::Variant(const VARIANT& value)
{
    // VariantCopy clears its destination first, so the destination must already be a valid
    // VARIANT. If the copy throws, the destructor does not run, but m_value then holds nothing to
    // free.
    VariantInit(&m_value);
    copy_or_throw(m_value, value);
}

Variant::Variant(LPCWSTR text)
{
    VariantInit(&m_value);
    // SysAllocString answers null for a null text, so L"" is passed instead and a null result can
    // only mean lack of memory.
    BSTR copy = SysAllocString(text == nullptr ? L"" : text);
    if (copy == nullptr)
        throw std::bad_alloc();
    m_value.vt = VT_BSTR;
    m_value.bstrVal = copy;
}

Variant::Variant(const String& text)
{
    VariantInit(&m_value);
    BSTR copy = text.MakeBSTR();
    if (copy == nullptr)
        throw std::bad_alloc();
    m_value.vt = VT_BSTR;
    m_value.bstrVal = copy;
}

Variant::Variant(bool value) noexcept
{
    VariantInit(&m_value);
    m_value.vt = VT_BOOL;
    m_value.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

Variant::Variant(const Variant& other) : Variant(other.m_value) {}

// The bits are taken over together with whatever they own. The source is then initialised, not
// cleared, because clearing would free what this object now holds.
Variant::Variant(Variant&& other) noexcept : m_value(other.m_value) { VariantInit(&other.m_value); }

Variant::~Variant() { Clear(); }

Variant& Variant::operator=(const Variant& other)
{
    if (this != std::addressof(other)) {
        // VariantCopy clears the destination only once the copy is made.
        copy_or_throw(m_value, other.m_value);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept
{
    // Without this test a move onto itself would clear the value first. std::addressof avoids the
    // class's operator&, which would clear other.
    if (this != std::addressof(other)) {
        Clear();
        m_value = other.m_value;
        VariantInit(&other.m_value);
    }
    return *this;
}

VARIANT* Variant::operator&() noexcept
{
    Clear();
    return &m_value;
}

void Variant::Clear() noexcept
{
    // A value that cannot be cleared (an array still locked) is let go rather than freed
    // under its user.
    if (FAILED(VariantClear(&m_value)))
        VariantInit(&m_value);
}

String Variant::ToString() const
{
    unique_variant text;
    // Converts into a separate VARIANT, so the held value keeps its type; the length comes from
    // the BSTR, so zeros inside survive.
    if (FAILED(VariantChangeType(text.get(), &m_value, 0, VT_BSTR)) || text.get()->vt != VT_BSTR)
        return String();
    return String(text.get()->bstrVal, static_cast<int>(SysStringLen(text.get()->bstrVal)));
}

bool Variant::ToBool() const noexcept
{
    // A plain VARIANT is enough here, since a VT_BOOL owns nothing that would need clearing.
    VARIANT flag;
    VariantInit(&flag);
    if (FAILED(VariantChangeType(&flag, &m_value, 0, VT_BOOL)) || flag.vt != VT_BOOL)
        return false;
    return flag.boolVal != VARIANT_FALSE;
}
