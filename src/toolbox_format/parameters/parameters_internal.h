// Helpers shared by the parameter records of this folder: BSTR and VARIANT texts, the rule
// by which an exception becomes a result at an operation's edge, and the bounds on how deep
// data types and domains may nest.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "host/framework/geoprocessing_interfaces.h"
#include "platform/com_activation.h"
#include "platform/oleauto.h"
#include "platform/unique_any.h"
#include "runtime_support/error_type.h"
#include "toolbox_format/storage/error_text.h"

namespace lib_utbx::parameters_detail {

// The class context of the framework objects this code creates.
inline constexpr DWORD creation_context = 23;
// The class context of a class named by stored data: only classes already in the process's
// class table answer, never a module named by the registry.
inline constexpr DWORD stored_class_context = CLSCTX_INPROC_SERVER | CLSCTX_NO_CODE_DOWNLOAD;

// A new object of `clsid` through its interface I, made with `context`; null when it cannot
// be made (any answer but S_OK) or lacks I.
template <class I>
com_ptr<I> create_instance(REFCLSID clsid, DWORD context = creation_context)
{
    com_ptr<I> made;
    if (CoCreateInstance(clsid, nullptr, context, uuidof<I>(), made.put_void()) != S_OK)
        made = nullptr;
    return made;
}

// A new BSTR of `text`; null when memory runs out.
inline unique_bstr make_bstr(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// The whole text of a BSTR; empty for null.
inline std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// The data type's name; empty for a null data type or when it gives none.
std::wstring datatype_name(IGPDataType* type);

// The value converted to text as the platform converts it; empty when it does not convert.
std::wstring variant_text(const VARIANT& value);

// A BSTR VARIANT holding `text`, or VT_EMPTY when memory runs out.
unique_variant text_variant(std::wstring_view text);

// Runs `body` and gives its result; an exception becomes code 1 with its text (out of memory
// included), or "Unknown exception".
template <class Body>
utbx::error_type result_at_edge(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        try {
            return {1, exception_text(e)};
        } catch (...) {
            return {1, {}};
        }
    } catch (...) {
        try {
            return {1, std::wstring(unknown_exception_text)};
        } catch (...) {
            return {1, {}};
        }
    }
}

// Runs `body` and gives its answer; false for any exception.
template <class Body>
bool answer_at_edge(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return false;
    }
}

// How deep data types, and domains (the members of composite domains), may nest inside one
// another, in a record read from a file and in the objects written or tested: deeper nesting
// (or an object that holds itself) stops there.
inline constexpr int max_datatype_depth = 32;
inline constexpr int max_domain_depth = 32;

// Counts the calling thread's nesting of one kind of walk (`Tag`); ok() is false once it
// passes `Limit`.
template <class Tag, int Limit>
class nesting_depth {
public:
    nesting_depth() noexcept { ++s_depth; }
    ~nesting_depth() { --s_depth; }
    nesting_depth(const nesting_depth&) = delete;
    nesting_depth& operator=(const nesting_depth&) = delete;
    bool ok() const noexcept { return s_depth <= Limit; }

private:
    static inline thread_local int s_depth = 0;
};

using datatype_depth = nesting_depth<struct datatype_walk, max_datatype_depth>;
using domain_depth = nesting_depth<struct domain_walk, max_domain_depth>;

}  // namespace lib_utbx::parameters_detail
