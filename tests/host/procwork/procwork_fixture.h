// Small helpers of the Procwork tests: coclasses, parameters, settings and a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "host/procwork/GeoprocessingUtil.h"
#include "platform/windows.h"

namespace procwork_test {

// A failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The test runs on after it, so callers that need the object should check it.
template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<I> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, 23, uuidof<I>(), object.put_void()), S_OK);
    return object;
}

// The wrapper frees the string. Used as a temporary in a call, it lives until the full expression
// ends, so passing its get() as an argument is valid for that call.
inline unique_bstr bstr(const wchar_t* text) { return unique_bstr(SysAllocString(text)); }

// The length comes from the BSTR itself, so embedded null characters survive; a null BSTR reads as
// empty.
inline std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// The parameter is filled through its edit interface and returned as IGPParameter. A null
// value_text creates the value without any text.
inline com_ptr<IGPParameter> parameter(const wchar_t* name, REFCLSID type_class, const wchar_t* value_text,
                                       LONG direction = 0, LONG type = 0)
{
    auto edit = create<IGPParameterEdit>(CLSID_GPParameter);
    auto data_type = create<IGPDataType>(type_class);
    edit->put_Name(bstr(name).get());
    edit->putref_DataType(data_type.get());
    edit->put_Direction(direction);
    edit->put_ParameterType(type);
    com_ptr<IGPValue> value;
    data_type->CreateValue(value_text ? bstr(value_text).get() : nullptr, value.put());
    edit->putref_Value(value.get());
    return edit.as<IGPParameter>();
}

inline std::wstring value_text(IGPParameter* parameter)
{
    com_ptr<IGPValue> value;
    parameter->get_Value(value.put());
    unique_bstr text;
    if (value)
        value->GetAsText(text.put());
    return text_of(text.get());
}

// Sets or clears a setting for the test's lifetime.
class ScopedSetting {
public:
    // Only the name's pointer is kept for the destructor, so the name must outlive the object, as
    // a literal does.
    ScopedSetting(const wchar_t* name, const wchar_t* value) : m_name(name) { SetEnvironmentVariableW(name, value); }
    // The variable is removed, not put back to what it was before.
    ~ScopedSetting() { SetEnvironmentVariableW(m_name, nullptr); }
    // A copy would clear the setting when the first of the two objects is destroyed.
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    const wchar_t* m_name;
};

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        std::random_device random;
        // The random suffix keeps test runs at the same time out of each other's folders.
        m_path = std::filesystem::temp_directory_path() / ("procwork_test_" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder()
    {
        // The overload with an error code does not report failures by throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::wstring wide(const std::string& below = {}) const
    {
        // Appending an empty name to a path would add a trailing separator, so that case is
        // handled apart.
        return text::from_utf8((below.empty() ? m_path : m_path / below).string());
    }
    void write(const std::string& below, const std::string& bytes) const
    {
        // Missing parent folders are created first, because opening a file for writing does not
        // create them.
        std::filesystem::create_directories((m_path / below).parent_path());
        std::ofstream(m_path / below, std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as empty.
    std::string read(const std::string& below) const
    {
        std::ifstream in(m_path / below, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_path;
};

}  // namespace procwork_test
