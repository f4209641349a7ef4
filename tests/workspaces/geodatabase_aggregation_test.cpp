// A geodatabase made where the library is loaded aggregates the library's toolbox workspace
// class for its whole life, and lets it go with itself.
#include "host/data_access/geodatabase.h"

#include <filesystem>
#include <random>

#include "platform/text.h"
#include "workspaces/workspaces_test_support.h"

namespace {

using namespace workspaces_test;

TEST(GeodatabaseAggregationTest, TheToolboxWorkspaceLivesAndGoesWithTheGeodatabase)
{
    // Bring the library's class-object map into the process's class table.
    create<IUnknown>(CLSID_DETool);
    std::random_device random;
    const auto folder = std::filesystem::temp_directory_path() / ("gdb_aggregation_" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    const LONG before = vorn::LiveObjectCount();
    {
        com_ptr<IWorkspace> gdb;
        ASSERT_EQ(CreateLocalGeodatabase(text::from_utf8((folder / "a.sqlite").string()), {}, gdb.put()), S_OK);
        EXPECT_EQ(vorn::LiveObjectCount(), before + 1) << "the aggregated workspace object";
        com_ptr<IUnknown> identity;
        ASSERT_EQ(gdb->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
        EXPECT_EQ(identity.get(), static_cast<IUnknown*>(gdb.get()));
    }
    EXPECT_EQ(vorn::LiveObjectCount(), before);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
