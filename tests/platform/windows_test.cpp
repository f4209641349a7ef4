// The umbrella header stands on its own, and the fixed layouts the stored formats rely on hold.
#include "platform/windows.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsHeader, FixedLayouts)
{
    static_assert(sizeof(GUID) == 16);
    static_assert(sizeof(HRESULT) == 4 && sizeof(LONG) == 4 && sizeof(DWORD) == 4);
    static_assert(sizeof(VARIANT_BOOL) == 2 && VARIANT_TRUE == -1);
    static_assert(E_FAIL == static_cast<HRESULT>(0x80004005u));
    static_assert(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) == static_cast<HRESULT>(0x80070002u));
    static_assert(HRESULT_FROM_WIN32(ERROR_SUCCESS) == S_OK);
    static_assert(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x34) == static_cast<HRESULT>(0x80040034u));
    SUCCEED();
}

}  // namespace
