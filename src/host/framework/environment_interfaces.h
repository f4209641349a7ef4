// Environment settings as the framework hands them out: one named setting with its data type
// and value, the catalogue of the settings a host knows, and the model an environment manager
// serves for a validation or an update pass.
#pragma once

#include "host/framework/geoprocessing_interfaces.h"
#include "host/framework/system_interfaces.h"
#include "platform/guid.h"
#include "platform/unknwn.h"

// One environment setting: a name, its data type and its value. A framework object (IClone,
// IPersistStream): a copy has its own value.
inline constexpr CLSID CLSID_GPEnvironment = guid_from_literal("C3E1B7A2-5D40-4F8B-9E61-2A7D0B9C4E13");

COM_INTERFACE(IGPEnvironment, "5547046F-7777-4AB6-B52D-A7E76C824C6F") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(put_Name)(BSTR name) = 0;
    STDMETHOD(get_DataType)(IGPDataType** type) = 0;
    STDMETHOD(putref_DataType)(IGPDataType* type) = 0;
    // S_OK and null while no value is set.
    STDMETHOD(get_Value)(IGPValue** value) = 0;
    STDMETHOD(putref_Value)(IGPValue* value) = 0;
    // A copy with its own value.
    STDMETHOD(Clone)(IGPEnvironment** copy) = 0;
};

// Whether a setting was given on purpose (by a user or a document) rather than taken over
// as it stood; false for a new setting. Kept with the setting and its copies.
COM_INTERFACE(IGPEnvironmentState, "D7715B79-5150-4A70-8C0E-79A4AB5F69DE") : public IUnknown
{
    STDMETHOD(get_IsSet)(VARIANT_BOOL* set) = 0;
    STDMETHOD(put_IsSet)(VARIANT_BOOL set) = 0;
};

// The settings an environment manager knows, each with its data type; answered by the
// framework's environment manager. What is handed out is always a new copy, so a caller may
// give it a value of its own.
COM_INTERFACE(IGPEnvironmentCatalog, "4E0B7C35-91A2-4F6D-B8E3-6D25C0A1F7B9") : public IUnknown
{
    // Every known setting in catalogue order: a new array of IGPEnvironment, each holding the
    // manager's value of that name when one is set as text, else none.
    STDMETHOD(get_Environments)(IArray** environments) = 0;
    // The setting of exactly that name as such a copy; S_FALSE and null for a name the
    // catalogue does not hold.
    STDMETHOD(FindEnvironment)(BSTR name, IGPEnvironment** environment) = 0;
};

// The settings of an environment manager as environment objects (the same answers as its
// IGPEnvironmentCatalog::FindEnvironment).
COM_INTERFACE(IGPEnvironmentValues, "FA365292-DB48-438A-860C-3CC58BF5B43A") : public IUnknown
{
    // A copy of the setting of exactly that name, holding the manager's value; S_FALSE and
    // null for a name the manager does not know.
    STDMETHOD(FindEnvironment)(BSTR name, IGPEnvironment** environment) = 0;
};

// Which model an environment manager or a model's environment list serves, lent for a
// validation or an update pass and taken back afterwards. Never stored, cloned or compared.
COM_INTERFACE(IMdModelContext, "ABE9DAF6-69DD-4B6A-848B-857369170187") : public IUnknown
{
    // S_OK and null while no model is lent.
    STDMETHOD(get_Model)(IUnknown** model) = 0;
    STDMETHOD(putref_Model)(IUnknown* model) = 0;
};
