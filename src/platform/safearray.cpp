// SAFEARRAY: descriptor, element storage and per-type element copies.
#include "platform/oleauto.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/result_macros.h"

namespace {

// Every array is one block: this header, then the descriptor. The element type sits in the
// 4 bytes just before the descriptor, where FADF_HAVEVARTYPE says to find it. The sizes are
// kept here too, so that a caller editing the public bounds cannot make us read or free
// past the storage.
struct array_header {
    DWORD data_bytes;
    DWORD element_bytes;
    DWORD reserved;
    DWORD vartype;
};
static_assert(sizeof(array_header) == 16);

constexpr std::uint64_t max_data_bytes = std::numeric_limits<DWORD>::max();
constexpr ULONG max_locks = 0xFFFF;

array_header* header_of(SAFEARRAY* array)
{
    return reinterpret_cast<array_header*>(reinterpret_cast<char*>(array) - sizeof(array_header));
}

// 0 for a type that cannot be an element.
ULONG element_size(VARTYPE type)
{
    switch (type) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        return 8;
    case VT_BSTR:
        return sizeof(BSTR);
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(IUnknown*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

USHORT content_flags(VARTYPE type)
{
    switch (type) {
    case VT_BSTR:
        return FADF_BSTR;
    case VT_UNKNOWN:
        return FADF_UNKNOWN;
    case VT_DISPATCH:
        return FADF_DISPATCH;
    case VT_VARIANT:
        return FADF_VARIANT;
    default:
        return 0;
    }
}

bool holds_references(VARTYPE type) { return type == VT_UNKNOWN || type == VT_DISPATCH; }

VARTYPE type_of(SAFEARRAY* array) { return static_cast<VARTYPE>(header_of(array)->vartype); }

std::uint64_t element_count(SAFEARRAY* array)
{
    const array_header* header = header_of(array);
    return header->data_bytes / header->element_bytes;
}

char* element_at(SAFEARRAY* array, std::uint64_t index)
{
    return static_cast<char*>(array->pvData) + index * header_of(array)->element_bytes;
}

// The first dimension is last in the descriptor.
SAFEARRAYBOUND& bound_of_dimension(SAFEARRAY* array, UINT zero_based_dimension)
{
    return array->rgsabound[array->cDims - 1 - zero_based_dimension];
}

// A descriptor for `dimensions` bounds (left zero) and `data_bytes` of zeroed storage.
SAFEARRAY* allocate_array(VARTYPE type, UINT dimensions, std::uint64_t data_bytes)
{
    const std::size_t descriptor_bytes =
        std::max(sizeof(SAFEARRAY), offsetof(SAFEARRAY, rgsabound) + std::size_t{dimensions} * sizeof(SAFEARRAYBOUND));
    void* block = std::calloc(1, sizeof(array_header) + descriptor_bytes);
    if (block == nullptr)
        return nullptr;
    // One byte at least, so that an empty array still has data to hand out.
    void* data = std::calloc(data_bytes == 0 ? 1 : static_cast<std::size_t>(data_bytes), 1);
    if (data == nullptr) {
        std::free(block);
        return nullptr;
    }
    auto* header = static_cast<array_header*>(block);
    header->data_bytes = static_cast<DWORD>(data_bytes);
    header->element_bytes = element_size(type);
    header->vartype = type;
    auto* array = reinterpret_cast<SAFEARRAY*>(static_cast<char*>(block) + sizeof(array_header));
    array->cDims = static_cast<USHORT>(dimensions);
    array->fFeatures = static_cast<USHORT>(FADF_HAVEVARTYPE | content_flags(type));
    array->cbElements = header->element_bytes;
    array->cLocks = 0;
    array->pvData = data;
    return array;
}

void free_array(SAFEARRAY* array)
{
    std::free(array->pvData);
    std::free(header_of(array));
}

void clear_elements(SAFEARRAY* array)
{
    const VARTYPE type = type_of(array);
    const std::uint64_t count = element_count(array);
    for (std::uint64_t i = 0; i < count; ++i) {
        char* element = element_at(array, i);
        if (type == VT_BSTR) {
            SysFreeString(*reinterpret_cast<BSTR*>(element));
        } else if (holds_references(type)) {
            if (IUnknown* unknown = *reinterpret_cast<IUnknown**>(element))
                unknown->Release();
        } else if (type == VT_VARIANT) {
            VariantClear(reinterpret_cast<VARIANT*>(element));
        }
    }
}

// Copies the elements of `source` into the zeroed storage of `target`, of the same shape.
HRESULT copy_elements(SAFEARRAY* source, SAFEARRAY* target)
{
    const VARTYPE type = type_of(source);
    const std::uint64_t count = element_count(source);
    if (type == VT_BSTR) {
        for (std::uint64_t i = 0; i < count; ++i) {
            const BSTR text = *reinterpret_cast<BSTR*>(element_at(source, i));
            if (text == nullptr)
                continue;
            BSTR copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(text), SysStringByteLen(text));
            if (copy == nullptr)
                return E_OUTOFMEMORY;
            *reinterpret_cast<BSTR*>(element_at(target, i)) = copy;
        }
    } else if (type == VT_VARIANT) {
        for (std::uint64_t i = 0; i < count; ++i) {
            RETURN_IF_FAILED(VariantCopy(reinterpret_cast<VARIANT*>(element_at(target, i)),
                                         reinterpret_cast<VARIANT*>(element_at(source, i))));
        }
    } else {
        std::memcpy(target->pvData, source->pvData, header_of(source)->data_bytes);
        if (holds_references(type)) {
            for (std::uint64_t i = 0; i < count; ++i) {
                if (IUnknown* unknown = *reinterpret_cast<IUnknown**>(element_at(target, i)))
                    unknown->AddRef();
            }
        }
    }
    return S_OK;
}

HRESULT element_address(SAFEARRAY* array, const LONG* indices, char** element)
{
    RETURN_HR_IF(E_INVALIDARG, array == nullptr || indices == nullptr);
    const std::uint64_t count = element_count(array);
    RETURN_HR_IF(DISP_E_BADINDEX, count == 0);
    // The bounds are public and may have been edited, so the position is also held to the
    // storage: `offset` stays below `count` and `stride` stops growing past it.
    std::uint64_t offset = 0;
    std::uint64_t stride = 1;
    for (UINT dimension = 0; dimension < array->cDims; ++dimension) {
        const SAFEARRAYBOUND& bound = bound_of_dimension(array, dimension);
        const std::int64_t relative = std::int64_t{indices[dimension]} - bound.lLbound;
        RETURN_HR_IF(DISP_E_BADINDEX, relative < 0 || relative >= std::int64_t{bound.cElements});
        if (relative != 0) {
            const std::uint64_t step = static_cast<std::uint64_t>(relative) * stride;
            RETURN_HR_IF(DISP_E_BADINDEX, step >= count - offset);
            offset += step;
        }
        stride = std::min(stride * bound.cElements, count + 1);
    }
    *element = element_at(array, offset);
    return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dimensions, SAFEARRAYBOUND* bounds)
{
    const ULONG size = element_size(type);
    if (size == 0 || dimensions == 0 || dimensions > std::numeric_limits<USHORT>::max() || bounds == nullptr)
        return nullptr;
    bool empty = false;
    for (UINT i = 0; i < dimensions; ++i) {
        const std::int64_t upper = std::int64_t{bounds[i].lLbound} + bounds[i].cElements - 1;
        if (upper > std::numeric_limits<LONG>::max() || upper < std::numeric_limits<LONG>::min())
            return nullptr;
        empty = empty || bounds[i].cElements == 0;
    }
    std::uint64_t data_bytes = 0;
    if (!empty) {
        data_bytes = size;
        for (UINT i = 0; i < dimensions; ++i) {
            if (data_bytes > max_data_bytes / bounds[i].cElements)
                return nullptr;
            data_bytes *= bounds[i].cElements;
        }
    }
    SAFEARRAY* array = allocate_array(type, dimensions, data_bytes);
    if (array == nullptr)
        return nullptr;
    for (UINT i = 0; i < dimensions; ++i)
        bound_of_dimension(array, i) = bounds[i];
    return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lower_bound, ULONG elements)
{
    SAFEARRAYBOUND bound{elements, lower_bound};
    return SafeArrayCreate(type, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    if (array == nullptr)
        return S_OK;
    RETURN_HR_IF(DISP_E_ARRAYISLOCKED, array->cLocks > 0);
    clear_elements(array);
    free_array(array);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array == nullptr ? 0 : array->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array == nullptr ? 0 : array->cbElements; }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound)
{
    RETURN_HR_IF(E_INVALIDARG, array == nullptr || bound == nullptr);
    RETURN_HR_IF(DISP_E_BADINDEX, dimension == 0 || dimension > array->cDims);
    *bound = bound_of_dimension(array, dimension - 1).lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound)
{
    RETURN_HR_IF(E_INVALIDARG, array == nullptr || bound == nullptr);
    RETURN_HR_IF(DISP_E_BADINDEX, dimension == 0 || dimension > array->cDims);
    const SAFEARRAYBOUND& b = bound_of_dimension(array, dimension - 1);
    *bound = static_cast<LONG>(std::int64_t{b.lLbound} + b.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value)
{
    char* element = nullptr;
    RETURN_IF_FAILED(element_address(array, indices, &element));
    const VARTYPE type = type_of(array);
    if (type == VT_BSTR) {
        const auto text = static_cast<BSTR>(value);
        BSTR copy = nullptr;
        if (text != nullptr) {
            copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(text), SysStringByteLen(text));
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, copy);
        }
        SysFreeString(*reinterpret_cast<BSTR*>(element));
        *reinterpret_cast<BSTR*>(element) = copy;
        return S_OK;
    }
    if (holds_references(type)) {
        auto* unknown = static_cast<IUnknown*>(value);
        if (unknown != nullptr)
            unknown->AddRef();
        IUnknown* old = *reinterpret_cast<IUnknown**>(element);
        *reinterpret_cast<IUnknown**>(element) = unknown;
        if (old != nullptr)
            old->Release();
        return S_OK;
    }
    RETURN_HR_IF(E_INVALIDARG, value == nullptr);
    if (type == VT_VARIANT)
        return VariantCopy(reinterpret_cast<VARIANT*>(element), static_cast<const VARIANT*>(value));
    std::memcpy(element, value, header_of(array)->element_bytes);
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value)
{
    RETURN_HR_IF(E_INVALIDARG, value == nullptr);
    char* element = nullptr;
    RETURN_IF_FAILED(element_address(array, indices, &element));
    const VARTYPE type = type_of(array);
    if (type == VT_BSTR) {
        const BSTR text = *reinterpret_cast<BSTR*>(element);
        BSTR copy = nullptr;
        if (text != nullptr) {
            copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(text), SysStringByteLen(text));
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, copy);
        }
        *static_cast<BSTR*>(value) = copy;
        return S_OK;
    }
    if (holds_references(type)) {
        IUnknown* unknown = *reinterpret_cast<IUnknown**>(element);
        if (unknown != nullptr)
            unknown->AddRef();
        *static_cast<IUnknown**>(value) = unknown;
        return S_OK;
    }
    if (type == VT_VARIANT) {
        auto* target = static_cast<VARIANT*>(value);
        VariantInit(target);
        return VariantCopy(target, reinterpret_cast<VARIANT*>(element));
    }
    std::memcpy(value, element, header_of(array)->element_bytes);
    return S_OK;
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, LONG* indices, void** element)
{
    RETURN_HR_IF(E_INVALIDARG, element == nullptr);
    char* address = nullptr;
    RETURN_IF_FAILED(element_address(array, indices, &address));
    *element = address;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array)
{
    RETURN_HR_IF(E_INVALIDARG, array == nullptr);
    RETURN_HR_IF(E_UNEXPECTED, array->cLocks >= max_locks);
    ++array->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array)
{
    RETURN_HR_IF(E_INVALIDARG, array == nullptr);
    RETURN_HR_IF(E_UNEXPECTED, array->cLocks == 0);
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data)
{
    RETURN_HR_IF(E_INVALIDARG, array == nullptr || data == nullptr);
    RETURN_IF_FAILED(SafeArrayLock(array));
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type)
{
    RETURN_HR_IF(E_INVALIDARG, array == nullptr || type == nullptr);
    RETURN_HR_IF(DISP_E_BADVARTYPE, (array->fFeatures & FADF_HAVEVARTYPE) == 0);
    *type = type_of(array);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy)
{
    RETURN_HR_IF(E_INVALIDARG, copy == nullptr);
    *copy = nullptr;
    if (array == nullptr)
        return S_OK;
    SAFEARRAY* result = allocate_array(type_of(array), array->cDims, header_of(array)->data_bytes);
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, result);
    std::memcpy(result->rgsabound, array->rgsabound, std::size_t{array->cDims} * sizeof(SAFEARRAYBOUND));
    const HRESULT hr = copy_elements(array, result);
    if (FAILED(hr)) {
        // What was copied so far is freed; the rest of the storage is still zero.
        clear_elements(result);
        free_array(result);
        return hr;
    }
    *copy = result;
    return S_OK;
}
