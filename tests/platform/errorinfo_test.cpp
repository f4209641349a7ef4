/*
 * Checks the per-thread error slot behind SetErrorInfo and GetErrorInfo, and the object
 * CreateErrorInfo makes to fill it. Tests write an object through ICreateErrorInfo, hand its
 * IErrorInfo side to the slot, and follow ownership through reference counts. The fixture empties
 * the calling thread's slot before and after each test, because an object left there would change
 * what the next GetErrorInfo returns.
 */
#include "platform/errorinfo.h"

#include <gtest/gtest.h>

#include <string_view>
#include <thread>

#include "platform/unique_any.h"

namespace {

constexpr GUID sample_guid = guid_from_literal("{0C8A2E57-3B1D-4F6A-9E20-5D7C41B8A963}");

// The pair leaves the count as it was, and Release returns what remains: an object held by one
// com_ptr and by the slot gives 2.
ULONG references(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

std::wstring_view view(BSTR text) { return {text, SysStringLen(text)}; }

// The creating interface is let go on return, so the caller's com_ptr holds the one reference the
// tests count from.
com_ptr<IErrorInfo> make_error(const wchar_t* description)
{
    com_ptr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(create.put()), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(description));
    return create.as<IErrorInfo>();
}

class ErrorInfoTest : public ::testing::Test {
protected:
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }
};

TEST_F(ErrorInfoTest, OneObjectCreatesAndDescribes)
{
    com_ptr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
    ASSERT_EQ(create->SetGUID(sample_guid), S_OK);
    ASSERT_EQ(create->SetSource(const_cast<LPOLESTR>(L"utbx")), S_OK);
    ASSERT_EQ(create->SetDescription(const_cast<LPOLESTR>(L"it failed")), S_OK);
    ASSERT_EQ(create->SetHelpContext(42), S_OK);

    const com_ptr<IErrorInfo> error = create.as<IErrorInfo>();
    ASSERT_TRUE(error);
    // COM identity: two interfaces belong to one object exactly when their IUnknown pointers are
    // equal.
    EXPECT_EQ(create.as<IUnknown>(), error.as<IUnknown>());
    EXPECT_EQ(error.as<ICreateErrorInfo>(), create);
    EXPECT_FALSE(error.as<ISupportErrorInfo>());

    GUID guid{};
    EXPECT_EQ(error->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, sample_guid);
    DWORD context = 0;
    EXPECT_EQ(error->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 42u);
    unique_bstr source;
    EXPECT_EQ(error->GetSource(source.put()), S_OK);
    EXPECT_EQ(view(source.get()), L"utbx");
    unique_bstr first;
    unique_bstr second;
    EXPECT_EQ(error->GetDescription(first.put()), S_OK);
    EXPECT_EQ(error->GetDescription(second.put()), S_OK);
    // Each call hands out a string of its own, which the caller frees; a shared pointer would be
    // freed twice here.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(view(second.get()), L"it failed");
    unique_bstr help_file;
    EXPECT_EQ(error->GetHelpFile(help_file.put()), S_OK);
    // A text that was never set is reported as success with a null string, not as an error.
    EXPECT_EQ(help_file.get(), nullptr);

    ASSERT_EQ(create->SetDescription(nullptr), S_OK);
    EXPECT_EQ(error->GetDescription(first.put()), S_OK);
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(error->GetDescription(nullptr), E_INVALIDARG);
    EXPECT_EQ(CreateErrorInfo(nullptr), E_INVALIDARG);
}

TEST_F(ErrorInfoTest, GetHandsOverAndClears)
{
    // Starts from a pointer that is not null, so the null below can only have been written by the
    // call.
    IErrorInfo* got = reinterpret_cast<IErrorInfo*>(0x1);
    EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
    EXPECT_EQ(got, nullptr);

    const com_ptr<IErrorInfo> error = make_error(L"once");
    ASSERT_EQ(SetErrorInfo(0, error.get()), S_OK);
    EXPECT_EQ(references(error.get()), 2u);
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    EXPECT_EQ(got, error.get());
    EXPECT_EQ(references(error.get()), 2u);  // the slot's reference, now the caller's
    got->Release();
    EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(references(error.get()), 1u);
}

TEST_F(ErrorInfoTest, SetReleasesWhatTheSlotHeld)
{
    const com_ptr<IErrorInfo> first = make_error(L"first");
    const com_ptr<IErrorInfo> second = make_error(L"second");
    ASSERT_EQ(SetErrorInfo(0, first.get()), S_OK);
    ASSERT_EQ(SetErrorInfo(0, second.get()), S_OK);
    // Only the local com_ptr is left: the slot dropped its reference to the first object when it
    // took the second.
    EXPECT_EQ(references(first.get()), 1u);
    EXPECT_EQ(references(second.get()), 2u);
    ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(references(second.get()), 1u);
    IErrorInfo* got = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
}

TEST_F(ErrorInfoTest, EachThreadHasItsOwnSlot)
{
    const com_ptr<IErrorInfo> mine = make_error(L"main");
    const com_ptr<IErrorInfo> theirs = make_error(L"worker");
    ASSERT_EQ(SetErrorInfo(0, mine.get()), S_OK);
    HRESULT seen_by_worker = E_FAIL;
    std::thread worker([&] {
        IErrorInfo* got = nullptr;
        seen_by_worker = GetErrorInfo(0, &got);
        SetErrorInfo(0, theirs.get());  // left in the slot: released when the thread ends
    });
    // The join comes before the checks: it makes the worker's write to seen_by_worker visible and
    // lets the ended thread's slot give up its reference.
    worker.join();
    EXPECT_EQ(seen_by_worker, S_FALSE);
    EXPECT_EQ(references(theirs.get()), 1u);

    com_ptr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, got.put()), S_OK);
    EXPECT_EQ(got, mine);
}

TEST_F(ErrorInfoTest, ReservedMustBeZero)
{
    const com_ptr<IErrorInfo> error = make_error(L"x");
    EXPECT_EQ(SetErrorInfo(1, error.get()), E_INVALIDARG);
    IErrorInfo* got = reinterpret_cast<IErrorInfo*>(0x1);
    EXPECT_EQ(GetErrorInfo(1, &got), E_INVALIDARG);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
    // Still 1, so the refused SetErrorInfo kept no reference.
    EXPECT_EQ(references(error.get()), 1u);
}

}  // namespace
