// PENDING: interfaces of the host's geoprocessing framework (and one of the COM frame) that
// this folder calls, declared here until their own headers are on this branch. Private to
// runtime_support and its tests; include nothing of it elsewhere. When the framework's
// headers land, this file goes and its users include those instead: the declarations here
// follow the framework's names, identifiers and operation orders, so the users do not
// change.
#pragma once

#include "platform/oleauto.h"
#include "platform/unknwn.h"

// ---- XML serialisation (framework) ---------------------------------------------------------
// Only the operations up to GetString are called here; the rest keep the table's order.
COM_INTERFACE(IXMLSerializeData, "CC61CEC8-50CD-4FD1-A654-7BAC6036548F") : public IUnknown
{
    // The index of the first child named `name` (exact comparison), or -1.
    STDMETHOD(Find)(BSTR name, LONG* index) = 0;
    // The child's text; E_INVALIDARG for an index outside the children.
    STDMETHOD(GetString)(LONG index, BSTR* value) = 0;
    STDMETHOD(GetInteger)(LONG index, LONG* value) = 0;
    STDMETHOD(GetDouble)(LONG index, DOUBLE* value) = 0;
    STDMETHOD(GetBoolean)(LONG index, VARIANT_BOOL* value) = 0;
    STDMETHOD(GetObject)(LONG index, BSTR name_space, BSTR type_name, IUnknown** value) = 0;
    STDMETHOD(AddString)(BSTR name, BSTR value) = 0;
    STDMETHOD(AddInteger)(BSTR name, LONG value) = 0;
    STDMETHOD(AddDouble)(BSTR name, DOUBLE value) = 0;
    STDMETHOD(AddBoolean)(BSTR name, VARIANT_BOOL value) = 0;
    STDMETHOD(AddObject)(BSTR name, IUnknown* value) = 0;
    STDMETHOD(get_TypeName)(BSTR* type_name) = 0;
    STDMETHOD(get_TypeNamespaceURI)(BSTR* name_space) = 0;
    STDMETHOD(SetType)(BSTR name_space, BSTR type_name) = 0;
};

// ---- Variant persistence (framework) -------------------------------------------------------
// An object that persists itself through the framework's variant stream. Only asked for
// here, never called, so its operations are left to the framework's header.
COM_INTERFACE(IPersistVariant, "4A825823-C946-4A10-BE90-13D18C7F6827") : public IUnknown {};
