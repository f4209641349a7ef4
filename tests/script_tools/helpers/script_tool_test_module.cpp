// A library a script tool runs in process: its entries take the value texts, keep them for the
// test to read, and answer 0, or 3 when the first value is "fail".
#include <cstdint>
#include <string>

#include "platform/oleauto.h"
#include "vorn_toolbox/script_entry_points.h"

namespace {

std::wstring last_values;

std::int32_t keep(IStringArray* values)
{
    last_values.clear();
    LONG count = 0;
    if (values == nullptr || FAILED(values->get_Count(&count)))
        return 9;
    std::wstring first;
    for (LONG i = 0; i < count; ++i) {
        BSTR text = nullptr;
        values->get_Element(i, &text);
        const std::wstring value = text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
        SysFreeString(text);
        if (i == 0)
            first = value;
        last_values += (i > 0 ? L"|" : L"") + value;
    }
    return first == L"fail" ? 3 : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t execute_Join(IStringArray* values)
{
    return keep(values);
}

// What the last call was given, joined by '|'.
extern "C" __attribute__((visibility("default"))) const wchar_t* test_module_last_values()
{
    return last_values.c_str();
}

// Does nothing with what it is given; the benchmark's baseline calls it directly.
extern "C" __attribute__((visibility("default"))) std::int32_t execute_Count(IStringArray* values)
{
    LONG count = 0;
    return values != nullptr && SUCCEEDED(values->get_Count(&count)) ? 0 : 1;
}
