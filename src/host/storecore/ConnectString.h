// Storecore's connection-string splitter: "NAME=value;NAME=value", as workspace factories
// write their connection strings.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/win_error.h"
#include "platform/win_types.h"

// Splits `text` into (name, value) tokens in their order. Tokens are separated by ';'; a
// token's name is the text before its first '=' and its value the rest, each without the
// blanks around it. A value in double quotes may hold ';' and '='; a doubled quote inside
// stands for one. Empty tokens are passed over. A token without '=' or with an empty name,
// or an unterminated quote: E_INVALIDARG, and `tokens` is left as it was.
HRESULT ParseConnectString(const std::wstring& text, std::vector<std::pair<std::wstring, std::wstring>>& tokens);
