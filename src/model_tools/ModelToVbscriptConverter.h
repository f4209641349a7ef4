// The converter of a model tool to a VBScript script, listed in the model converters'
// component category: its texts for display and file filter, and the conversion through the
// engine with the VBScript callback.
#pragma once

#include "model_tools/ModelScriptConverterBase.h"

class ModelToVbscriptConverter final : public ModelScriptConverterBase {
public:
    explicit ModelToVbscriptConverter(IUnknown* outer = nullptr) noexcept;
    LPCWSTR GetClassName() const noexcept override { return L"ModelToVbscriptConverter"; }
};
