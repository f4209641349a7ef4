// The converter of a model tool to a Python script, listed in the model converters'
// component category: its texts for display and file filter, and the conversion through the
// engine with the Python callback.
#pragma once

#include "model_tools/ModelScriptConverterBase.h"

class ModelToPythonConverter final : public ModelScriptConverterBase {
public:
    explicit ModelToPythonConverter(IUnknown* outer = nullptr) noexcept;
    LPCWSTR GetClassName() const noexcept override { return L"ModelToPythonConverter"; }
};
