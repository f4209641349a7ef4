/*
 * Ties the VBScript converter's class ID to its callback's class ID, file extension and filter by
 * passing one constant table to the shared base constructor.
 */
#include "model_tools/ModelToVbscriptConverter.h"

#include "vorn_toolbox/class_ids.h"

namespace {

constexpr ModelScriptConverterBase::texts vbscript_texts{&CLSID_ModelToVbscriptConverter, &CLSID_ModelToVbscriptConverterEngineCallback,
                                                     5027, 5026, 5025, L"vbs", L"VBScript Scripts (*.vbs)|*.vbs|All files (*.*)|*.*|"};

}  // namespace

ModelToVbscriptConverter::ModelToVbscriptConverter(IUnknown* outer) noexcept : ModelScriptConverterBase(outer, vbscript_texts) {}
