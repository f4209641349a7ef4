#include "runtime_support/framework_objects.h"

#include <gtest/gtest.h>

#include "host/framework/framework.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_values.h"
#include "platform/com_activation.h"
#include "platform/unique_any.h"

namespace {

TEST(FrameworkObjects, StringListIsTheFrameworksTextList)
{
    com_ptr<IUnknown> list;
    ASSERT_EQ(CoCreateInstance(CLSID_StrArray, nullptr, 23, IID_IUnknown, list.put_void()), S_OK);
    com_ptr<IStringArray> texts;
    ASSERT_EQ(QueryStringList(list.get(), texts.put()), S_OK);
    ASSERT_TRUE(texts);
    const unique_bstr x(SysAllocString(L"x"));
    texts->Add(x.get());
    LONG count = 0;
    texts->get_Count(&count);
    EXPECT_EQ(count, 1);

    // A value is no string list: the pointer stays null.
    com_ptr<IGPValue> value;
    ASSERT_EQ(framework::create_value(nullptr, 0, nullptr, value.put()), S_OK);
    com_ptr<IStringArray> none;
    EXPECT_EQ(QueryStringList(value.get(), none.put()), E_NOINTERFACE);
    EXPECT_FALSE(none);
}

TEST(FrameworkObjects, ValueExtensionOnlyForValuesThatNameARecordSet)
{
    struct row {
        const char* name;
        std::int64_t capabilities;
        HRESULT expected;
    };
    const row rows[] = {
        {"names a record set", framework::value_names_record_set, S_OK},
        {"names a dataset", framework::value_names_dataset, E_NOINTERFACE},
        {"names either", framework::value_names_either, E_NOINTERFACE},
        {"plain value", 0, E_NOINTERFACE},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const unique_bstr text(SysAllocString(L"rows"));
        com_ptr<IGPValue> value;
        ASSERT_EQ(framework::create_value(nullptr, r.capabilities, text.get(), value.put()), S_OK);
        com_ptr<IGPValueExtension> extension;
        EXPECT_EQ(QueryGPValueExtension(value.get(), extension.put()), r.expected);
        EXPECT_EQ(static_cast<bool>(extension), r.expected == S_OK);
    }
}

TEST(FrameworkObjects, QueriesRefuseNullPointers)
{
    com_ptr<IStringArray> list;
    EXPECT_EQ(QueryStringList(nullptr, list.put()), E_POINTER);
    EXPECT_FALSE(list);
    com_ptr<IGPValueExtension> extension;
    EXPECT_EQ(QueryGPValueExtension(nullptr, extension.put()), E_POINTER);
    EXPECT_FALSE(extension);

    com_ptr<IGPValue> value;
    ASSERT_EQ(framework::create_value(nullptr, 0, nullptr, value.put()), S_OK);
    EXPECT_EQ(QueryStringList(value.get(), nullptr), E_POINTER);
    EXPECT_EQ(QueryGPValueExtension(value.get(), nullptr), E_POINTER);
}

}  // namespace
