#include "runtime_support/object_streams.h"

#include <gtest/gtest.h>

#include "host/qorebase/persistable_test_class.h"
#include "runtime_support/fakes.h"
#include "platform/stream_factory.h"
#include "platform/unique_any.h"
#include "com/class_ids.h"
#include "host/framework/class_id.h"
#include "host/framework/framework.h"

namespace {

using runtime_test::fake_object;
using runtime_test::registered_class;

class no_persistence final : public fake_object<IPersist> {
public:
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_PersistableTestClass;
        return S_OK;
    }
};

class variant_persistence_only final : public fake_object<IPersistVariant> {};

// Answers IObjectStream; none of its operations is called here.
class stub_object_stream final : public fake_object<IObjectStream> {
public:
    STDMETHODIMP Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Stream(IStream**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_Stream(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP SaveObject(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP LoadObject(REFIID, IUnknown*, void**) override { return E_NOTIMPL; }
};

TEST(CloneThroughStream, CopiesAPersistableObject)
{
    persistable_test_registration registration;
    com_ptr<IUnknown> original;
    original.attach(make_persistable(42, L"clip features"));
    com_ptr<IUnknown> copy;
    ASSERT_EQ(CloneThroughStream(original.get(), copy.put()), S_OK);
    ASSERT_TRUE(copy);
    const auto persisted = copy.as<IPersistStream>();
    ASSERT_TRUE(persisted);
    const auto* object = static_cast<const persistable_test_object*>(persisted.get());
    EXPECT_NE(object, static_cast<const void*>(original.get()));
    EXPECT_EQ(object->number, 42);
    EXPECT_EQ(object->text, L"clip features");
}

TEST(CloneThroughStream, FailuresLeaveNoCopy)
{
    com_ptr<IUnknown> unregistered;
    unregistered.attach(make_persistable(1, L"x"));
    com_ptr<IUnknown> plain;
    plain.attach((new no_persistence)->unknown());
    com_ptr<IUnknown> variant_only;
    variant_only.attach((new variant_persistence_only)->unknown());
    struct row {
        const char* name;
        IUnknown* object;
        HRESULT expected;
    };
    const row rows[] = {
        {"no object", nullptr, E_INVALIDARG},
        {"no persistence", plain.get(), E_INVALIDARG},
        {"variant persistence cannot go to a stream", variant_only.get(), E_NOINTERFACE},
        {"class not in the class table", unregistered.get(), REGDB_E_CLASSNOTREG},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        IUnknown* copy = plain.get();
        EXPECT_EQ(CloneThroughStream(r.object, &copy), r.expected);
        EXPECT_EQ(copy, nullptr);
    }
    EXPECT_EQ(CloneThroughStream(plain.get(), nullptr), E_POINTER);
}

// What SaveObject and then LoadObject make of `object`, and their first failure.
HRESULT copy_by_stream(IUnknown* object, com_ptr<IUnknown>& copy)
{
    com_ptr<IStream> stream;
    RETURN_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()));
    RETURN_IF_FAILED(SaveObject(object, stream.get(), TRUE));
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    return LoadObject(copy.put_void(), IID_IUnknown, stream.get(), nullptr);
}

com_ptr<IUnknown> framework_parameter(const std::wstring& category)
{
    com_ptr<IGPParameterEdit> edit;
    EXPECT_EQ(CoCreateInstance(CLSID_GPParameter, nullptr, 23, IID_IGPParameterEdit, edit.put_void()), S_OK);
    edit->put_Name(unique_bstr(SysAllocString(L"in_features")).get());
    unique_bstr text(SysAllocStringLen(category.data(), static_cast<UINT>(category.size())));
    edit->put_Category(text.get());
    return edit.as<IUnknown>();
}

std::wstring category_of(IUnknown* parameter)
{
    com_ptr<IGPParameter> read;
    EXPECT_EQ(parameter->QueryInterface(IID_IGPParameter, read.put_void()), S_OK);
    unique_bstr text;
    read->get_Category(text.put());
    return text.get() ? std::wstring(text.get(), SysStringLen(text.get())) : std::wstring();
}

TEST(CloneThroughStream, AFrameworkObjectCopiesAsTheStreamCopiesIt)
{
    struct row {
        const char* name;
        std::wstring category;
        int nested_arrays;
    };
    const row rows[] = {
        {"plain texts", L"Options \u00e9\U0001F600", 0},
        {"a lone surrogate, which the stream form replaces", std::wstring(1, static_cast<wchar_t>(0xD800)), 0},
        {"nesting the stream takes", L"x", 3},
        {"nesting the stream refuses", L"x", 40},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        com_ptr<IUnknown> parameter = framework_parameter(r.category);
        com_ptr<IUnknown> inner;
        for (int i = 0; i < r.nested_arrays; ++i) {
            com_ptr<IArray> array;
            ASSERT_EQ(CoCreateInstance(CLSID_Array, nullptr, 23, uuidof<IArray>(), array.put_void()), S_OK);
            if (inner)
                array->Add(inner.get());
            inner = array.as<IUnknown>();
        }
        if (inner)
            parameter.as<IGPParameterEdit2>()->putref_Schema(inner.get());
        com_ptr<IUnknown> expected;
        const HRESULT expected_hr = copy_by_stream(parameter.get(), expected);
        com_ptr<IUnknown> copy;
        EXPECT_EQ(CloneThroughStream(parameter.get(), copy.put()), expected_hr);
        ASSERT_EQ(static_cast<bool>(copy), static_cast<bool>(expected));
        if (expected) {
            EXPECT_NE(copy.get(), parameter.get());
            EXPECT_EQ(category_of(copy.get()), category_of(expected.get()));
        }
    }
}

TEST(CreateObjectStream, GivesTheObjectStreamOrNull)
{
    IObjectStream* stream = nullptr;
    {
        com_ptr<IObjectStream> framework_stream;
        CreateObjectStream(framework_stream.put());
        EXPECT_TRUE(framework_stream) << "the framework's own object stream is in the class table";
    }
    stream = reinterpret_cast<IObjectStream*>(1);
    {
        registered_class unknown_only(CLSID_ObjectStream, [] { return (new no_persistence)->unknown(); });
        CreateObjectStream(&stream);
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(unknown_only.created(), 1);
    }
    registered_class real(CLSID_ObjectStream, [] { return (new stub_object_stream)->unknown(); });
    com_ptr<IObjectStream> created;
    CreateObjectStream(created.put());
    EXPECT_TRUE(created);
    EXPECT_EQ(real.created(), 1);
}

}  // namespace
