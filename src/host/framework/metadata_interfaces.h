// The metadata component: a metadata document is one object (CLSID_MetadataDocument) that
// holds an XML element tree under the root element "metadata" and offers the property set
// (keys are element paths below the root, '/'-separated, each step the first child of that
// name; a value is the element's text as a BSTR, VT_EMPTY with S_OK for an element that is
// not there; setting one makes the element where missing), the element interface, the
// document interface, whose elements are handles (IUnknown) into the document's tree, the
// XML form, and the XML side of a metadata property set (its elements as XML nodes, and
// loading from XML text). Procwork makes it for templates and metadata files; tools and
// toolboxes keep it as their metadata. Its stream form, clone and comparison are those of a
// framework object whose bag holds the document's XML text.
//
// Places are counted with the three IUnknown operations first; the document interface
// keeps the places its callers know (find 7, name 8, child count 9, child 10, child by
// name 11, text 13, set text 15, insert 16, move 17, remove one 19, remove all 21, read
// attribute 23, set attribute 24, find by attribute 25, preparation 40), the others are
// reserved and answer E_NOTIMPL.
//
// An element handle stays safe after its element left the tree: every operation on it
// answers E_INVALIDARG then, as does a handle of another document.
#pragma once

#include "host/framework/system_interfaces.h"
#include "platform/guid.h"

inline constexpr CLSID CLSID_MetadataDocument = guid_from_literal("6E3B1D47-2F8A-4C95-B1D0-8A7E5C3F9E21");

// The deepest element path or tree the document takes, from a file, a stream or a caller.
inline constexpr int max_metadata_depth = 200;

COM_INTERFACE(IMetadataElement, "A41F7C2E-58B9-4D03-9E6A-2C7B1F80D935") : public IUnknown
{
    // Sets `name` of the element at `path`, made (with its ancestors) when missing. `mode`
    // is 0; the value is kept as its text. E_INVALIDARG for an empty path or name, a path
    // with an empty step or deeper than max_metadata_depth, or an object or array value.
    STDMETHOD(SetAttribute)(BSTR path, BSTR name, VARIANT value, LONG mode) = 0;
};

#define VORN_METADATA_RESERVED(place) STDMETHOD(Reserved##place)() = 0

COM_INTERFACE(IMetadataDocument, "3F7D2A91-C6E4-4B58-8D13-E95A07B2C6F4") : public IUnknown
{
    VORN_METADATA_RESERVED(4);
    VORN_METADATA_RESERVED(5);
    VORN_METADATA_RESERVED(6);
    // 7: the element at `path` ("" is the root); S_OK with null when there is none.
    // E_INVALIDARG for a path with an empty step or deeper than max_metadata_depth.
    STDMETHOD(FindElement)(BSTR path, IUnknown** element) = 0;
    STDMETHOD(GetElementName)(IUnknown* element, BSTR* name) = 0;
    STDMETHOD(GetChildCount)(IUnknown* element, LONG* count) = 0;
    // 10: E_INVALIDARG for an index outside the children.
    STDMETHOD(GetChild)(IUnknown* element, LONG index, IUnknown** child) = 0;
    // 11: the first child named `name`; S_OK with null when there is none.
    STDMETHOD(GetChildByName)(IUnknown* element, BSTR name, IUnknown** child) = 0;
    VORN_METADATA_RESERVED(12);
    // 13: the text as a BSTR VARIANT (empty text when it has none).
    STDMETHOD(GetElementText)(IUnknown* element, VARIANT* text) = 0;
    VORN_METADATA_RESERVED(14);
    // 15: the value is kept as its text; E_INVALIDARG for an object or array.
    STDMETHOD(SetElementText)(IUnknown* element, VARIANT text) = 0;
    // 16: a new child at `position` (-1, or beyond the last child, appends). E_INVALIDARG
    // for an empty name or a child that would lie deeper than max_metadata_depth.
    STDMETHOD(InsertChild)(IUnknown* parent, BSTR name, LONG position, IUnknown** child) = 0;
    // 17: the child at `from` moved to `to`; E_INVALIDARG for an index outside.
    STDMETHOD(MoveChild)(IUnknown* parent, LONG from, LONG to, IUnknown** child) = 0;
    VORN_METADATA_RESERVED(18);
    // 19: E_INVALIDARG for an index outside the children.
    STDMETHOD(RemoveChild)(IUnknown* parent, LONG index) = 0;
    VORN_METADATA_RESERVED(20);
    STDMETHOD(RemoveChildren)(IUnknown* element) = 0;
    VORN_METADATA_RESERVED(22);
    // 23: S_FALSE and a null text when the element has no such attribute.
    STDMETHOD(GetAttribute)(IUnknown* element, BSTR name, BSTR* value) = 0;
    // 24: the value is kept as its text; E_INVALIDARG for an empty name, an object or array.
    STDMETHOD(SetElementAttribute)(IUnknown* element, BSTR name, VARIANT value) = 0;
    // 25: the first child whose attribute `name` is `value` (exact); S_OK with null when none.
    STDMETHOD(FindChildByAttribute)(IUnknown* parent, BSTR name, BSTR value, IUnknown** child) = 0;
    VORN_METADATA_RESERVED(26);
    VORN_METADATA_RESERVED(27);
    VORN_METADATA_RESERVED(28);
    VORN_METADATA_RESERVED(29);
    VORN_METADATA_RESERVED(30);
    VORN_METADATA_RESERVED(31);
    VORN_METADATA_RESERVED(32);
    VORN_METADATA_RESERVED(33);
    VORN_METADATA_RESERVED(34);
    VORN_METADATA_RESERVED(35);
    VORN_METADATA_RESERVED(36);
    VORN_METADATA_RESERVED(37);
    VORN_METADATA_RESERVED(38);
    VORN_METADATA_RESERVED(39);
    // 40: made before an update; `flags` is 0. Makes sure the root exists.
    STDMETHOD(Prepare)(LONG flags) = 0;
};

#undef VORN_METADATA_RESERVED

// The whole document as XML text (root element "metadata", no declaration), for metadata
// files.
COM_INTERFACE(IMetadataXml, "D5A8E3C6-1B47-4F92-A0E8-6C3D9B17F45A") : public IUnknown
{
    STDMETHOD(get_Xml)(BSTR* text) = 0;
    // Replaces the document; E_FAIL for text that is no XML (an empty text among it), is
    // deeper than max_metadata_depth or has another root, which leaves the document as it
    // was.
    STDMETHOD(put_Xml)(BSTR text) = 0;
};

// The standard node interface of the platform's XML parser, as far as metadata readers use
// it: the node's markup.
COM_INTERFACE(IXMLDOMNode, "2933BF80-7B36-11D2-B20E-00C04F983E60") : public IUnknown
{
    // The element with its attributes and descendants as XML text, without declaration.
    STDMETHOD(get_xml)(BSTR* text) = 0;
};

// The XML side of a metadata property set: its elements as XML nodes.
COM_INTERFACE(IXmlPropertyNodes, "1E53DEAB-1808-4E27-9B6F-34BB746302D0") : public IUnknown
{
    // The element at `path`: "/metadata" for the root, then '/' and an element name per step
    // (the first child of that name). The node (IXMLDOMNode) reads the element as it is when
    // asked, and fails once it has left the document. S_OK with null when there is no such
    // element; E_INVALIDARG for a path that is no element path below "/metadata".
    STDMETHOD(GetNode)(BSTR path, IUnknown** node) = 0;
};

// Loading a metadata property set from XML text.
COM_INTERFACE(IXmlPropertyLoad, "01700025-EF62-47E3-BD1E-7A47D0696541") : public IUnknown
{
    // Replaces the set's document by the text's; as IMetadataXml put_Xml.
    STDMETHOD(LoadXml)(BSTR text) = 0;
};
