/*
 * Keeps the four toolbox fields next to the dataset element and carries them through properties,
 * XML, cloning and streams. In these paths the base handles its own part and this class adds the
 * fields after it. Deserialize, Assign and Load gather the incoming fields in a separate object
 * and move them into m_fields late, so that a failed read does not leave them half replaced. Load
 * and Save share one layout, in which the version word decides how many fields follow the base
 * part.
 */
#include "workspaces/DEToolbox.h"

#include "com/class_ids.h"
#include "host/qorebase/Stream.h"
#include "host/qorebase/String.h"
#include "platform/result_macros.h"
#include "runtime_support/xml_element.h"
#include "workspaces/data_element_support.h"

namespace {

// The class version for each document version, the last for the current one.
constexpr SHORT toolbox_save_versions[] = {1, 1, 1, 1, 2};
// The newest version Load accepts; it has to rise together with the last entry of the table above.
constexpr SHORT newest_toolbox_version = 2;

// A null BSTR is a valid empty text. The length comes from SysStringLen, so zero characters inside
// the text are kept.
std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// The caller owns the new BSTR. An empty text still gives a non-null BSTR of length 0, so null
// here can only mean that memory ran out.
HRESULT copy_out(const std::wstring& text, BSTR* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, *out);
    return S_OK;
}

HRESULT write_text(IStream* stream, const std::wstring& text)
{
    unique_bstr copy = workspaces_detail::bstr(text);
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, copy.get());
    return WriteString(stream, copy.get());
}

// The target text is replaced only after a successful read.
HRESULT read_text(IStream* stream, std::wstring& text)
{
    unique_bstr read;
    RETURN_IF_FAILED(ReadString(stream, read.put()));
    text = text_of(read.get());
    return S_OK;
}

}  // namespace

DEToolbox::DEToolbox(IUnknown* outer) : Unknown(outer), DEDataset(L"DEToolbox", CLSID_DEToolbox, CLSID_DEToolboxType, 17) {}

HRESULT DEToolbox::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    // Both interfaces get the same pointer, since IDEToolbox2 extends the table of IDEToolbox.
    if (iid == uuidof<IDEToolbox2>() || iid == uuidof<IDEToolbox>())
        return workspaces_detail::answer(static_cast<IDEToolbox2*>(this), object);
    if (void* base = QueryBaseInterface(iid))
        return workspaces_detail::answer(base, object);
    if (iid == uuidof<IDocumentVersionSupport>())
        return workspaces_detail::answer(static_cast<IDocumentVersionSupport*>(this), object);
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

// ---- IDEToolbox -------------------------------------------------------------------------------

STDMETHODIMP DEToolbox::get_Alias(BSTR* alias) { return copy_out(m_fields.alias, alias); }
STDMETHODIMP DEToolbox::get_DisplayName(BSTR* name) { return copy_out(m_fields.display_name, name); }
STDMETHODIMP DEToolbox::get_HelpFile(BSTR* file) { return copy_out(m_fields.help_file, file); }

STDMETHODIMP DEToolbox::get_HelpContext(LONG* context)
{
    RETURN_HR_IF(E_POINTER, context == nullptr);
    *context = m_fields.help_context;
    return S_OK;
}

// Copying the text can throw, and an exception must not leave a COM method, hence com_guard. The
// flag is set after the copy, so a failed copy does not mark the element modified here. Setting an
// equal text marks it too.
STDMETHODIMP DEToolbox::put_Alias(BSTR alias)
{
    return com_guard([&] {
        m_fields.alias = text_of(alias);
        SetModified();
        return S_OK;
    });
}

STDMETHODIMP DEToolbox::put_DisplayName(BSTR name)
{
    return com_guard([&] {
        m_fields.display_name = text_of(name);
        SetModified();
        return S_OK;
    });
}

STDMETHODIMP DEToolbox::put_HelpFile(BSTR file)
{
    return com_guard([&] {
        m_fields.help_file = text_of(file);
        SetModified();
        return S_OK;
    });
}

STDMETHODIMP DEToolbox::put_HelpContext(LONG context)
{
    m_fields.help_context = context;
    SetModified();
    return S_OK;
}

// ---- IXMLSerialize ----------------------------------------------------------------------------

STDMETHODIMP DEToolbox::Serialize(IXMLSerializeData* data)
{
    RETURN_HR_IF(E_POINTER, data == nullptr);
    return com_guard([&]() -> HRESULT {
        using workspaces_detail::bstr;
        RETURN_IF_FAILED(data->SetType(bstr(framework_xml_namespace).get(), bstr(L"DEToolbox").get()));
        RETURN_IF_FAILED(DEDataset::Serialize(data));
        // Starts as true, so if IsEmpty fails without writing an answer, the toolbox elements are
        // left out.
        VARIANT_BOOL empty = VARIANT_TRUE;
        IsEmpty(&empty);
        if (empty)
            return S_OK;
        // As stored elements have always been written: the results are not checked.
        data->AddString(bstr(L"Alias").get(), bstr(m_fields.alias).get());
        data->AddString(bstr(L"DisplayName").get(), bstr(m_fields.display_name).get());
        data->AddString(bstr(L"HelpFile").get(), bstr(m_fields.help_file).get());
        data->AddInteger(bstr(L"HelpContext").get(), m_fields.help_context);
        return S_OK;
    });
}

STDMETHODIMP DEToolbox::Deserialize(IXMLSerializeData* data)
{
    RETURN_HR_IF(E_POINTER, data == nullptr);
    return com_guard([&]() -> HRESULT {
        using workspaces_detail::bstr;
        RETURN_IF_FAILED(DEDataset::Deserialize(data));
        VARIANT_BOOL empty = VARIANT_TRUE;
        IsEmpty(&empty);
        if (empty)
            return S_OK;
        // Starts from the present values, which is how the help context survives when its element
        // is missing. The texts are overwritten further down in any case.
        fields read = m_fields;
        BString alias;
        BString display_name;
        BString help_file;
        RETURN_HR_IF(E_FAIL, FAILED(ReadXmlStringElement(data, bstr(L"Alias").get(), alias)));
        RETURN_HR_IF(E_FAIL, FAILED(ReadXmlStringElement(data, bstr(L"DisplayName").get(), display_name)));
        RETURN_HR_IF(E_FAIL, FAILED(ReadXmlStringElement(data, bstr(L"HelpFile").get(), help_file)));
        LONG index = -1;
        // Both tests are needed: the element counts as present only when Find succeeds and gives
        // an index of 0 or more. A present element that cannot be read as an integer is an error,
        // unlike a missing one.
        if (SUCCEEDED(data->Find(bstr(L"HelpContext").get(), &index)) && index >= 0)
            RETURN_HR_IF(E_FAIL, FAILED(data->GetInteger(index, &read.help_context)));
        read.alias = text_of(alias);
        read.display_name = text_of(display_name);
        read.help_file = text_of(help_file);
        // The one point where the four fields change, after the last read that can fail.
        m_fields = std::move(read);
        return S_OK;
    });
}

// ---- IClone ----------------------------------------------------------------------------------

STDMETHODIMP DEToolbox::Assign(IClone* source)
{
    RETURN_HR_IF(E_POINTER, source == nullptr);
    return com_guard([&]() -> HRESULT {
        com_ptr<IDEToolbox> toolbox;
        // Asks for the interface and not for this class, so another implementation of a toolbox
        // element can be the source too.
        RETURN_HR_IF(E_FAIL, FAILED(source->QueryInterface(toolbox.put())));
        unique_bstr alias;
        unique_bstr display_name;
        unique_bstr help_file;
        fields copied;
        // The getters' results are not checked: one that fails without giving a value leaves a
        // null text, which becomes empty, or the help context 0.
        toolbox->get_Alias(alias.put());
        toolbox->get_DisplayName(display_name.put());
        toolbox->get_HelpFile(help_file.put());
        toolbox->get_HelpContext(&copied.help_context);
        copied.alias = text_of(alias.get());
        copied.display_name = text_of(display_name.get());
        copied.help_file = text_of(help_file.get());
        // The base's part first: a source it refuses leaves this element as it was.
        RETURN_IF_FAILED(DEDataset::Assign(source));
        // Moving the strings cannot fail, so once the base has taken its part the fields follow
        // for certain.
        m_fields = std::move(copied);
        return S_OK;
    });
}

STDMETHODIMP DEToolbox::IsEqual(IClone* other, VARIANT_BOOL* equal)
{
    RETURN_HR_IF(E_POINTER, equal == nullptr);
    *equal = VARIANT_FALSE;
    // A null or foreign object is simply not equal: the answer is VARIANT_FALSE with S_OK, not an
    // error.
    if (other == nullptr)
        return S_OK;
    return com_guard([&]() -> HRESULT {
        com_ptr<IDEToolbox> toolbox;
        if (FAILED(other->QueryInterface(toolbox.put())))
            return S_OK;
        unique_bstr alias;
        unique_bstr display_name;
        unique_bstr help_file;
        LONG help_context = 0;
        toolbox->get_Alias(alias.put());
        toolbox->get_DisplayName(display_name.put());
        toolbox->get_HelpFile(help_file.put());
        toolbox->get_HelpContext(&help_context);
        // "Roads" and "ROADS" count as the same text.
        const auto same_text = [](const std::wstring& mine, BSTR theirs) {
            return String(mine).CompareNoCase(String(text_of(theirs))) == 0;
        };
        if (!same_text(m_fields.alias, alias.get()) || !same_text(m_fields.display_name, display_name.get()) ||
            !same_text(m_fields.help_file, help_file.get()) || help_context != m_fields.help_context)
            return S_OK;
        // The base is asked last, when the toolbox fields already match, and its answer is the
        // final one.
        return DEDataset::IsEqual(other, equal);
    });
}

STDMETHODIMP DEToolbox::IsIdentical(IClone* other, VARIANT_BOOL* identical)
{
    return workspaces_detail::is_same_object(GetControllingUnknown(), other, identical);
}

// ---- IPersistStream ---------------------------------------------------------------------------

HRESULT DEToolbox::ReadStream(IStream* stream, DEToolbox& into)
{
    LARGE_INTEGER zero{};
    ULARGE_INTEGER start{};
    // Moving by zero from the current position only reports where the element starts, which need
    // not be the start of the stream.
    RETURN_HR_IF(E_FAIL, FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &start)));
    SHORT version = 0;
    RETURN_HR_IF(E_FAIL, FAILED(AfStreamRead(stream, &version)));
    // Compared unsigned, so that a word with its top bit set is refused and not taken for a small
    // version.
    RETURN_HR_IF(E_FAIL, static_cast<USHORT>(version) > newest_toolbox_version);
    // With an element starting at offset 100, the version word fills 100 and 101 and the base part
    // is tried at 102. If that fails, the stream goes back to 100 and the base reads from there,
    // taking those two bytes as its own.
    if (FAILED(into.DEDataset::Load(stream))) {
        LARGE_INTEGER back{};
        back.QuadPart = static_cast<LONGLONG>(start.QuadPart);
        RETURN_HR_IF(E_FAIL, FAILED(stream->Seek(back, STREAM_SEEK_SET, nullptr)));
        RETURN_HR_IF(E_FAIL, FAILED(into.DEDataset::Load(stream)));
        // S_FALSE is a success code that tells Load that only the base part was found.
        return S_FALSE;
    }
    RETURN_HR_IF(E_FAIL, FAILED(read_text(stream, into.m_fields.alias)));
    // Version 1 ends after the alias; the other three fields of `into` then keep their initial
    // values, empty texts and 0.
    if (version >= 2) {
        RETURN_HR_IF(E_FAIL, FAILED(read_text(stream, into.m_fields.display_name)));
        RETURN_HR_IF(E_FAIL, FAILED(read_text(stream, into.m_fields.help_file)));
        RETURN_HR_IF(E_FAIL, FAILED(AfStreamRead(stream, &into.m_fields.help_context)));
    }
    return S_OK;
}

STDMETHODIMP DEToolbox::Load(IStream* stream)
{
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    return com_guard([&]() -> HRESULT {
        // Read into a scratch element, so that a stream that fails half way changes nothing.
        com_ptr<IUnknown> holder;
        auto* scratch = new DEToolbox();
        // Takes over the reference the new object starts with, so the scratch element is released
        // on every way out.
        holder.attach(scratch->GetOwnUnknown());
        const HRESULT hr = ReadStream(stream, *scratch);
        // Lets S_FALSE through, since it is not a failure; the difference matters again below.
        RETURN_IF_FAILED(hr);
        // The qualified call copies the base part alone. DEToolbox::Assign would copy the toolbox
        // fields as well, even for a stream that had none.
        RETURN_HR_IF(E_FAIL, FAILED(DEDataset::Assign(static_cast<IClone*>(scratch))));
        // The unversioned layout has no toolbox fields; they keep their values.
        if (hr == S_OK)
            m_fields = scratch->m_fields;
        // Comes after the copying, as the element now matches what is stored.
        SetModified(false);
        return S_OK;
    });
}

STDMETHODIMP DEToolbox::Save(IStream* stream, BOOL clear_dirty)
{
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    return com_guard([&]() -> HRESULT {
        // The document version the stream carries picks an entry of the table, so the writer of
        // the stream decides the layout and not this element.
        const SHORT version = AfStreamGetSaveVersion(AfStreamGetDocumentVersion(stream),
                                                     static_cast<int>(std::size(toolbox_save_versions)), toolbox_save_versions);
        // Versions start at 1; a smaller answer means there is no form to write, and nothing has
        // been written yet.
        RETURN_HR_IF(E_FAIL, version < 1);
        RETURN_HR_IF(E_FAIL, FAILED(AfStreamWrite(stream, version)));
        RETURN_HR_IF(E_FAIL, FAILED(DEDataset::Save(stream, clear_dirty)));
        RETURN_HR_IF(E_FAIL, FAILED(write_text(stream, m_fields.alias)));
        // A version 1 stream drops the display name, the help file and the help context, matching
        // the same test in ReadStream.
        if (version >= 2) {
            RETURN_HR_IF(E_FAIL, FAILED(write_text(stream, m_fields.display_name)));
            RETURN_HR_IF(E_FAIL, FAILED(write_text(stream, m_fields.help_file)));
            RETURN_HR_IF(E_FAIL, FAILED(AfStreamWrite(stream, m_fields.help_context)));
        }
        if (clear_dirty)
            SetModified(false);
        return S_OK;
    });
}

// ---- IDocumentVersionSupport ----------------------------------------------------------------

STDMETHODIMP DEToolbox::IsSupportedAtVersion(LONG document_version, VARIANT_BOOL* supported)
{
    // The threshold is inclusive: 2 gives VARIANT_FALSE, 3 gives VARIANT_TRUE.
    RETURN_HR_IF(E_POINTER, supported == nullptr);
    *supported = document_version >= 3 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// The requested version is ignored; the replacement is made from the element's value interface.
STDMETHODIMP DEToolbox::ConvertToSupportedObject(LONG, IUnknown** object)
{
    return workspaces_detail::convert_to_text_value(static_cast<IGPValue*>(this), object);
}
