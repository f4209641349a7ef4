// The framework's general-purpose interfaces: containers, property sets, class identifier
// holders, string lists, cloning, and the XML and JSON serialisation services.
//
// Every getter hands out a counted reference or a BSTR that the caller frees; a failure is
// a negative HRESULT and leaves the out-parameter null (or zero).
#pragma once

#include "platform/objidl.h"
#include "platform/oleauto.h"
#include "platform/unknwn.h"

// A growable list of object references.
COM_INTERFACE(IArray, "AAFB54D9-AAF8-11D2-87F3-0000F8751720") : public IUnknown
{
    STDMETHOD(get_Count)(LONG* count) = 0;
    // E_INVALIDARG for an index outside 0..count-1.
    STDMETHOD(get_Element)(LONG index, IUnknown** element) = 0;
    // Appends a counted reference; null elements are kept as null.
    STDMETHOD(Add)(IUnknown* element) = 0;
    STDMETHOD(Remove)(LONG index) = 0;
    STDMETHOD(RemoveAll)() = 0;
};

// Named VARIANT values; names compare without regard to ASCII case.
COM_INTERFACE(IPropertySet, "F0BA6ABC-8E9F-11D0-B4AB-0000F8037368") : public IUnknown
{
    STDMETHOD(get_Count)(LONG* count) = 0;
    // E_FAIL, with *value VT_EMPTY, for a name that is not set.
    STDMETHOD(GetProperty)(BSTR name, VARIANT* value) = 0;
    // `names` is a BSTR array; *values a VARIANT array of the same length (VT_EMPTY where
    // a name is not set).
    STDMETHOD(GetProperties)(VARIANT names, VARIANT* values) = 0;
    // Sets or replaces; the value is copied.
    STDMETHOD(SetProperty)(BSTR name, VARIANT value) = 0;
    STDMETHOD(SetProperties)(VARIANT names, VARIANT values) = 0;
    STDMETHOD(IsEqual)(IPropertySet* other, VARIANT_BOOL* equal) = 0;
    // Two arrays (BSTR names, VARIANT values) in the order the properties were first set.
    STDMETHOD(GetAllProperties)(VARIANT* names, VARIANT* values) = 0;
    // S_FALSE when the name was not set.
    STDMETHOD(RemoveProperty)(BSTR name) = 0;
};

// A class or interface identifier held as a value: its text "{...}" in a BSTR VARIANT.
COM_INTERFACE(IUID, "C341A061-30EE-4E26-82FF-2BD720070A59") : public IUnknown
{
    STDMETHOD(get_Value)(VARIANT* value) = 0;
    // Takes a BSTR holding a GUID text in braces (either case); E_INVALIDARG otherwise,
    // leaving the old value.
    STDMETHOD(put_Value)(VARIANT value) = 0;
    // Makes a new random identifier.
    STDMETHOD(Generate)() = 0;
};

// The identifier an `IUID` holds, as a GUID. E_FAIL while none is set.
COM_INTERFACE(IUIDClassID, "8C37AFC4-A892-4117-A5B1-FBED340707BB") : public IUnknown
{
    STDMETHOD(get_ClassID)(CLSID* clsid) = 0;
};

// A forward cursor over texts. Next answers S_FALSE and a null text at the end.
COM_INTERFACE(IEnumBSTR, "F71BE892-DF10-4915-BFD9-894D7DDD2973") : public IUnknown
{
    STDMETHOD(Next)(BSTR* text) = 0;
    STDMETHOD(Reset)() = 0;
};

// Appends to the list an `IEnumBSTR` walks.
COM_INTERFACE(IEnumBSTRAdd, "0C39CB39-FD27-49DA-89D2-FC3F017064F9") : public IUnknown
{
    STDMETHOD(Add)(BSTR text) = 0;
};

// A list of texts with random access.
COM_INTERFACE(IStringArray, "2DB95074-4064-4DAA-B73D-54A49DCC9BBA") : public IUnknown
{
    STDMETHOD(get_Count)(LONG* count) = 0;
    // E_INVALIDARG for an index outside 0..count-1.
    STDMETHOD(get_Element)(LONG index, BSTR* text) = 0;
    STDMETHOD(Add)(BSTR text) = 0;
    STDMETHOD(RemoveAll)() = 0;
};

// The platform's string list: texts in order with insertion, removal and search by
// position. Answered with IClone and IPersistStream (equal lists hold the same texts in the
// same order).
COM_INTERFACE(IStringList, "206216C9-7253-4A4D-92DD-60329FD9D792") : public IUnknown
{
    STDMETHOD(get_Count)(LONG* count) = 0;
    // E_INVALIDARG for an index outside 0..count-1.
    STDMETHOD(get_Element)(LONG index, BSTR* text) = 0;
    // Appends; a null text as an empty one.
    STDMETHOD(Add)(BSTR text) = 0;
    // E_INVALIDARG for an index outside 0..count-1; the list is unchanged then.
    STDMETHOD(RemoveAt)(LONG index) = 0;
    // Inserts before `index`; `index` equal to the count appends. E_INVALIDARG outside
    // 0..count.
    STDMETHOD(InsertAt)(LONG index, BSTR text) = 0;
    // The position of the first text equal to `text` (unit by unit, or ignoring the case of
    // letters when `ignore_case` is VARIANT_TRUE); S_FALSE and -1 when none is.
    STDMETHOD(Find)(BSTR text, VARIANT_BOOL ignore_case, LONG* index) = 0;
};

COM_INTERFACE(IClone, "9BFF8AEB-E415-11D0-943C-080009EEBECB") : public IUnknown
{
    // A new object of the same class with equal state.
    STDMETHOD(Clone)(IClone** clone) = 0;
    // Takes over the state of `source`, which must be of the same class (E_INVALIDARG).
    STDMETHOD(Assign)(IClone* source) = 0;
    // VARIANT_TRUE when `other` has the same class and equal state.
    STDMETHOD(IsEqual)(IClone* other, VARIANT_BOOL* equal) = 0;
    // VARIANT_TRUE when `other` is this very object.
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) = 0;
};

struct IXMLSerializeData;

// An object that writes itself into, and reads itself from, an XML element.
COM_INTERFACE(IXMLSerialize, "F0021676-792F-4A61-8859-5EB4FB86CFA0") : public IUnknown
{
    STDMETHOD(Serialize)(IXMLSerializeData* data) = 0;
    STDMETHOD(Deserialize)(IXMLSerializeData* data) = 0;
};

// The element an `IXMLSerialize` object writes to or reads from: named child elements in
// order, each a text, an integer, a real, a boolean or an object.
COM_INTERFACE(IXMLSerializeData, "CC61CEC8-50CD-4FD1-A654-7BAC6036548F") : public IUnknown
{
    // The index of the first child named `name` (exact comparison), or -1.
    STDMETHOD(Find)(BSTR name, LONG* index) = 0;
    // The child's text; E_INVALIDARG for an index outside the children.
    STDMETHOD(GetString)(LONG index, BSTR* value) = 0;
    // E_FAIL when the text is not an integer, a real or a boolean.
    STDMETHOD(GetInteger)(LONG index, LONG* value) = 0;
    STDMETHOD(GetDouble)(LONG index, DOUBLE* value) = 0;
    STDMETHOD(GetBoolean)(LONG index, VARIANT_BOOL* value) = 0;
    // The object a child holds, made by its stored class identifier (only classes already
    // in the process are made); S_FALSE and null for a child that holds no object.
    STDMETHOD(GetObject)(LONG index, BSTR name_space, BSTR type_name, IUnknown** value) = 0;
    STDMETHOD(AddString)(BSTR name, BSTR value) = 0;
    STDMETHOD(AddInteger)(BSTR name, LONG value) = 0;
    STDMETHOD(AddDouble)(BSTR name, DOUBLE value) = 0;
    STDMETHOD(AddBoolean)(BSTR name, VARIANT_BOOL value) = 0;
    // The object must offer IXMLSerialize or be one of the framework's own objects; a null
    // object is written as an empty child.
    STDMETHOD(AddObject)(BSTR name, IUnknown* value) = 0;
    STDMETHOD(get_TypeName)(BSTR* type_name) = 0;
    STDMETHOD(get_TypeNamespaceURI)(BSTR* name_space) = 0;
    // The type name and namespace written for the element.
    STDMETHOD(SetType)(BSTR name_space, BSTR type_name) = 0;
};

// The namespace of the framework's XML types, written with each element's type name.
inline constexpr wchar_t framework_xml_namespace[] = L"http://www.vorn.com/schemas/Lumorex";
// The namespace of the framework's version 2.9.0 XML documents, which callers hand to the
// serializer as the option "VornDocumentNamespace".
inline constexpr wchar_t framework_xml_document_namespace[] = L"http://www.vorn.com/schemas/Lumorex/2.9.0";

// Named flags for the XML serializer ("IgnoreObjectCreationFailure", "XMLBinary", ...).
COM_INTERFACE(IXMLFlags, "CC8DD994-C7AC-4054-AE86-C0667DC7B57A") : public IUnknown
{
    STDMETHOD(SetFlag)(BSTR name, VARIANT_BOOL value) = 0;
    // An unset flag reads VARIANT_FALSE.
    STDMETHOD(GetFlag)(BSTR name, VARIANT_BOOL* value) = 0;
};

// An XML document loaded from a file, held as text.
COM_INTERFACE(IXMLFileStream, "15783A48-FDE2-433D-A862-BD4B21DCD3EF") : public IUnknown
{
    // Reads the file (UTF-8, a byte-order mark skipped; bytes that are not UTF-8 read as
    // U+FFFD). E_FAIL, with the old document kept, for a file that cannot be read or is
    // larger than max_xml_file_size.
    STDMETHOD(LoadFromFile)(BSTR path) = 0;
    // The document's text; empty before a load.
    STDMETHOD(get_Text)(BSTR* text) = 0;
};

inline constexpr unsigned long long max_xml_file_size = 64ull << 20;

// Reads an XML document from a source (an IXMLFileStream) for the XML serializer.
COM_INTERFACE(IXMLReader, "0A061430-A8B1-47B8-86F3-FE7DFFBE4BA5") : public IUnknown
{
    // Takes the source's document; E_INVALIDARG for a source that is no XML file stream,
    // E_FAIL (the reader keeps what it had) for text that is not well-formed XML.
    STDMETHOD(ReadFrom)(IUnknown* source) = 0;
    // The document element's name; empty before a read.
    STDMETHOD(get_LocalName)(BSTR* name) = 0;
    // The document read, as text.
    STDMETHOD(get_Text)(BSTR* text) = 0;
    // The localized display name a localization file gives: the document element's
    // attribute "displayname"; empty when it has none or before a read.
    STDMETHOD(get_LocalizedDisplayName)(BSTR* name) = 0;
};

// Writes an object as XML text and reads one back. The object must offer IXMLSerialize or
// be one of the framework's own objects; reading makes the object only from the class
// table (a stored class identifier never loads a module). `options` and `flags` may be
// null; under the flag "IgnoreObjectCreationFailure" a nested object of an unknown class
// reads as null instead of failing the read.
COM_INTERFACE(IXMLSerializer, "A2A23FF7-347B-4656-8CE9-F0F89DC50637") : public IUnknown
{
    STDMETHOD(WriteObjectToString)(IUnknown* object, IPropertySet* options, IXMLFlags* flags, BSTR* text) = 0;
    // E_FAIL (with error info) for malformed text or a class that is not in the process.
    STDMETHOD(ReadObjectFromString)(BSTR text, IPropertySet* options, IXMLFlags* flags, IUnknown** object) = 0;
    // ReadObjectFromString of the document `reader` read; E_UNEXPECTED before it read one.
    STDMETHOD(ReadObject)(IXMLReader* reader, IPropertySet* options, IXMLFlags* flags, IUnknown** object) = 0;
};

// A JSON document held as text. ParseJSON accepts one JSON value (E_FAIL, nothing changed,
// when the text is not JSON); ToJSONString gives it back in compact form.
COM_INTERFACE(IJSONObject, "1C732484-05DA-466E-B5F3-982827A2583C") : public IUnknown
{
    STDMETHOD(ParseJSON)(BSTR text) = 0;
    STDMETHOD(ToJSONString)(BSTR* text) = 0;
};

// An object that writes itself into, and reads itself from, a JSON object.
COM_INTERFACE(IJSONSerialize, "6D7E3A0F-78EA-4859-AA1B-0D9245E9128C") : public IUnknown
{
    STDMETHOD(ToJSONObject)(IJSONObject* json, IPropertySet* options) = 0;
    STDMETHOD(FromJSONObject)(IJSONObject* json, IPropertySet* options) = 0;
};

// A stream over one memory block that can also adopt a block and hand its whole content
// back. Answers IStream as well.
COM_INTERFACE(IMemoryBlobStream, "BC92995F-E736-11D0-9A93-080009EC734B") : public IUnknown
{
    // Takes over `size` bytes allocated with CoTaskMemAlloc; the stream frees them.
    // E_INVALIDARG for a null block with a size other than 0.
    STDMETHOD(AttachMemory)(BYTE* block, ULONG size) = 0;
    // The stream's bytes: a pointer valid until the next change of the stream, and their
    // count.
    STDMETHOD(ExportMemory)(const BYTE** block, ULONG* size) = 0;
    STDMETHOD(put_Size)(ULONG size) = 0;
    STDMETHOD(get_Size)(ULONG* size) = 0;
};

inline constexpr IID IID_IArray = uuidof<IArray>();
inline constexpr IID IID_IPropertySet = uuidof<IPropertySet>();
inline constexpr IID IID_IUID = uuidof<IUID>();
inline constexpr IID IID_IEnumBSTR = uuidof<IEnumBSTR>();
inline constexpr IID IID_IClone = uuidof<IClone>();
inline constexpr IID IID_IXMLSerialize = uuidof<IXMLSerialize>();
inline constexpr IID IID_IJSONSerialize = uuidof<IJSONSerialize>();

// An object that persists itself through the framework's variant stream. Only asked for, never
// called, by the library.
COM_INTERFACE(IPersistVariant, "4A825823-C946-4A10-BE90-13D18C7F6827") : public IUnknown {};

// The version of the server a document is published to, as the host knows it: a text such
// as "10.9", empty when no server is known. `reserved` is not read.
COM_INTERFACE(IServerVersionInfo, "F32CEF98-3A2E-487E-89CD-59DCC109182A") : public IUnknown
{
    STDMETHOD(GetVersionText)(BSTR reserved, BSTR* version) = 0;
};
