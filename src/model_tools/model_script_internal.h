// What the three script callbacks share: reading the model tool, its model and the model's
// elements, and the local time of a script's preamble.
#pragma once

#include <string>
#include <string_view>

#include "host/framework/domain_interfaces.h"
#include "host/model/model_interfaces.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "vorn_toolbox/model_script_converter.h"

namespace model_script {

inline constexpr LONG parameter_type_derived = 2;

inline std::wstring wide(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// The text into *out as a new BSTR.
HRESULT AnswerText(const std::wstring& text, BSTR* out);

// The value's text; empty for a null value. A failed request is returned.
HRESULT ValueText(IGPValue* value, std::wstring& text);

// The name of a model element (E_FAIL for an object that is none).
HRESULT ElementName(IUnknown* element, std::wstring& name);

// The model of a model tool (null when it has none).
com_ptr<IMdModel> ToolModel(IGPModelTool* tool);

// The model's own environment settings: S_OK and null for a model without a settings object.
HRESULT ModelEnvironments(IMdModel* model, IMdEnvironments** environments);

// The current local time in the C locale: "%Y-%m-%d %H:%M:%S" for `long_form` false, else
// "%a %b %d %Y %I:%M:%S %p" (English day and month names, AM or PM).
std::wstring LocalTimeText(bool long_form);

// The last component of a path (either separator), and that without its extension.
std::wstring FileNameOf(std::wstring_view path);
std::wstring BaseNameOf(std::wstring_view path);

// The name of the first code of the parameter's coded-value domain that equals `value`
// (IClone is-equal); false when the domain is none or no code equals it. With
// `need_data_type_codes` the parameter's data type must answer IGPDataTypeCodes as well.
bool CodeName(IGPParameter* parameter, IGPValue* value, bool need_data_type_codes, std::wstring& name);

}  // namespace model_script
