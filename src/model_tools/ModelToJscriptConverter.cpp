/*
 * Supplies the shared converter base with the JScript constants it works from: two class IDs,
 * three numbers, the file extension and the filter text.
 */
#include "model_tools/ModelToJscriptConverter.h"

#include "vorn_toolbox/class_ids.h"

namespace {

constexpr ModelScriptConverterBase::texts jscript_texts{&CLSID_ModelToJscriptConverter, &CLSID_ModelToJscriptConverterEngineCallback,
                                                     5012, 5011, 5010, L"js", L"JScript Scripts (*.js)|*.js|All files (*.*)|*.*|"};

}  // namespace

ModelToJscriptConverter::ModelToJscriptConverter(IUnknown* outer) noexcept : ModelScriptConverterBase(outer, jscript_texts) {}
