// The metadata component's document: one object (CLSID_MetadataDocument) that holds an XML
// element tree under the root element "metadata" and answers three interfaces over it:
// IPropertySet by key path (the text of the element at "a/b/c", made where missing), the
// element interface IMetadataElement (attributes by element path) and the document
// interface IMetadataDocument (elements as handles). Procwork makes it for templates and
// metadata files; tools and toolboxes keep it as their metadata.
//
// Key and element paths are element names below the root joined by '/'; each step takes the
// first child of that name. Element handles are objects of the document (IUnknown); a handle
// stays valid after its element is removed from the tree (changing it then changes nothing
// that is stored). A handle of another document is E_INVALIDARG. Absent elements are S_OK
// with a null handle.
#pragma once

#include "host/framework/system_interfaces.h"
#include "platform/guid.h"

inline constexpr CLSID CLSID_MetadataDocument = guid_from_literal("4C1D8F2A-7B3E-4E59-A6D0-95C2E8B17F34");

// The deepest element path or tree the document takes, from a file, a stream or a caller.
inline constexpr int max_metadata_depth = 200;

COM_INTERFACE(IMetadataElement, "B7E2C941-3A6D-4F08-8C15-D29E6A4B0F73") : public IUnknown
{
    // Sets the attribute `name` of the element at `path` (made where missing) to the text of
    // `value` (a BSTR; a null BSTR sets an empty text). `mode` is 0. E_INVALIDARG for an
    // empty path or name, or a value that is no BSTR.
    STDMETHOD(SetAttribute)(BSTR path, BSTR name, VARIANT value, LONG mode) = 0;
};

// The operations in the order of their places in the interface that the tool and the
// toolbox rely on; the places that no caller uses are not declared.
COM_INTERFACE(IMetadataDocument, "5A9F03D6-E18B-4C27-B4F1-7D60C3A2E58B") : public IUnknown
{
    // The whole document as XML text, and replacing it (E_FAIL, nothing changed, for text
    // that is not well-formed, deeper than max_metadata_depth or not rooted at "metadata").
    STDMETHOD(get_Xml)(BSTR* text) = 0;
    STDMETHOD(put_Xml)(BSTR text) = 0;
    // The root element.
    STDMETHOD(get_Root)(IUnknown** element) = 0;
    // The element at `path`, or null.
    STDMETHOD(FindElement)(BSTR path, IUnknown** element) = 0;
    STDMETHOD(GetElementName)(IUnknown* element, BSTR* name) = 0;
    STDMETHOD(GetChildCount)(IUnknown* element, LONG* count) = 0;
    // E_INVALIDARG for an index outside 0..count-1.
    STDMETHOD(GetChild)(IUnknown* element, LONG index, IUnknown** child) = 0;
    // The first child named `name`, or null.
    STDMETHOD(FindChild)(IUnknown* element, BSTR name, IUnknown** child) = 0;
    // The first child named `name` whose attribute `attribute` equals `value` exactly, or null.
    STDMETHOD(FindChildByAttribute)(IUnknown* element, BSTR name, BSTR attribute, BSTR value, IUnknown** child) = 0;
    // The element's text as a BSTR VARIANT (empty text when it has none).
    STDMETHOD(GetElementText)(IUnknown* element, VARIANT* text) = 0;
    STDMETHOD(GetAttributeCount)(IUnknown* element, LONG* count) = 0;
    // Replaces the element's text by the text of a BSTR VARIANT (E_INVALIDARG otherwise).
    STDMETHOD(SetElementText)(IUnknown* element, VARIANT text) = 0;
    // Inserts a new element `name` before the child at `position`; -1, or a position at or
    // beyond the number of children, appends. The new element in *child.
    STDMETHOD(InsertChild)(IUnknown* parent, BSTR name, LONG position, IUnknown** child) = 0;
    // Moves the child at `from` to the place `to` (both inside 0..count-1, else
    // E_INVALIDARG); the moved child in *child.
    STDMETHOD(MoveChild)(IUnknown* parent, LONG from, LONG to, IUnknown** child) = 0;
    STDMETHOD(GetAttributeName)(IUnknown* element, LONG index, BSTR* name) = 0;
    // E_INVALIDARG for an index outside 0..count-1.
    STDMETHOD(RemoveChild)(IUnknown* parent, LONG index) = 0;
    // S_FALSE when the element had no such attribute.
    STDMETHOD(RemoveAttribute)(IUnknown* element, BSTR name) = 0;
    STDMETHOD(RemoveChildren)(IUnknown* element) = 0;
    // The attribute's text; S_FALSE and a null text when the element has no such attribute.
    STDMETHOD(GetAttribute)(IUnknown* element, BSTR name, BSTR* value) = 0;
    // Sets an attribute to the text of a BSTR VARIANT (E_INVALIDARG otherwise).
    STDMETHOD(SetAttribute)(IUnknown* element, BSTR name, VARIANT value) = 0;
    // Made before an update; `flags` is 0. The document needs no preparation: S_OK.
    STDMETHOD(PrepareUpdate)(LONG flags) = 0;
};
