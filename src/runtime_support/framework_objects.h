// The framework objects that tools make for themselves: the geoprocessing utilities, the
// tool helper and the messages object. Each is made by its class identifier with no outer
// object and context 23, asked for IUnknown and then for its interface; on any failure the out-pointer is null and the failure is returned
// (E_NOINTERFACE when the object lacks the interface, E_FAIL when the creation answered
// S_OK without an object). E_POINTER for a null out-pointer.
#pragma once

#include "host/framework/framework.h"

HRESULT CreateGPUtilities(IGPUtilities** utilities);
// The utilities' second interface (the array comparison), from a new object.
HRESULT CreateGPUtilities2(IGPUtilities2** utilities);
HRESULT CreateGPToolHelper(IGPToolHelper** helper);
// The second interface of `helper`; null (E_NOINTERFACE, or E_POINTER for a null helper)
// when it has none.
HRESULT QueryGPToolHelper2(IGPToolHelper* helper, IGPToolHelper2** second);
HRESULT CreateMessagesObject(IGPMessages** messages);
// `object` asked for the framework's string list (count and text by index); null
// (E_NOINTERFACE, or E_POINTER for a null object) when it offers none.
HRESULT QueryStringList(IUnknown* object, IStringArray** list);
// `object` asked for the value interface of values that name a record set, the second of
// the two value kinds that refer to data by their text; null (E_NOINTERFACE, or E_POINTER
// for a null object) when it offers none.
HRESULT QueryGPValueExtension(IUnknown* object, IGPValueExtension** value);
