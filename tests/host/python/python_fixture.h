// The fixture of the embedded Python host's tests: the classes are made as a library makes
// them (AfCreateInstance, context 23), the framework loading the built module named by the
// setting; the stub package is on PYTHONPATH; files go to a folder that deletes itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/framework/framework.h"
#include "host/framework/framework_classes.h"
#include "host/framework/python_host_interfaces.h"
#include "host/qorebase/Create.h"
#include "platform/system_fixtures.h"
#include "platform/windows.h"

namespace python_test {

inline std::wstring wide(const std::string& text) { return text::from_utf8(text); }

inline unique_bstr bstr(const std::wstring& text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

inline std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// Points the framework at the built module; every test process sets it before its first
// request for a Python class.
inline void use_built_module() { SetEnvironmentVariableW(L"VORN_PYTHON_HOST", wide(VORN_PYTHON_HOST_MODULE).c_str()); }

template <class I>
com_ptr<I> make(REFCLSID clsid)
{
    com_ptr<I> object;
    EXPECT_EQ(AfCreateInstance(clsid, nullptr, 23, uuidof<I>(), object.put_void()), S_OK);
    return object;
}

// The description of the thread's error info, emptying it.
inline std::wstring take_error_description()
{
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    unique_bstr text;
    info->GetDescription(text.put());
    return text_of(text.get());
}

class PythonHostTest : public ::testing::Test {
protected:
    PythonHostTest() : m_python_path(L"PYTHONPATH", wide(VORN_PYTHON_STUB_DIR).c_str()) { use_built_module(); }

    // Writes `text` (UTF-8) to `name` in the scratch folder; gives the full path.
    std::wstring write(const std::string& name, const std::string& text) const
    {
        const auto path = m_folder.path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return wide(path.string());
    }
    std::filesystem::path folder() const { return m_folder.path(); }

    system_test::scratch_folder m_folder;
    system_test::scoped_variable m_python_path;
};

}  // namespace python_test
