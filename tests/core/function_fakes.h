// Fakes of the framework's functions, function names and function factories for the tests
// of function tools and in-memory toolboxes, and small makers of framework objects.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_test_support.h"
#include "host/framework/framework.h"
#include "platform/result_macros.h"

namespace core_test {

// Gives tests scriptable functions and function names: public fields decide what calls answer, and
// counters record the calls. A FakeFunctionName opens to the function it was given, while the full
// name of a FakeFunction is a new FakeFunctionName with no function behind it, so opening that one
// fails. Messages from validation and runs travel in framework IGPMessages objects, which
// message_texts reads back for comparison. Fields are read at call time, so a test can change an
// answer between two calls.
template <class I>
com_ptr<I> make_framework(REFCLSID clsid)
{
    com_ptr<I> made;
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void; a failed creation
    // marks the test as failed and hands the caller a null pointer.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void()), S_OK);
    return made;
}

inline com_ptr<IArray> new_array() { return make_framework<IArray>(CLSID_Array); }
inline com_ptr<IGPMessages> new_messages() { return make_framework<IGPMessages>(CLSID_GPMessages); }

inline HRESULT text_out(const std::wstring& text, BSTR* out)
{
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // An empty text still allocates a BSTR of length 0 and gives S_OK; null means only that the
    // allocation failed.
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The texts of every message, in order.
inline std::vector<std::wstring> message_texts(IGPMessages* messages)
{
    std::vector<std::wstring> texts;
    LONG count = 0;
    messages->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPMessage> message;
        unique_bstr text;
        // A message that can't be fetched or read is skipped, so the result can be shorter than
        // the count and its indexes then no longer match.
        if (SUCCEEDED(messages->GetMessage(i, message.put())) && SUCCEEDED(message->get_Description(text.put())))
            texts.push_back(wide(text.get()));
    }
    return texts;
}

class FakeFunction;

// A function name: its texts, and Open hands out `function` or fails with `open_result`.
class FakeFunctionName final : public runtime_test::fake_object<IGPFunctionName, IName> {
public:
    // display is built from the member, since the parameter has been moved from by then. This
    // relies on name being declared before display. L"Clip" gives the display name L"Clip shown".
    explicit FakeFunctionName(std::wstring name, IGPFunction* function = nullptr)
        : name(std::move(name)), display(this->name + L" shown"), function(function)
    {
    }
    STDMETHODIMP get_Name(BSTR* n) override { return text_out(name, n); }
    // Changes name alone; display keeps the text built at construction until put_DisplayName
    // replaces it. A null BSTR stores an empty text.
    STDMETHODIMP put_Name(BSTR n) override { name = wide(n); return S_OK; }
    STDMETHODIMP get_DisplayName(BSTR* n) override { return text_out(display, n); }
    STDMETHODIMP put_DisplayName(BSTR n) override { display = wide(n); return S_OK; }
    STDMETHODIMP get_Description(BSTR* t) override { return text_out(description, t); }
    STDMETHODIMP put_Description(BSTR t) override { description = wide(t); return S_OK; }
    STDMETHODIMP get_Category(BSTR* c) override { return text_out(category, c); }
    STDMETHODIMP put_Category(BSTR c) override { category = wide(c); return S_OK; }
    STDMETHODIMP get_Factory(IGPFunctionFactory** f) override { *f = nullptr; return S_OK; }
    STDMETHODIMP putref_Factory(IGPFunctionFactory*) override { return S_OK; }
    STDMETHODIMP put_NameString(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_NameString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP Open(IUnknown** object) override
    {
        // Counted before the outcome is known, so failed opens count too.
        ++opened;
        *object = nullptr;
        if (FAILED(open_result))
            return open_result;
        // The caller gets its own reference through QueryInterface. With no function set, the
        // answer is E_FAIL even though open_result is S_OK.
        return function ? function->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object)) : E_FAIL;
    }

    std::wstring name;
    std::wstring display;
    std::wstring description = L"What it does";
    std::wstring category = L"Tests\\Fakes";
    com_ptr<IGPFunction> function;
    HRESULT open_result = S_OK;
    int opened = 0;
};

// A function whose validation gives one message per entry of `validation` (a message type;
// none at all when `no_messages`), and whose run is counted. `second_generation` makes it
// answer IGPFunction2.
class FakeFunction final : public runtime_test::fake_object<IGPFunction2, IGPBackgroundSetting> {
public:
    explicit FakeFunction(std::wstring name = L"Fake") : name(std::move(name)) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        // Answered whatever second_generation says: the flag hides just IGPFunction2, so the
        // function stays usable through the older interface.
        if (object != nullptr && iid == IID_IGPFunction) {
            *object = static_cast<IGPFunction*>(this);
            AddRef();
            return S_OK;
        }
        if (object != nullptr && iid == uuidof<IGPBackgroundSetting>() && !offers_background) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // Off by default, so a caller probing for IGPFunction2 takes its first-generation path
        // unless the test sets the flag beforehand.
        if (object != nullptr && iid == IID_IGPFunction2 && !second_generation) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return fake_object::QueryInterface(iid, object);
    }

    STDMETHODIMP get_Name(BSTR* n) override { return text_out(name, n); }
    STDMETHODIMP get_DisplayName(BSTR* n) override { return text_out(name + L" Tool", n); }
    STDMETHODIMP get_ParameterInfo(IArray** parameters) override
    {
        com_ptr<IArray> list = new_array();
        *parameters = list.detach();
        return S_OK;
    }
    STDMETHODIMP get_KindObject(IUnknown** object) override { *object = nullptr; return S_OK; }
    STDMETHODIMP get_FullName(IName** full) override
    {
        // Description and category differ from FakeFunctionName's defaults, so a test can tell
        // whether a text came from the full name or from a name object it made itself.
        auto* made = new FakeFunctionName(name);
        made->description = L"From the full name";
        made->category = L"Full\\Category";
        const HRESULT hr = made->QueryInterface(IID_IName, reinterpret_cast<void**>(full));
        // Gives up the creation reference; the one QueryInterface added keeps the object alive for
        // the caller.
        made->Release();
        return hr;
    }
    STDMETHODIMP get_HelpFile(BSTR* file) override { return text_out(L"function.chm", file); }
    STDMETHODIMP get_HelpContext(LONG* context) override { *context = 42; return S_OK; }
    STDMETHODIMP get_MetadataFile(BSTR* path) override { return text_out(metadata_file, path); }
    STDMETHODIMP IsLicensed(VARIANT_BOOL* licensed) override { *licensed = VARIANT_TRUE; return S_OK; }
    STDMETHODIMP GetRenderer(IGPParameter*, VARIANT* renderer) override
    {
        VariantInit(renderer);
        if (layer) {
            renderer->vt = VT_UNKNOWN;
            // Copying the com_ptr takes an extra reference, which detach hands to the VARIANT. The
            // caller's VariantClear then releases that one and not the fake's own.
            renderer->punkVal = com_ptr<IUnknown>(layer).detach();
        }
        return S_OK;
    }
    STDMETHODIMP Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages** messages) override
    {
        ++validated;
        *messages = nullptr;
        // Success with a null list, which differs from an empty validation: that gives a list
        // object with no messages in it.
        if (no_messages)
            return S_OK;
        com_ptr<IGPMessages> made = new_messages();
        // Messages follow the order of the entries, and the text carries the type's number: an
        // entry of 0 reads "check 0". Errors in the list don't change the S_OK returned below.
        for (LONG type : validation) {
            unique_bstr text = bstr(L"check " + std::to_wstring(type));
            if (type == vorn_gp_message_error)
                made->AddError(7, text.get());
            else if (type == vorn_gp_message_warning)
                made->AddWarning(text.get());
            else
                made->AddMessage(text.get());
        }
        *messages = made.detach();
        return S_OK;
    }
    STDMETHODIMP Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages* messages) override
    {
        ++executed;
        // Added before the result is returned, so a run set to fail through execute_result still
        // leaves "ran" in the messages.
        if (messages != nullptr)
            messages->AddMessage(bstr(L"ran").get());
        return execute_result;
    }
    STDMETHODIMP get_CanRunInBackground(VARIANT_BOOL* can_run) override
    {
        *can_run = background;
        return S_OK;
    }
    STDMETHODIMP UpdateParameters(IArray*, IGPEnvironmentManager*) override
    {
        ++updated;
        return S_OK;
    }
    STDMETHODIMP UpdateMessages(IArray*, IGPEnvironmentManager*, IGPMessages*) override
    {
        ++update_messages;
        return S_OK;
    }

    std::wstring name;
    // While empty, get_MetadataFile still succeeds, with a BSTR of length 0 and not null.
    std::wstring metadata_file;
    // Handed out as the renderer of every parameter when set.
    com_ptr<IUnknown> layer;
    std::vector<LONG> validation;
    bool no_messages = false;
    bool second_generation = false;
    // Answers IGPBackgroundSetting with `background` when set.
    bool offers_background = false;
    VARIANT_BOOL background = VARIANT_TRUE;
    HRESULT execute_result = S_OK;
    // The counters are never reset, so a test that reuses a function compares against an earlier
    // value.
    int validated = 0;
    int executed = 0;
    int updated = 0;
    int update_messages = 0;
};

}  // namespace core_test
