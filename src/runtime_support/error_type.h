// The result of every operation of the toolbox-format code.
#pragma once

#include <string>
#include <utility>

namespace utbx {

// code 0 is success; 1 a failure with a fixed English text; 5 a failed read, parse, write or
// save; other codes as the operation documents them (41 folder exists, 52 tool exists, a
// system error number for a failed folder operation). The message is the failure's text and
// is empty for most successes. A copy has its own code and message.
struct error_type {
    int code = 0;
    std::wstring message;

    error_type() = default;
    error_type(int c, std::wstring m) : code(c), message(std::move(m)) {}
    explicit error_type(int c) : code(c) {}

    bool ok() const noexcept { return code == 0; }
    bool failed() const noexcept { return code != 0; }
};

}  // namespace utbx
