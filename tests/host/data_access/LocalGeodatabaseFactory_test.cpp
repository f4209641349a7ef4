// The factory of local geodatabase files, as a host reaches it by class identifier: a new
// file from a folder and a name, and what it refuses.
#include "host/data_access/geodatabase_classes.h"

#include <filesystem>
#include <fstream>

#include "host/data_access/data_access_test_support.h"

namespace {

using namespace data_access_test;

// Each test runs on its own fixture object, so it gets a fresh folder that goes away with the
// fixture. The factory is reached through COM activation, and results are checked both through the
// returned interfaces and from outside, on the disk.
class LocalGeodatabaseFactoryTest : public ::testing::Test {
protected:
    com_ptr<IWorkspaceFactory> factory() const
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns void and would not compile
        // in a function that returns a pointer.
        com_ptr<IWorkspaceFactory> made;
        EXPECT_EQ(CoCreateInstance(CLSID_LocalGeodatabaseFactory, nullptr, CLSCTX_INPROC_SERVER, uuidof<IWorkspaceFactory>(),
                                   made.put_void()),
                  S_OK);
        return made;
    }
    // Joining an empty name leaves the path with a trailing separator, and appending "new.gdb" to
    // it adds no second one.
    std::filesystem::path folder() const { return std::filesystem::path(text::to_utf8(m_folder.file(""))); }

    temp_folder m_folder;
};

TEST_F(LocalGeodatabaseFactoryTest, CreateMakesAGeodatabaseFileThatOpens)
{
    com_ptr<IWorkspaceNameInfo> name;
    ASSERT_EQ(factory()->Create(bstr(m_folder.file("")).get(), bstr(L"new.gdb").get(), nullptr, 0, name.put()), S_OK);
    ASSERT_TRUE(name);
    unique_bstr path;
    ASSERT_EQ(name->get_PathName(path.put()), S_OK);
    // Compared as paths, element by element, so a doubled separator in the returned text would not
    // fail the test.
    EXPECT_EQ(std::filesystem::path(text::to_utf8(wide(path.get()))), folder() / "new.gdb");
    com_ptr<IName> openable;
    ASSERT_EQ(name->QueryInterface(IID_IName, openable.put_void()), S_OK);
    com_ptr<IUnknown> opened;
    ASSERT_EQ(openable->Open(opened.put()), S_OK);
    com_ptr<IGeodatabaseSchema> schema;
    ASSERT_EQ(opened->QueryInterface(schema.put()), S_OK);
    // Starts at the opposite of the expected value, so the check below passes only if the call
    // wrote to it.
    VARIANT_BOOL catalog = VARIANT_TRUE;
    EXPECT_EQ(schema->get_IsCatalogSchema(&catalog), S_OK);
    EXPECT_EQ(catalog, VARIANT_FALSE);
    open_table(opened.get(), L"GDB_Toolboxes");
    // Another reader of the file sees the same geodatabase.
    EXPECT_NE(sqlite3(wide(path.get()), "SELECT value FROM _gdb_info WHERE key = 'schema';").find("legacy"), std::string::npos);
}

TEST_F(LocalGeodatabaseFactoryTest, CreateRefusesWhatWouldNotBeOneNewFileInTheFolder)
{
    {
        // The inner scope closes the stream, so the bytes are on file before Create meets the
        // name.
        std::ofstream existing(folder() / "taken.gdb", std::ios::binary);
        existing << "not mine";
    }
    struct refusal {
        const char* what;
        std::wstring parent;
        std::wstring name;
        HRESULT expected;
    };
    // The U+0000 row gives its length, 6 for x, the null, and ".gdb"; without it the string would
    // end after "x". bstr() passes the length on, so the null reaches Create.
    const refusal rows[] = {
        {"a file that is there", m_folder.file(""), L"taken.gdb", HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)},
        {"a folder that is not there", m_folder.file("missing"), L"x.gdb", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {"no folder", L"", L"x.gdb", E_INVALIDARG},
        {"no name", m_folder.file(""), L"", E_INVALIDARG},
        {"a name with a folder", m_folder.file(""), L"sub/x.gdb", E_INVALIDARG},
        {"a name with a backslash", m_folder.file(""), L"sub\\x.gdb", E_INVALIDARG},
        {"the parent folder", m_folder.file(""), L"..", E_INVALIDARG},
        {"a name with U+0000", m_folder.file(""), std::wstring(L"x\0.gdb", 6), E_INVALIDARG},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        com_ptr<IWorkspaceNameInfo> name;
        EXPECT_EQ(factory()->Create(bstr(row.parent).get(), bstr(row.name).get(), nullptr, 0, name.put()), row.expected);
        EXPECT_FALSE(name);
    }
    // Lists the whole folder after all the refusals, so a stray file or a "sub" folder left by any
    // row would show up.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"taken.gdb"});
    std::ifstream kept(folder() / "taken.gdb", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not mine");
    // Folder and name would be acceptable here, which leaves the null out pointer as the reason
    // for the refusal.
    EXPECT_EQ(factory()->Create(bstr(m_folder.file("")).get(), bstr(L"other.gdb").get(), nullptr, 0, nullptr), E_POINTER);
}

}  // namespace
