/*
 * Builds the tool's catalog element by adding three things to the shared dataset element: its own
 * interface, a version word in front of the stored bytes, and the document version support.
 * Persistence wraps the base: the version word goes first, then the base part, and Load reads them
 * back in that order. The modified flag is cleared here only after the base has succeeded.
 */
#include "workspaces/DETool.h"

#include "com/class_ids.h"
#include "host/qorebase/Stream.h"
#include "platform/result_macros.h"
#include "workspaces/data_element_support.h"

namespace {

constexpr SHORT tool_stream_version = 1;

}  // namespace

DETool::DETool(IUnknown* outer) : Unknown(outer), DEDataset(L"DETool", CLSID_DETool, CLSID_DEToolType, 17) {}

HRESULT DETool::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    if (iid == uuidof<IDETool>())
        return workspaces_detail::answer(static_cast<IDETool*>(this), object);
    // A null answer means that the base does not offer the interface, and the search goes on.
    if (void* base = QueryBaseInterface(iid))
        return workspaces_detail::answer(base, object);
    if (iid == uuidof<IDocumentVersionSupport>())
        return workspaces_detail::answer(static_cast<IDocumentVersionSupport*>(this), object);
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP DETool::Serialize(IXMLSerializeData* data)
{
    RETURN_HR_IF(E_POINTER, data == nullptr);
    return com_guard([&]() -> HRESULT {
        RETURN_IF_FAILED(data->SetType(workspaces_detail::bstr(framework_xml_namespace).get(), workspaces_detail::bstr(L"DETool").get()));
        return DEDataset::Serialize(data);
    });
}

STDMETHODIMP DETool::IsIdentical(IClone* other, VARIANT_BOOL* identical)
{
    return workspaces_detail::is_same_object(GetControllingUnknown(), other, identical);
}

STDMETHODIMP DETool::Load(IStream* stream)
{
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    SHORT version = 0;
    RETURN_HR_IF(E_FAIL, FAILED(AfStreamRead(stream, &version)));
    // A word of 0xFFFF is -1 as SHORT but 65535 as USHORT, so the cast makes negative versions
    // count as newer ones.
    RETURN_HR_IF(E_FAIL, static_cast<USHORT>(version) > tool_stream_version);
    // The base reads its whole part before it changes anything.
    RETURN_HR_IF(E_FAIL, FAILED(DEDataset::Load(stream)));
    SetModified(false);
    return S_OK;
}

STDMETHODIMP DETool::Save(IStream* stream, BOOL clear_dirty)
{
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    RETURN_HR_IF(E_FAIL, FAILED(AfStreamWrite(stream, tool_stream_version)));
    RETURN_HR_IF(E_FAIL, FAILED(DEDataset::Save(stream, clear_dirty)));
    // Reached only after both parts are written, so a failed save does not clear the flag here.
    if (clear_dirty)
        SetModified(false);
    return S_OK;
}

// Version 2 answers VARIANT_FALSE, 3 answers VARIANT_TRUE.
STDMETHODIMP DETool::IsSupportedAtVersion(LONG document_version, VARIANT_BOOL* supported)
{
    RETURN_HR_IF(E_POINTER, supported == nullptr);
    *supported = document_version >= 3 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP DETool::ConvertToSupportedObject(LONG, IUnknown** object)
{
    return workspaces_detail::convert_to_text_value(static_cast<IGPValue*>(this), object);
}
