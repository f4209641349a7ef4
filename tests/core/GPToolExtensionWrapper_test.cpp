#include "core/GPToolExtensionWrapper.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "com/class_ids.h"
#include "core/GPToolExtensionFactoryWrapper.h"
#include "core/tool_factory.h"
#include "extension_fakes.h"
#include "function_fakes.h"
#include "host/qorebase/Stream.h"

namespace {

using namespace core_test;

inline constexpr CLSID CLSID_LegacyExtension = guid_from_literal("3B7A9C21-0D4E-4F58-A6B7-C8D9E0F1A2B3");

using call_log = std::vector<std::string>;

// An extension of the older generation: records each operation by name.
class LegacyExtension final : public runtime_test::fake_object<IGPLegacyToolExtension, IPersistStream, IClone> {
public:
    explicit LegacyExtension(call_log* log = nullptr, std::wstring data = L"legacy") : log(log), data(std::move(data)) {}

    STDMETHODIMP get_Factory(IGPLegacyToolExtensionFactory** f) override
    {
        note("get_Factory");
        *f = com_ptr<IGPLegacyToolExtensionFactory>(factory).detach();
        return S_OK;
    }
    STDMETHODIMP get_Name(BSTR* n) override { note("get_Name"); return text_out(data, n); }
    STDMETHODIMP putref_Helper(IUnknown*) override { note("putref_Helper"); return S_OK; }
    STDMETHODIMP get_KindObject(IUnknown** o) override { note("get_KindObject"); *o = nullptr; return S_OK; }
    STDMETHODIMP get_ParameterInfo(IArray** p) override { note("get_ParameterInfo"); *p = nullptr; return S_OK; }
    STDMETHODIMP get_IsValid(VARIANT_BOOL* v) override { note("get_IsValid"); *v = VARIANT_TRUE; return S_OK; }
    STDMETHODIMP get_HelpFile(BSTR* f) override { note("get_HelpFile"); *f = nullptr; return S_OK; }
    STDMETHODIMP get_HelpContext(LONG* c) override { note("get_HelpContext"); *c = 3; return S_OK; }
    STDMETHODIMP get_KindFlag(LONG* f) override { note("get_KindFlag"); *f = 0; return S_OK; }
    STDMETHODIMP GetOutputLayerFile(IGPParameter*, VARIANT* layer) override
    {
        note("GetOutputLayerFile");
        VariantInit(layer);
        if (layer_object) {
            layer->vt = VT_UNKNOWN;
            layer->punkVal = com_ptr<IUnknown>(layer_object).detach();
        } else {
            layer->vt = VT_BSTR;
            layer->bstrVal = SysAllocString(L"not a layer");
        }
        return S_OK;
    }
    STDMETHODIMP Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages** m) override
    {
        note("Validate");
        *m = nullptr;
        return S_OK;
    }
    STDMETHODIMP Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*) override { note("Execute"); return S_OK; }
    STDMETHODIMP SynchronizeMetadata(IPropertySet*) override { note("SynchronizeMetadata"); return S_OK; }

    STDMETHODIMP GetClassID(CLSID* c) override { *c = CLSID_LegacyExtension; return S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream* s) override
    {
        unique_bstr text;
        RETURN_IF_FAILED(ReadString(s, text.put()));
        data = wide(text.get());
        return S_OK;
    }
    STDMETHODIMP Save(IStream* s, BOOL) override { return WriteString(s, bstr(data).get()); }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return S_OK; }
    STDMETHODIMP Clone(IClone**) override { return E_NOTIMPL; }
    STDMETHODIMP Assign(IClone*) override { return E_NOTIMPL; }
    STDMETHODIMP IsEqual(IClone* other, VARIANT_BOOL* equal) override
    {
        com_ptr<IGPLegacyToolExtension> legacy;
        unique_bstr name;
        *equal = VARIANT_FALSE;
        if (other && SUCCEEDED(other->QueryInterface(legacy.put())) && SUCCEEDED(legacy->get_Name(name.put())))
            *equal = wide(name.get()) == data ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP IsIdentical(IClone*, VARIANT_BOOL*) override { return E_NOTIMPL; }

    void note(const char* operation)
    {
        if (log != nullptr)
            log->push_back(operation);
    }

    call_log* log;
    std::wstring data;
    com_ptr<IGPLegacyToolExtensionFactory> factory;
    com_ptr<IUnknown> layer_object;
};

// A factory of the older generation: records each operation by name; CreateExtension makes
// a LegacyExtension and putref_Settings answers `settings_result`.
class LegacyFactory final : public runtime_test::fake_object<IGPLegacyToolExtensionFactory> {
public:
    STDMETHODIMP get_CLSID(IUID** c) override { note("get_CLSID"); *c = nullptr; return S_OK; }
    STDMETHODIMP get_Name(BSTR* n) override { note("get_Name"); return text_out(L"old", n); }
    STDMETHODIMP get_Alias(BSTR* a) override { note("get_Alias"); return text_out(L"o", a); }
    STDMETHODIMP get_ExtensionNames(IStringArray** n) override { note("get_ExtensionNames"); *n = nullptr; return S_OK; }
    STDMETHODIMP get_DisplayName(BSTR, BSTR* d) override { note("get_DisplayName"); return text_out(L"Old", d); }
    STDMETHODIMP get_Description(BSTR, BSTR* t) override { note("get_Description"); return text_out(L"", t); }
    STDMETHODIMP get_Category(BSTR, BSTR* c) override { note("get_Category"); return text_out(L"", c); }
    STDMETHODIMP get_HelpContext(BSTR, LONG* c) override { note("get_HelpContext"); *c = 0; return S_OK; }
    STDMETHODIMP putref_Helper(IUnknown*) override { note("putref_Helper"); return S_OK; }
    STDMETHODIMP putref_Properties(IPropertySet*) override { note("putref_Properties"); return S_OK; }
    STDMETHODIMP putref_Settings(IUnknown*) override { note("putref_Settings"); return settings_result; }
    STDMETHODIMP CreateExtension(BSTR, LONG, IGPLegacyToolExtension** e) override
    {
        note("CreateExtension");
        created = new LegacyExtension(&log, L"made");
        *e = created;
        return S_OK;
    }
    STDMETHODIMP ReleaseExtension(LONG, IGPLegacyToolExtension* e) override
    {
        note("ReleaseExtension");
        handed.push_back(e);
        return S_OK;
    }
    STDMETHODIMP Refresh() override { note("Refresh"); return S_OK; }
    STDMETHODIMP StoreExtension(LONG, IGPLegacyToolExtension* e) override
    {
        note("StoreExtension");
        handed.push_back(e);
        return S_OK;
    }

    void note(const char* operation) { log.push_back(operation); }

    call_log log;
    HRESULT settings_result = S_FALSE;
    LegacyExtension* created = nullptr;
    std::vector<IGPLegacyToolExtension*> handed;
};

template <class I>
com_ptr<I> wrapper_of(REFCLSID clsid, IUnknown* wrapped)
{
    com_ptr<IGPWrapper> wrapper = make_framework<IGPWrapper>(clsid);
    EXPECT_TRUE(wrapper);
    if (wrapper) {
        EXPECT_EQ(wrapper->putref_WrappedObject(wrapped), S_OK);
    }
    return wrapper.as<I>();
}

class ToolExtensionWrapperTest : public CountedTest {};

TEST_F(ToolExtensionWrapperTest, FactoryOperationsMapOntoTheOlderFactory)
{
    auto* legacy = new LegacyFactory();
    com_ptr<IGPToolExtensionFactory> factory = wrapper_of<IGPToolExtensionFactory>(CLSID_GPToolExtensionFactoryWrapper, legacy->unknown());
    ASSERT_TRUE(factory);
    unique_bstr text;
    LONG number = 0;
    com_ptr<IUID> uid;
    com_ptr<IStringArray> names;
    auto* unwrapped = new FakeExtension();
    com_ptr<IGPToolExtension> created;

    const struct {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT result;
        call_log calls;
    } rows[] = {
        {"1", [&] { return factory->get_CLSID(uid.put()); }, S_OK, {"get_CLSID"}},
        {"2", [&] { return factory->get_Name(text.put()); }, S_OK, {"get_Name"}},
        {"3", [&] { return factory->get_Alias(text.put()); }, S_OK, {"get_Alias"}},
        {"4", [&] { return factory->get_ExtensionNames(names.put()); }, S_OK, {"get_ExtensionNames"}},
        {"5", [&] { return factory->get_DisplayName(bstr(L"x").get(), text.put()); }, S_OK, {"get_DisplayName"}},
        {"6", [&] { return factory->get_Description(bstr(L"x").get(), text.put()); }, S_OK, {"get_Description"}},
        {"7", [&] { return factory->get_Category(bstr(L"x").get(), text.put()); }, S_OK, {"get_Category"}},
        {"8", [&] { return factory->get_HelpContext(bstr(L"x").get(), &number); }, S_OK, {"get_HelpContext"}},
        {"9 creates through 12, then 9, 10, 11", [&] { return factory->CreateExtension(bstr(L"x").get(), 2, nullptr, nullptr, nullptr, created.put()); },
         S_FALSE, {"CreateExtension", "putref_Helper", "putref_Properties", "putref_Settings"}},
        {"10 with a wrapper", [&] { return factory->ReleaseExtension(5, created.get()); }, S_OK, {"ReleaseExtension"}},
        {"10 with another object", [&] { return factory->ReleaseExtension(5, unwrapped->extension()); }, E_FAIL, {}},
        {"11", [&] { return factory->Refresh(); }, S_OK, {"Refresh"}},
        {"12 with a wrapper", [&] { return factory->StoreExtension(6, created.get()); }, S_OK, {"StoreExtension"}},
        {"12 with another object", [&] { return factory->StoreExtension(6, unwrapped->extension()); }, E_FAIL, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        legacy->log.clear();
        EXPECT_EQ(row.call(), row.result);
        EXPECT_EQ(legacy->log, row.calls);
    }
    // The extension handed out wraps what the older factory made, and that goes back to it.
    ASSERT_TRUE(created);
    com_ptr<IUnknown> wrapped;
    ASSERT_EQ(created.as<IGPWrapper>()->get_WrappedObject(wrapped.put()), S_OK);
    EXPECT_EQ(wrapped.get(), legacy->created->unknown());
    ASSERT_EQ(legacy->handed.size(), 2u);
    EXPECT_EQ(legacy->handed[0], static_cast<IGPLegacyToolExtension*>(legacy->created));
    wrapped = nullptr;
    created = nullptr;
    unwrapped->Release();
    legacy->Release();
}

TEST_F(ToolExtensionWrapperTest, CreationStopsWhenNoWrapperCanBeMade)
{
    auto* legacy = new LegacyFactory();
    com_ptr<IGPToolExtensionFactory> factory = wrapper_of<IGPToolExtensionFactory>(CLSID_GPToolExtensionFactoryWrapper, legacy->unknown());
    runtime_test::registered_class no_wrapper(CLSID_GPToolExtensionWrapper, [] { return static_cast<IUnknown*>(nullptr); });
    com_ptr<IGPToolExtension> created;
    EXPECT_TRUE(FAILED(factory->CreateExtension(bstr(L"x").get(), 1, nullptr, nullptr, nullptr, created.put())));
    EXPECT_FALSE(created);
    EXPECT_EQ(legacy->log, call_log{"CreateExtension"});
    legacy->Release();
}

TEST_F(ToolExtensionWrapperTest, ExtensionOperationsAndTheLayerVariant)
{
    call_log log;
    auto* legacy = new LegacyExtension(&log);
    auto* older_factory = new LegacyFactory();
    legacy->factory = com_ptr<IGPLegacyToolExtensionFactory>(static_cast<IGPLegacyToolExtensionFactory*>(older_factory));
    older_factory->Release();
    com_ptr<IGPToolExtension> extension = wrapper_of<IGPToolExtension>(CLSID_GPToolExtensionWrapper, legacy->unknown());
    ASSERT_TRUE(extension);

    com_ptr<IGPToolExtensionFactory> factory;
    ASSERT_EQ(extension->get_Factory(factory.put()), S_OK);
    com_ptr<IUnknown> wrapped;
    ASSERT_EQ(factory.as<IGPWrapper>()->get_WrappedObject(wrapped.put()), S_OK);
    EXPECT_EQ(wrapped.get(), older_factory->unknown());

    LONG number = 0;
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(extension->get_HelpContext(&number), S_OK);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(extension->get_IsValid(&flag), S_OK);
    EXPECT_EQ(extension->Execute(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(log, (call_log{"get_Factory", "get_HelpContext", "get_IsValid", "Execute"}));

    // A VARIANT without an object gives no layer; one with an object gives that object.
    com_ptr<IUnknown> layer;
    EXPECT_EQ(extension->GetOutputLayerFile(nullptr, layer.put()), S_OK);
    EXPECT_FALSE(layer);
    auto* layer_object = new FakeExtension();
    legacy->layer_object = com_ptr<IUnknown>(layer_object->unknown());
    layer_object->Release();
    EXPECT_EQ(extension->GetOutputLayerFile(nullptr, layer.put()), S_OK);
    EXPECT_EQ(layer.get(), layer_object->unknown());
    layer = nullptr;
    legacy->layer_object = nullptr;
    wrapped = nullptr;
    factory = nullptr;
    legacy->factory = nullptr;
    legacy->Release();
}

TEST_F(ToolExtensionWrapperTest, EmptyOrWrongKindWrapsNothing)
{
    auto* wrong = new FakeExtension();
    com_ptr<IGPToolExtension> extension = wrapper_of<IGPToolExtension>(CLSID_GPToolExtensionWrapper, wrong->unknown());
    com_ptr<IGPToolExtensionFactory> factory = wrapper_of<IGPToolExtensionFactory>(CLSID_GPToolExtensionFactoryWrapper, wrong->unknown());
    wrong->Release();
    com_ptr<IUnknown> wrapped;
    EXPECT_EQ(extension.as<IGPWrapper>()->get_WrappedObject(wrapped.put()), S_OK);
    EXPECT_FALSE(wrapped);

    unique_bstr text;
    LONG number = 0;
    com_ptr<IUnknown> object;
    com_ptr<IGPToolExtensionFactory> made_factory;
    com_ptr<IGPToolExtension> made;
    for (HRESULT hr : {extension->get_Name(text.put()), extension->get_HelpContext(&number), extension->putref_Helper(nullptr),
                       extension->Execute(nullptr, nullptr, nullptr, nullptr), extension->GetOutputLayerFile(nullptr, object.put()),
                       extension->get_Factory(made_factory.put()), factory->get_Name(text.put()), factory->Refresh(),
                       factory->CreateExtension(nullptr, 0, nullptr, nullptr, nullptr, made.put()),
                       factory->StoreExtension(0, nullptr)})
        EXPECT_EQ(hr, E_UNEXPECTED);
    EXPECT_EQ(extension->GetOutputLayerFile(nullptr, nullptr), E_POINTER) << "the out-pointer is checked first";
    EXPECT_EQ(extension.as<IPersistStream>()->IsDirty(), S_OK);
}

TEST_F(ToolExtensionWrapperTest, CloneSharesTheWrappedExtensionAndStreamRoundTrips)
{
    auto* legacy = new LegacyExtension(nullptr, L"shared");
    com_ptr<IClone> first = wrapper_of<IClone>(CLSID_GPToolExtensionWrapper, legacy->unknown());
    com_ptr<IClone> second;
    ASSERT_EQ(first->Clone(second.put()), S_OK);
    com_ptr<IUnknown> a, b;
    second.as<IGPWrapper>()->get_WrappedObject(b.put());
    EXPECT_EQ(b.get(), legacy->unknown());
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(first->IsEqual(second.get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);

    auto* other = new LegacyExtension(nullptr, L"other");
    EXPECT_EQ(second.as<IGPWrapper>()->putref_WrappedObject(other->unknown()), S_OK);
    other->Release();
    first.as<IGPWrapper>()->get_WrappedObject(a.put());
    EXPECT_EQ(a.get(), legacy->unknown()) << "the first wrapper keeps its extension";
    EXPECT_EQ(first->IsEqual(second.get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_FALSE);
    auto* plain = new FakeExtension();
    EXPECT_EQ(first->Assign(static_cast<IClone*>(plain)), E_FAIL);
    plain->Release();

    // The stream: version 1, then the wrapped extension; a newer version is refused.
    runtime_test::registered_class legacy_class(CLSID_LegacyExtension, [] { return (new LegacyExtension())->unknown(); });
    com_ptr<IStream> stream = memory_stream();
    ASSERT_EQ(first.as<IPersistStream>()->Save(stream.get(), TRUE), S_OK);
    rewind(stream.get());
    com_ptr<IPersistStream> loaded = make_framework<IPersistStream>(CLSID_GPToolExtensionWrapper);
    ASSERT_EQ(loaded->Load(stream.get()), S_OK);
    unique_bstr data;
    ASSERT_EQ(loaded.as<IGPToolExtension>()->get_Name(data.put()), S_OK);
    EXPECT_EQ(wide(data.get()), L"shared");
    std::vector<BYTE> bytes = bytes_of(stream.get());
    bytes[0] = 2;
    EXPECT_EQ(loaded->Load(stream_of(bytes).get()), E_FAIL);
    CLSID clsid{};
    EXPECT_EQ(loaded->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_GPToolExtensionWrapper);
    a = nullptr;
    b = nullptr;
    legacy->Release();
}

// A custom tool whose implementation is a wrapper answers the older extension it wraps.
TEST_F(ToolExtensionWrapperTest, CustomToolAnswersTheWrappedExtension)
{
    auto* legacy = new LegacyExtension();
    com_ptr<IGPToolExtension> extension = wrapper_of<IGPToolExtension>(CLSID_GPToolExtensionWrapper, legacy->unknown());
    GPTool* made = CreateToolByType(nullptr, vorn_tool_kind_custom);
    ASSERT_NE(made, nullptr);
    com_ptr<IGPTool> tool;
    tool.attach(static_cast<IGPTool*>(made));
    ASSERT_EQ(tool.as<IGPCustomTool>()->putref_Implementation(extension.get()), S_OK);
    com_ptr<IUnknown> wrapped;
    EXPECT_EQ(tool.as<IGPCustomToolGen>()->get_WrappedExtension(wrapped.put()), S_OK);
    EXPECT_EQ(com_ptr<IUnknown>(wrapped).as<IGPLegacyToolExtension>().get(), static_cast<IGPLegacyToolExtension*>(legacy));
    wrapped = nullptr;
    tool = nullptr;
    extension = nullptr;
    legacy->Release();
}

// Wrappers nested in a stream deeper than objects may nest are refused, not followed.
TEST_F(ToolExtensionWrapperTest, DeeplyNestedWrappersAreRefused)
{
    for (const auto& [depth, loads] : {std::pair{8, true}, std::pair{200, false}}) {
        SCOPED_TRACE(depth);
        com_ptr<IStream> stream = memory_stream();
        const CLSID& clsid = CLSID_GPToolExtensionWrapper;
        for (int level = 0; level < depth; ++level) {
            EXPECT_EQ(AfStreamWrite(stream.get(), static_cast<ULONG>(clsid.Data1)), S_OK);
            EXPECT_EQ(AfStreamWrite(stream.get(), static_cast<SHORT>(clsid.Data2)), S_OK);
            EXPECT_EQ(AfStreamWrite(stream.get(), static_cast<SHORT>(clsid.Data3)), S_OK);
            EXPECT_EQ(AfStreamWrite(stream.get(), clsid.Data4, 8), S_OK);
            EXPECT_EQ(AfStreamWrite(stream.get(), SHORT{1}), S_OK);
        }
        const BYTE none[16] = {};
        EXPECT_EQ(AfStreamWrite(stream.get(), none, 16), S_OK);
        rewind(stream.get());
        com_ptr<IUnknown> loaded;
        const HRESULT hr = LoadObject(loaded.put_void(), IID_IUnknown, stream.get(), nullptr);
        if (loads) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_TRUE(loaded);
        } else {
            EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_STACK_OVERFLOW));
            EXPECT_FALSE(loaded);
        }
        runtime_test::clear_error_state();
    }
}

}  // namespace
