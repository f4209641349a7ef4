#include "runtime_support/function_ids.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/objidl.h"
#include "platform/unique_any.h"
#include "runtime_support/error_info.h"
#include "runtime_support/fakes.h"
#include "com/class_ids.h"
#include "host/framework/class_id.h"
#include "host/framework/framework.h"

namespace {

using runtime_test::clear_error_state;
using runtime_test::fake_object;
using runtime_test::registered_class;

constexpr CLSID CLSID_TestFunction = guid_from_literal("0A1B2C3D-4E5F-4A6B-8C7D-9E0FABCDEF12");
constexpr CLSID CLSID_TestFactory = guid_from_literal("5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A");
constexpr CLSID CLSID_NotAFunction = guid_from_literal("11111111-2222-4333-8444-555555555555");
constexpr CLSID CLSID_Unregistered = guid_from_literal("99999999-8888-4777-8666-555555555555");

// A function; it reports `reported` through IClassID when asked to, and otherwise has only
// its name object to tell where it comes from.
class test_function final : public fake_object<IGPFunction, IClassID, IPersist> {
public:
    test_function(CLSID by_class_id, CLSID by_persist, IName* full_name)
        : m_by_class_id(by_class_id), m_by_persist(by_persist), m_full_name(full_name)
    {
    }

    STDMETHODIMP GetCLSID(CLSID* clsid) override
    {
        *clsid = m_by_class_id;
        return m_by_class_id == GUID_NULL ? E_NOTIMPL : S_OK;
    }
    STDMETHODIMP GetProgID(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = m_by_persist;
        return S_OK;
    }
    STDMETHODIMP get_Name(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_DisplayName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_ParameterInfo(IArray**) override { return E_NOTIMPL; }
    STDMETHODIMP get_KindObject(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP get_FullName(IName** name) override { return m_full_name.copy_to(name); }
    STDMETHODIMP get_HelpFile(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpContext(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_MetadataFile(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP IsLicensed(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP GetRenderer(IGPParameter*, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages**) override { return E_NOTIMPL; }
    STDMETHODIMP Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*) override { return E_NOTIMPL; }

private:
    CLSID m_by_class_id;
    CLSID m_by_persist;
    com_ptr<IName> m_full_name;
};

class test_uid final : public fake_object<IUID> {
public:
    explicit test_uid(const wchar_t* text) : m_text(text) {}
    STDMETHODIMP get_Value(VARIANT* value) override
    {
        VariantInit(value);
        if (m_text == nullptr) {
            value->vt = VT_I4;
            value->lVal = 3;
            return S_OK;
        }
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(m_text);
        return S_OK;
    }
    STDMETHODIMP put_Value(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP Generate() override { return E_NOTIMPL; }

private:
    const wchar_t* m_text;
};

// A function factory: makes test functions by name (null for "nothing"; error info and
// E_FAIL for an unknown name) and remembers the last name it was asked for.
class test_factory final : public fake_object<IGPFunctionFactory> {
public:
    explicit test_factory(const wchar_t* id_text) : m_id_text(id_text) {}
    STDMETHODIMP get_CLSID(IUID** clsid) override
    {
        *clsid = new test_uid(m_id_text);
        return S_OK;
    }
    STDMETHODIMP get_Name(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Alias(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFunction(BSTR name, IGPFunction** function) override
    {
        *function = nullptr;
        last_name = name;
        if (last_name == L"nothing")
            return S_OK;
        if (last_name != L"clip")
            return lib_utbx::set_error_info(L"unknown tool", E_FAIL);
        *function = new test_function(GUID_NULL, GUID_NULL, nullptr);
        return S_OK;
    }
    STDMETHODIMP GetFunctionName(BSTR, IGPFunctionName**) override { return E_NOTIMPL; }
    STDMETHODIMP GetFunctionNames(IEnumGPFunctionName**) override { return E_NOTIMPL; }

    inline static std::wstring last_name;

private:
    const wchar_t* m_id_text;
};

class test_function_name final : public fake_object<IName, IGPFunctionName> {
public:
    test_function_name(const wchar_t* name, IGPFunctionFactory* factory) : m_name(name), m_factory(factory) {}
    STDMETHODIMP put_NameString(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_NameString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP Open(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Name(BSTR* name) override
    {
        *name = SysAllocString(m_name);
        return S_OK;
    }
    STDMETHODIMP put_Name(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_DisplayName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DisplayName(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_Description(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Description(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_Category(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Category(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_Factory(IGPFunctionFactory** factory) override { return m_factory.copy_to(factory); }
    STDMETHODIMP putref_Factory(IGPFunctionFactory*) override { return E_NOTIMPL; }

private:
    const wchar_t* m_name;
    com_ptr<IGPFunctionFactory> m_factory;
};

class not_a_function final : public fake_object<IPersist> {
public:
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_NotAFunction;
        return S_OK;
    }
};

template <class T>
com_ptr<T> adopted(T* object)
{
    com_ptr<T> held;
    held.attach(object);
    return held;
}

TEST(GuidToString, LowerCaseBracedText)
{
    EXPECT_EQ(lib_utbx::guid_to_string(GUID_NULL), L"{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(lib_utbx::guid_to_string(CLSID_TestFunction), L"{0a1b2c3d-4e5f-4a6b-8c7d-9e0fabcdef12}");
}

TEST(FunctionId, ClassFormAndFactoryForm)
{
    const auto factory = adopted<IGPFunctionFactory>(new test_factory(L"{5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A}"));
    const auto named = adopted<IName>(new test_function_name(L"Clip", factory.get()));
    const auto textless_factory = adopted<IGPFunctionFactory>(new test_factory(nullptr));
    const auto textless_name = adopted<IName>(new test_function_name(L"Clip", textless_factory.get()));
    struct row {
        const char* name;
        com_ptr<IGPFunction> function;
        std::wstring expected;
    };
    const row rows[] = {
        {"class identity", adopted<IGPFunction>(new test_function(CLSID_TestFunction, CLSID_NotAFunction, nullptr)),
            L"{0a1b2c3d-4e5f-4a6b-8c7d-9e0fabcdef12}"},
        {"persisted class", adopted<IGPFunction>(new test_function(GUID_NULL, CLSID_TestFunction, named.get())),
            L"{0a1b2c3d-4e5f-4a6b-8c7d-9e0fabcdef12}"},
        {"made by a factory", adopted<IGPFunction>(new test_function(GUID_NULL, GUID_NULL, named.get())),
            L"{5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A}/Clip"},
        {"factory identifier not text",
            adopted<IGPFunction>(new test_function(GUID_NULL, GUID_NULL, textless_name.get())),
            L"{00000000-0000-0000-0000-000000000000}"},
        {"no name object", adopted<IGPFunction>(new test_function(GUID_NULL, GUID_NULL, nullptr)),
            L"{00000000-0000-0000-0000-000000000000}"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(lib_utbx::function_id(r.function.get()), r.expected);
    }
    EXPECT_EQ(lib_utbx::function_id(nullptr), L"");
}

class CreateFunctionTest : public ::testing::Test {
protected:
    void SetUp() override { clear_error_state(); }
    void TearDown() override { clear_error_state(); }

    registered_class m_function{CLSID_TestFunction,
        [] { return (new test_function(CLSID_TestFunction, CLSID_TestFunction, nullptr))->unknown(); }};
    registered_class m_factory{CLSID_TestFactory, [] { return (new test_factory(L""))->unknown(); }};
    registered_class m_not_a_function{CLSID_NotAFunction, [] { return (new not_a_function)->unknown(); }};
};

TEST_F(CreateFunctionTest, EveryFailureHasItsCodeAndText)
{
    const std::wstring function_id = L"{0A1B2C3D-4E5F-4A6B-8C7D-9E0FABCDEF12}";
    const std::wstring factory_id = L"{5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a}";
    const std::wstring other_id = L"{11111111-2222-4333-8444-555555555555}";
    const std::wstring unregistered_id = lib_utbx::guid_to_string(CLSID_Unregistered);
    struct row {
        const char* name;
        std::wstring identifier;
        int code;
        std::wstring message;
    };
    const row rows[] = {
        {"no brace", L"clip", 1, L"not a GUID string : clip"},
        {"empty", L"", 1, L"not a GUID string : "},
        {"factory form too short", L"{5d4c3b2a}/clip", 1, L"not a GUID string : {5d4c3b2a}/clip"},
        {"brace but no identifier", L"{not a guid}", E_INVALIDARG, L"IIDFromString()"},
        {"class not registered", unregistered_id, REGDB_E_CLASSNOTREG,
            L"Cannot create GPFunction object: " + unregistered_id + L". "},
        {"class that is no function", other_id, 1, L"Cannot create GPFunction object: " + other_id},
        {"factory form over no factory", other_id + L"/clip", E_INVALIDARG,
            L"Cannot QI to IGPFunctionFactory. Incorrect GUID: " + other_id + L"/clip"},
        {"factory without that function", factory_id + L"/erase", E_FAIL,
            L"Cannot create GPFunction object: erase from GPFunctionFactory.unknown tool"},
        {"factory answering nothing", factory_id + L"/nothing", 1,
            L"Cannot create GPFunction object: " + factory_id + L"/nothing"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        clear_error_state();
        IGPFunction* function = reinterpret_cast<IGPFunction*>(1);
        const utbx::error_type result = lib_utbx::create_function_from_id(r.identifier, &function);
        EXPECT_EQ(result.code, r.code);
        EXPECT_EQ(result.message, r.message);
        EXPECT_EQ(function, reinterpret_cast<IGPFunction*>(1));
    }
}

TEST_F(CreateFunctionTest, PendingErrorTextJoinsTheMessage)
{
    lib_utbx::set_error_info(L"bad class text", E_FAIL);
    IGPFunction* function = nullptr;
    const utbx::error_type result = lib_utbx::create_function_from_id(L"{xyz}", &function);
    EXPECT_EQ(result.code, E_INVALIDARG);
    EXPECT_EQ(result.message, L"bad class text");
}

TEST_F(CreateFunctionTest, ClassFormAndFactoryFormMakeTheFunction)
{
    com_ptr<IGPFunction> function;
    const utbx::error_type by_class =
        lib_utbx::create_function_from_id(L"{0a1b2c3d-4e5f-4a6b-8c7d-9e0fabcdef12}", function.put());
    EXPECT_EQ(by_class.code, 0);
    EXPECT_EQ(by_class.message, L"");
    EXPECT_TRUE(function);
    EXPECT_EQ(lib_utbx::function_id(function.get()), L"{0a1b2c3d-4e5f-4a6b-8c7d-9e0fabcdef12}");

    // Whatever stands at the separator's place is skipped.
    const utbx::error_type by_factory =
        lib_utbx::create_function_from_id(L"{5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A}|clip", function.put());
    EXPECT_EQ(by_factory.code, 0);
    EXPECT_TRUE(function);
    EXPECT_EQ(test_factory::last_name, L"clip");
    EXPECT_EQ(lib_utbx::create_function_from_id(L"{x}", nullptr).code, E_POINTER);
}

}  // namespace
