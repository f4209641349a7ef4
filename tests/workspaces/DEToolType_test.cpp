// The type objects of the tool and toolbox data elements: their constants, the element they
// make, their catalog filter and their identity test.
#include "workspaces/DEToolType.h"

#include "workspaces/workspaces_test_support.h"

namespace {

using namespace workspaces_test;

// Runs both type objects through the same checks, with one table row per type. Each test loops
// over the rows, creates a new object from the row's class id and compares its answers with the
// row's columns, so the tests share nothing but that constant table. The checks go from fixed
// descriptions to the objects a type hands out: a data element, two filter arrays and a clone.
// SCOPED_TRACE adds the row's name to a failure message.
class DEToolTypeTest : public CountedTest {};

// The marker is the interface that tells this type apart, while element and element_iid must
// describe the same data element. The filter is the class of the single entry in both filter
// arrays.
struct type_row {
    const char* name;
    CLSID type;
    const IID* marker;
    const wchar_t* text;
    const wchar_t* display_name;
    CLSID element;
    const IID* element_iid;
    CLSID filter;
};

const type_row types[] = {
    {"tool", CLSID_DEToolType, &uuidof<IDEToolType>(), L"DETool", L"Tool", CLSID_DETool, &uuidof<IDETool>(),
     CLSID_GxFilterTools},
    {"toolbox", CLSID_DEToolboxType, &uuidof<IDEToolboxType>(), L"DEToolbox", L"Toolbox", CLSID_DEToolbox,
     &uuidof<IDEToolbox2>(), CLSID_GxFilterToolboxes},
};

TEST_F(DEToolTypeTest, EachTypeDescribesItsElement)
{
    for (const auto& row : types) {
        SCOPED_TRACE(row.name);
        auto type = create<IDataElementType>(row.type);
        com_ptr<IUnknown> marker;
        EXPECT_EQ(type->QueryInterface(*row.marker, marker.put_void()), S_OK);
        for (const IID* iid : {&uuidof<IDEDatasetType>(), &uuidof<IGxFilterInfo>(), &IID_IGPDataType, &IID_IClone}) {
            com_ptr<IUnknown> answer;
            EXPECT_EQ(type->QueryInterface(*iid, answer.put_void()), S_OK);
        }
        unique_bstr name;
        type->get_Name(name.put());
        EXPECT_EQ(wide(name.get()), row.text);
        unique_bstr display_name;
        type.as<IGPDataType>()->get_DisplayName(display_name.put());
        EXPECT_EQ(wide(display_name.get()), row.display_name);
        // The getter's result is not checked, so the id starts zeroed: a call that wrote nothing
        // leaves zeros to compare, not stack garbage.
        CLSID element{};
        type->get_ElementClassID(&element);
        EXPECT_EQ(element, row.element);
        IID element_iid{};
        type->get_ElementInterfaceID(&element_iid);
        EXPECT_EQ(element_iid, *row.element_iid);
        CLSID category{};
        type.as<IDEDatasetType>()->get_CategoryClassID(&category);
        EXPECT_EQ(category, CLSID_DataElementTypeCategory);

        // Ties the declared class id to a real object: the made element must report through
        // IPersist the same class that get_ElementClassID gave.
        com_ptr<IDataElement> made;
        ASSERT_EQ(type->CreateDataElement(made.put()), S_OK);
        CLSID made_class{};
        made.as<IPersist>()->GetClassID(&made_class);
        EXPECT_EQ(made_class, row.element);
    }
}

TEST_F(DEToolTypeTest, FiltersHoldOneCatalogFilterOfTheElementsKind)
{
    for (const auto& row : types) {
        SCOPED_TRACE(row.name);
        auto info = create<IGxFilterInfo>(row.type);
        // Round 0 asks get_Filters and round 1 get_BrowseFilters; both must hold one filter of the
        // same class.
        for (int call = 0; call < 2; ++call) {
            com_ptr<IArray> filters;
            ASSERT_EQ(call == 0 ? info->get_Filters(filters.put()) : info->get_BrowseFilters(filters.put()), S_OK);
            ASSERT_NE(filters, nullptr);
            LONG count = 0;
            filters->get_Count(&count);
            ASSERT_EQ(count, 1);
            com_ptr<IUnknown> filter;
            ASSERT_EQ(filters->get_Element(0, filter.put()), S_OK);
            CLSID filter_class{};
            ASSERT_EQ(filter.as<IPersist>()->GetClassID(&filter_class), S_OK);
            EXPECT_EQ(filter_class, row.filter);
        }
        EXPECT_EQ(info->get_Filters(nullptr), E_POINTER);
    }
}

TEST_F(DEToolTypeTest, CloneIsEqualButNotIdentical)
{
    for (const auto& row : types) {
        SCOPED_TRACE(row.name);
        auto type = create<IClone>(row.type);
        com_ptr<IClone> clone;
        ASSERT_EQ(type->Clone(clone.put()), S_OK);
        VARIANT_BOOL flag = VARIANT_FALSE;
        EXPECT_EQ(type->IsEqual(clone.get(), &flag), S_OK);
        EXPECT_EQ(flag, VARIANT_TRUE);
        // The flag is still VARIANT_TRUE from IsEqual, so the call itself must write the FALSE
        // expected next.
        EXPECT_EQ(type->IsIdentical(clone.get(), &flag), S_OK);
        EXPECT_EQ(flag, VARIANT_FALSE);
        // The same object reached through another interface must still count as identical, so the
        // test is on the object and not on the interface pointer passed in.
        com_ptr<IClone> same;
        ASSERT_EQ(type.as<IGxFilterInfo>()->QueryInterface(same.put()), S_OK);
        EXPECT_EQ(type->IsIdentical(same.get(), &flag), S_OK);
        EXPECT_EQ(flag, VARIANT_TRUE);
    }
}

}  // namespace
