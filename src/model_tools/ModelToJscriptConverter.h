// The converter of a model tool to a JScript script, listed in the model converters'
// component category: its texts for display and file filter, and the conversion through the
// engine with the JScript callback.
#pragma once

#include "model_tools/ModelScriptConverterBase.h"

class ModelToJscriptConverter final : public ModelScriptConverterBase {
public:
    explicit ModelToJscriptConverter(IUnknown* outer = nullptr) noexcept;
    LPCWSTR GetClassName() const noexcept override { return L"ModelToJscriptConverter"; }
};
