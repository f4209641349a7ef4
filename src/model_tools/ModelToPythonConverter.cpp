/*
 * Configures the shared converter base for Python through one compile-time table; construction
 * does nothing beyond passing that table and the outer object on.
 */
#include "model_tools/ModelToPythonConverter.h"

#include "vorn_toolbox/class_ids.h"

namespace {

constexpr ModelScriptConverterBase::texts python_texts{&CLSID_ModelToPythonConverter, &CLSID_ModelToPythonConverterEngineCallback,
                                                     5015, 5014, 5013, L"py", L"Python Scripts (*.py)|*.py|All files (*.*)|*.*|"};

}  // namespace

ModelToPythonConverter::ModelToPythonConverter(IUnknown* outer) noexcept : ModelScriptConverterBase(outer, python_texts) {}
