// The workspace name keeps its factory's ProgID, not the factory: it saves with a factory that
// cannot be saved, and a loaded name opens through a factory made from that ProgID.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework_fixture.h"
#include "host/qorebase/Stream.h"
#include "platform/registry_fixture.h"
#include "platform/stream_factory.h"
#include "runtime_support/fakes.h"

namespace {

using framework_test::bstr;
using framework_test::text_of;

constexpr CLSID factory_class = guid_from_literal("{3C1E7A90-5D2B-4F6E-8A01-9B8C7D6E5F41}");
constexpr const wchar_t* factory_progid = L"Test.Factory.1";
// What the fake factory answers to every open: the caller sees it came that far.
constexpr HRESULT opened_marker = E_ABORT;

// A factory of one class that cannot be saved; it notes the paths it is asked to open.
class FakeFactory final : public runtime_test::fake_object<IWorkspaceFactory> {
public:
    explicit FakeFactory(std::vector<std::wstring>& opened) : m_opened(opened) {}

    STDMETHODIMP OpenFromFile(BSTR path, HWND, IWorkspace** workspace) override
    {
        *workspace = nullptr;
        m_opened.push_back(text_of(path));
        return opened_marker;
    }
    STDMETHODIMP GetFactoryClassID(IUID** clsid) override
    {
        auto uid = framework_test::create<IUID>(CLSID_UID);
        wchar_t text[39];
        StringFromGUID2(factory_class, text, 39);
        uid->put_Value(*framework_test::text_variant(text).get());
        *clsid = uid.detach();
        return S_OK;
    }
    STDMETHODIMP get_WorkspaceType(LONG* type) override
    {
        *type = vorn_workspace_file_system;
        return S_OK;
    }
    STDMETHODIMP Open(IPropertySet*, HWND, IWorkspace**) override { return E_NOTIMPL; }
    STDMETHODIMP Create(BSTR, BSTR, IPropertySet*, HWND, IWorkspaceNameInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP ContainsWorkspace(BSTR, IFileNames*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP GetWorkspaceName(BSTR, IFileNames*, IWorkspaceNameInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP IsWorkspace(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectionPropertiesFromPath(BSTR, IPropertySet**) override { return E_NOTIMPL; }
    STDMETHODIMP get_WorkspaceDescription(VARIANT_BOOL, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP Copy(IWorkspaceNameInfo*, IWorkspaceNameInfo*, IWorkspaceNameInfo**, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Move(IWorkspaceNameInfo*, IWorkspaceNameInfo*, VARIANT_BOOL*) override { return E_NOTIMPL; }

private:
    std::vector<std::wstring>& m_opened;
};

class WorkspaceNameTest : public RegistryTest {
protected:
    void register_progid()
    {
        wchar_t text[39];
        StringFromGUID2(factory_class, text, 39);
        set_text(create(HKEY_CLASSES_ROOT, (std::wstring(factory_progid) + L"\\CLSID").c_str()), nullptr, text);
        set_text(create(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + text + L"\\ProgID").c_str()), nullptr, factory_progid);
    }

    com_ptr<IWorkspaceName> initialized_name()
    {
        auto name = framework_test::create<IWorkspaceName>(CLSID_WorkspaceName);
        com_ptr<IWorkspaceFactory> factory;
        factory.attach(new FakeFactory(m_opened));
        EXPECT_EQ(name->Initialize(bstr(L"/data/tools").get(), nullptr, factory.get()), S_OK);
        return name;
    }

    // The name saved with SaveObject and loaded back as a new object.
    static com_ptr<IWorkspaceName> reloaded(IWorkspaceName* name)
    {
        com_ptr<IStream> stream;
        stream.attach(SHCreateMemStream(nullptr, 0));
        EXPECT_EQ(SaveObject(name, stream.get(), TRUE), S_OK);
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        com_ptr<IWorkspaceName> loaded;
        EXPECT_EQ(LoadObject(loaded.put_void(), IID_IWorkspaceName, stream.get(), nullptr), S_OK);
        return loaded;
    }

    static HRESULT open(IWorkspaceName* name)
    {
        com_ptr<IUnknown> opened;
        return com_query<IName>(name)->Open(opened.put());
    }

    std::vector<std::wstring> m_opened;
};

TEST_F(WorkspaceNameTest, ASavedNameOpensThroughAFactoryMadeFromItsProgID)
{
    register_progid();
    runtime_test::registered_class factories(factory_class, [this] { return (new FakeFactory(m_opened))->unknown(); });
    const com_ptr<IWorkspaceName> name = initialized_name();
    unique_bstr progid;
    ASSERT_EQ(name->get_WorkspaceFactoryProgID(progid.put()), S_OK);
    EXPECT_EQ(text_of(progid.get()), factory_progid);

    const com_ptr<IWorkspaceName> loaded = reloaded(name.get());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->get_WorkspaceFactoryProgID(progid.put()), S_OK);
    EXPECT_EQ(text_of(progid.get()), factory_progid);
    EXPECT_EQ(factories.created(), 0);
    EXPECT_EQ(open(loaded.get()), opened_marker);
    EXPECT_EQ(factories.created(), 1);

    // The name itself and its copies open through the factory it was given.
    EXPECT_EQ(open(name.get()), opened_marker);
    com_ptr<IClone> copy;
    ASSERT_EQ(com_query<IClone>(name.get())->Clone(copy.put()), S_OK);
    EXPECT_EQ(open(copy.as<IWorkspaceName>().get()), opened_marker);
    EXPECT_EQ(factories.created(), 1);
    EXPECT_EQ(m_opened, (std::vector<std::wstring>{L"/data/tools", L"/data/tools", L"/data/tools"}));
}

// Whatever stands in the way of a factory fails the open, with the reason.
TEST_F(WorkspaceNameTest, ANameWithoutAUsableFactoryDoesNotOpen)
{
    const struct {
        const char* name;
        bool registered_progid;
        const wchar_t* progid;
        HRESULT expected;
    } rows[] = {
        {"neither factory nor ProgID", false, nullptr, E_FAIL},
        {"ProgID not registered", false, factory_progid, CO_E_CLASSSTRING},
        {"class of the ProgID not available", true, factory_progid, REGDB_E_CLASSNOTREG},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        registry_store_reset();
        if (row.registered_progid)
            register_progid();
        auto name = framework_test::create<IWorkspaceName>(CLSID_WorkspaceName);
        ASSERT_EQ(name->put_PathName(bstr(L"/data/tools").get()), S_OK);
        if (row.progid != nullptr) {
            ASSERT_EQ(name->put_WorkspaceFactoryProgID(bstr(row.progid).get()), S_OK);
        }
        EXPECT_EQ(open(reloaded(name.get()).get()), row.expected);
        EXPECT_EQ(open(name.get()), row.expected);
    }
    EXPECT_TRUE(m_opened.empty());
}

// A factory whose class has no ProgID here still opens the name in this process, and the name
// still saves: the stored form has no factory to offer.
TEST_F(WorkspaceNameTest, AFactoryWithoutARegisteredProgIDIsHeldForThisProcessOnly)
{
    const com_ptr<IWorkspaceName> name = initialized_name();
    unique_bstr progid;
    ASSERT_EQ(name->get_WorkspaceFactoryProgID(progid.put()), S_OK);
    EXPECT_EQ(progid.get(), nullptr);
    EXPECT_EQ(open(name.get()), opened_marker);
    EXPECT_EQ(open(reloaded(name.get()).get()), E_FAIL);
    EXPECT_EQ(m_opened, std::vector<std::wstring>{L"/data/tools"});
}

}  // namespace
