// OLE Automation: BSTR strings, VARIANT values and SAFEARRAY arrays.
#pragma once

#include "platform/unknwn.h"
#include "platform/win_error.h"
#include "platform/win_types.h"

// IDispatch is declared for its identifier and its place in VARIANT; no code here calls
// its methods, so VT_DISPATCH values are handled like VT_UNKNOWN ones.
COM_INTERFACE(IDispatch, "00020400-0000-0000-C000-000000000046") : public IUnknown {};

inline constexpr IID IID_IDispatch = uuidof<IDispatch>();

// ---- BSTR ---------------------------------------------------------------------------------
// A BSTR points at its first character; the 4 bytes before it hold the length in bytes, and
// a zero unit follows the text, which may itself hold zeros. A null BSTR is an empty string.
// BSTRs are made only by the Sys* functions below and freed only by SysFreeString.

// A copy of the zero-terminated `text`; null for a null `text` or when memory runs out.
BSTR SysAllocString(const OLECHAR* text);
// `length` units copied from `text`, or zero-filled when `text` is null. Null when memory
// runs out or the byte length would not fit the 32-bit prefix.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// `length` bytes copied from `bytes` (zero-filled when null); SysStringByteLen gives exactly
// `length` and zero units follow the bytes.
BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length);
// Replaces *target by a copy of `text` (null gives a null BSTR) and frees the old string;
// `text` may point into the old string. FALSE, with *target unchanged, when memory runs out
// or `target` is null.
INT SysReAllocString(BSTR* target, const OLECHAR* text);
// As SysReAllocString with `length` units; a null `text` keeps the old string's first units
// and zero-fills the rest.
INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
// Null is fine.
void SysFreeString(BSTR text);
// Length in units (bytes / sizeof(OLECHAR), rounded down); 0 for null.
UINT SysStringLen(BSTR text);
// Length in bytes as stored in the prefix; 0 for null.
UINT SysStringByteLen(BSTR text);

// Results of VarBstrCmp.
constexpr HRESULT VARCMP_LT = 0;
constexpr HRESULT VARCMP_EQ = 1;
constexpr HRESULT VARCMP_GT = 2;
constexpr HRESULT VARCMP_NULL = 3;
// The locale that stands for the user's own.
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
// VarBstrCmp flag: letters compare without case.
constexpr ULONG NORM_IGNORECASE = 0x00000001;
// Compares two strings as the user's locale orders them; a null BSTR is an empty string.
// Without NORM_IGNORECASE a difference of case counts: texts are ordered by their letters
// folded first, and between texts that differ only in case a lower-case letter comes before
// its upper-case form. Texts are equal only when they hold the same units. Every locale
// orders as the user's; other flags are ignored.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID locale, ULONG flags);

// ---- VARTYPE ------------------------------------------------------------------------------
enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// ---- SAFEARRAY ----------------------------------------------------------------------------
struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// Feature flags (fFeatures).
inline constexpr USHORT FADF_AUTO = 0x0001;
inline constexpr USHORT FADF_STATIC = 0x0002;
inline constexpr USHORT FADF_EMBEDDED = 0x0004;
inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;
inline constexpr USHORT FADF_RECORD = 0x0020;
inline constexpr USHORT FADF_HAVEIID = 0x0040;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;
inline constexpr USHORT FADF_RESERVED = 0xF008;

// The descriptor keeps its bounds in reverse order: rgsabound[0] is the last dimension, and
// rgsabound[cDims - 1] the first one (the first bound given to SafeArrayCreate, dimension 1
// of SafeArrayGetLBound). Elements are laid out with the first dimension varying fastest.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
};

using LPSAFEARRAY = SAFEARRAY*;

// ---- VARIANT ------------------------------------------------------------------------------
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        PVOID byref;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
    };
};

using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPVARIANTARG = VARIANT*;

// VariantChangeType flags.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x1;
// BOOL becomes "True"/"False" instead of "-1"/"0".
inline constexpr USHORT VARIANT_ALPHABOOL = 0x2;

// Sets VT_EMPTY without looking at what the VARIANT held.
void VariantInit(VARIANTARG* value);
// Frees what the VARIANT owns (a BSTR, a reference, an array; nothing for VT_BYREF) and
// leaves VT_EMPTY. DISP_E_BADVARTYPE for a type it does not know and DISP_E_ARRAYISLOCKED
// for a locked array; the VARIANT is unchanged after a failure.
HRESULT VariantClear(VARIANTARG* value);
// Deep copy: a BSTR is copied, a reference added, an array copied with its elements; a
// by-reference VARIANT copies the pointer. The destination's old value is cleared (after the
// copy is made, so the source may live inside it); it is VT_EMPTY after any failure but a
// failure to clear it, which leaves it as it was.
HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source);
// Converts among VT_EMPTY, the numeric types (VT_I1..VT_UI8, VT_INT, VT_UINT, VT_R4,
// VT_R8), VT_BOOL and VT_BSTR; a value of the target type is copied as VariantCopy does.
// By-reference and array sources are not dereferenced: they are a type mismatch.
// - Text is written and read in the invariant form whatever the locale: '.' as the decimal
//   point, no grouping; white space around a number is ignored.
// - A real is written as the shortest text that reads back to the same value: fixed from
//   1E-04 up to below 1E+15 (1E+07 for VT_R4), else as d.dddE+xx; a NaN or an infinity as
//   "NaN", "Infinity" or "-Infinity", which do not read back.
// - VT_BOOL is written as "-1"/"0", or "True"/"False" under VARIANT_ALPHABOOL, and read
//   from "True"/"False" in any case or from a number.
// - A real becomes an integer by rounding half to even.
// DISP_E_OVERFLOW when the value does not fit the target, DISP_E_TYPEMISMATCH for other
// pairs and for text that is not a number, DISP_E_BADVARTYPE for a target that is no type.
// `source` may be `destination`; after a failure the destination is unchanged.
HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags, VARTYPE type);
HRESULT VariantChangeTypeEx(VARIANTARG* destination, const VARIANTARG* source, LCID locale, USHORT flags,
                            VARTYPE type);

// ---- SAFEARRAY functions ------------------------------------------------------------------
// Arrays are made only by SafeArrayCreate, SafeArrayCreateVector and SafeArrayCopy.
// Element types: VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT, VT_I8, VT_UI8,
// VT_R4, VT_R8, VT_CY, VT_DATE, VT_ERROR, VT_BOOL, VT_BSTR, VT_UNKNOWN, VT_DISPATCH and
// VT_VARIANT. Elements start zeroed (null BSTRs and references, VT_EMPTY VARIANTs).

// Null for an unsupported type, no dimensions, bounds whose upper bound does not fit a LONG,
// a size that does not fit 32 bits, or when memory runs out.
SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dimensions, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lower_bound, ULONG elements);
// Frees the elements' contents by type, then the array; null is fine. DISP_E_ARRAYISLOCKED
// while locked, leaving the array as it was.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// 0 for null.
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
// `dimension` counts from 1; DISP_E_BADINDEX outside 1..cDims.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound);
// `indices[i]` is the index in dimension i + 1. For VT_BSTR, VT_UNKNOWN and VT_DISPATCH
// `value` is the string or interface pointer itself; otherwise it points at the value.
// PutElement stores a copy (a BSTR copied, a reference added, a VARIANT copied with
// VariantCopy) and frees the element it replaces. DISP_E_BADINDEX for an index outside the
// bounds.
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);
// Writes a copy of the element to `value` (a BSTR*, IUnknown**, VARIANT* or a pointer to the
// value), which is taken as uninitialised: nothing it held is freed.
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);
// The element's address, without locking; DISP_E_BADINDEX outside the bounds.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, LONG* indices, void** element);
// Each lock is undone by one unlock; E_UNEXPECTED when unlocking an unlocked array or when
// the lock count would exceed 65535.
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
// Locks the array and gives its data; SafeArrayUnaccessData unlocks.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type);
// A deep copy with the same bounds and no locks; a null `array` gives null and S_OK. On
// failure *copy is null.
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
