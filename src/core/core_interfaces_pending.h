// PENDING: interfaces that the tool base calls but that are not yet declared where they
// belong: some of the host framework (values that hold values, localizers, the layer,
// dataset and renderer roles met while taking an input's symbology). Each keeps the
// identifier it is known by where one is fixed; the others are ours. When the owners'
// headers land, this file goes and its users include those.
#pragma once

#include "host/framework/framework.h"
#include "host/framework/localizer_interfaces.h"
#include "host/model/model_interfaces.h"

// ---- host framework ------------------------------------------------------------------------

// A variable (a value that holds another value) is the model component's: IGPVariable.

// Offered by a layer value whose layer is tested: an object means the layer brings its own
// drawing and no renderer is taken from it.
COM_INTERFACE(IGPLayerTest, "D3DC9234-25C0-4920-A13F-D3B43673520B") : public IUnknown
{
    STDMETHOD(get_TestObject)(IUnknown** object) = 0;
};

// What a dataset behind a value tells about itself beyond IDataset.
COM_INTERFACE(IGPDatasetInfo, "D99B523F-7C3F-4DE3-9F79-4323F01D54BD") : public IUnknown
{
    // The source of the companion object of an output renderer, or null.
    STDMETHOD(get_CompanionSource)(IUnknown** source) = 0;
    // The index of the named field, -1 when there is none.
    STDMETHOD(FindField)(BSTR name, LONG* index) = 0;
};

// A layer that holds a renderer object.
COM_INTERFACE(IGPRendererHolder, "5FAA9DBD-AD5F-41C8-9FE1-2B33F5E0E9B9") : public IUnknown
{
    STDMETHOD(get_RendererObject)(IUnknown** renderer) = 0;
};

// A renderer object; Prepare(0) makes it ready for drawing outputs.
COM_INTERFACE(IGPRendererObject, "BA7C55BC-6111-449F-A051-25245A19C2EA") : public IUnknown
{
    STDMETHOD(Prepare)(LONG flags) = 0;
};

// The renderer and its field source are the framework's (IGPRenderer, IGPRendererFieldSource).

// The companion object kept with an output renderer; answered only.
COM_INTERFACE(IGPRendererCompanion, "B611CE01-20E3-4FBC-ABE3-65A512F79367") : public IUnknown {};

// The roles of the pass over table-valued parameters of script tools: a parameter that keeps
// per-column lists of items, the data-type kinds that name a field source (the first
// column) and that take fields (later columns), and the tool helper's fields of a value.
COM_INTERFACE(IGPParameterColumnItems, "6E2B91F4-07D3-4C5A-A8E6-3F19D4B027C1") : public IUnknown
{
    // One element per column: the column's data type, or an IArray of per-row coded-value
    // domains; S_OK and null while none was set.
    STDMETHOD(get_ColumnItems)(IArray** columns) = 0;
    STDMETHOD(putref_ColumnItems)(IArray* columns) = 0;
};

// Answered by data types whose values are sources of fields.
COM_INTERFACE(IGPFieldSourceType, "B3D05A6C-E812-4F97-9C2B-71A4E6F0D385") : public IUnknown {};

// Answered by data types whose values are fields.
COM_INTERFACE(IGPFieldColumnType, "4A87C3E2-5B1F-4D09-B6E4-09C2F7A18D56") : public IUnknown
{
    STDMETHOD(AcceptsField)(IField* field, VARIANT_BOOL* accepts) = 0;
};

// The tool helper's fields of a value (a dataset's fields); S_FALSE and null for none.
COM_INTERFACE(IGPToolHelperFields, "D19E6F08-3C7A-4B52-8E41-A5F2B09C64E7") : public IUnknown
{
    STDMETHOD(GetValueFields)(IGPValue* value, IFields** fields) = 0;
};
