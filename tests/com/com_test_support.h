// Helpers of the COM frame's tests: a fixture that proves every object was released, test
// classes on the object base, and a sink that records the events it receives.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "com/BaseArray.h"
#include "com/Unknown.h"
#include "host/framework/werkbin_events.h"
#include "platform/atl/atlbase.h"
#include "platform/unknwn.h"

namespace com_test {

inline LONG AtlLockCount() { return _pAtlModule != nullptr ? _pAtlModule->GetLockCount() : 0; }

// Each test ends with the library's live-object count and ATL's lock count where they began.
class CountedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_live = vorn::LiveObjectCount();
        m_atl = AtlLockCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(vorn::LiveObjectCount(), m_live) << "live objects left";
        EXPECT_EQ(AtlLockCount(), m_atl) << "ATL objects left";
    }

private:
    LONG m_live = 0;
    LONG m_atl = 0;
};

COM_INTERFACE(ISample, "6C8E1F0A-3D42-4B57-9E61-2A7F0C5D9B13") : public IUnknown
{
    STDMETHOD(Ping)() = 0;
};

inline constexpr CLSID CLSID_Sample = guid_from_literal("0B3F6D2E-71A4-4C85-B9D0-5E2A8C7F1346");

// A class on the object base with its own interface, an optional error ProgID and class
// identifier, and a FinalRelease that a test can make reach back into the object.
class Sample final : public vorn::Unknown, public ISample {
public:
    explicit Sample(IUnknown* outer = nullptr) : Unknown(outer) { ++constructed; }
    ~Sample() override { ++destroyed; }

    VORN_FORWARD_IUNKNOWN()

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && iid == uuidof<ISample>())
            return AnswerInterface(static_cast<ISample*>(this), object);
        return Unknown::NonDelegatingQueryInterface(iid, object);
    }
    LPCWSTR GetClassName() const noexcept override { return L"Sample"; }
    HRESULT GetClassID(CLSID* clsid) override
    {
        if (!has_class_id)
            return Unknown::GetClassID(clsid);
        if (clsid == nullptr)
            return E_POINTER;
        *clsid = CLSID_Sample;
        return S_OK;
    }
    LPCWSTR GetErrorProgID() const noexcept override { return error_progid; }
    void FinalRelease() override
    {
        ++final_releases;
        if (reenter_in_final_release) {
            NonDelegatingAddRef();
            NonDelegatingRelease();
        }
    }

    STDMETHODIMP Ping() override { return S_OK; }

    bool has_class_id = true;
    const wchar_t* error_progid = nullptr;
    bool reenter_in_final_release = false;
    int final_releases = 0;

    // Atomic: tests make and drop instances on several threads at once.
    static inline std::atomic<int> constructed = 0;
    static inline std::atomic<int> destroyed = 0;
};

// A class whose construction fails with the exception the test chooses.
struct Throwing final : public vorn::Unknown {
    enum class Failure { none, out_of_memory, other };
    static inline Failure next = Failure::none;

    explicit Throwing(IUnknown* outer) : Unknown(outer)
    {
        if (next == Failure::out_of_memory)
            throw std::bad_alloc();
        if (next == Failure::other)
            throw std::runtime_error("construction failed");
    }
};

// A plain COM object for the outside world (an element, a sink, an outer object): it counts
// its references and answers IUnknown and the interfaces in `answers`.
class Probe : public IUnknown {
public:
    explicit Probe(std::vector<IID> answers = {}) : m_answers(std::move(answers)) {}
    virtual ~Probe() = default;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        ++queries;
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || Answers(iid)) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    bool Answers(REFIID iid) const
    {
        for (const IID& answer : m_answers) {
            if (answer == iid)
                return true;
        }
        return false;
    }

    ULONG refs = 1;
    int queries = 0;

private:
    std::vector<IID> m_answers;
};

// A client sink of all three toolbox event interfaces; it records each event by name.
class EventSink final : public IWerkbinEvents, public IWerkbinEvents2, public IWerkbinImplEvents {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IWerkbinEvents)
            *object = static_cast<IWerkbinEvents*>(this);
        else if (iid == IID_IWerkbinEvents2)
            *object = static_cast<IWerkbinEvents2*>(this);
        else if (iid == IID_IWerkbinImplEvents)
            *object = static_cast<IWerkbinImplEvents*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    STDMETHODIMP OnToolboxDeleted() override { return Record(L"OnToolboxDeleted"); }
    STDMETHODIMP OnToolboxRenamed(BSTR old_name, BSTR new_name) override
    {
        return Record(std::wstring(L"OnToolboxRenamed ") + old_name + L" " + new_name);
    }
    STDMETHODIMP OnToolAdded(IGPTool*) override { return Record(L"OnToolAdded"); }
    STDMETHODIMP OnToolDeleted(IGPTool*) override { return Record(L"OnToolDeleted"); }
    STDMETHODIMP OnToolStored(IGPTool*) override { return Record(L"OnToolStored"); }
    STDMETHODIMP OnToolChanged(IGPTool*) override { return Record(L"OnToolChanged"); }
    STDMETHODIMP OnDisplayNameChanged(BSTR old_text, BSTR new_text) override
    {
        return Record(std::wstring(L"OnDisplayNameChanged ") + old_text + L" " + new_text);
    }
    STDMETHODIMP OnToolsetAdded(IGPToolset*) override { return Record(L"OnToolsetAdded"); }
    STDMETHODIMP OnToolsetDeleted(IGPToolset*) override { return Record(L"OnToolsetDeleted"); }
    STDMETHODIMP OnToolsetRenamed(IGPToolset*) override { return Record(L"OnToolsetRenamed"); }

    std::vector<std::wstring> events;
    ULONG refs = 1;
    HRESULT result = S_OK;

private:
    HRESULT Record(std::wstring event)
    {
        events.push_back(std::move(event));
        return result;
    }
};

// Makes BaseArray allocations fail while it lives (from the `allow`+1-th on).
class FailingHeap {
public:
    explicit FailingHeap(int allow = 0) : m_saved(vorn::base_array_heap)
    {
        s_allow = allow;
        vorn::base_array_heap.allocate = [](std::size_t bytes) -> void* {
            if (s_allow <= 0)
                return nullptr;
            --s_allow;
            return std::malloc(bytes);
        };
    }
    ~FailingHeap() { vorn::base_array_heap = m_saved; }
    FailingHeap(const FailingHeap&) = delete;
    FailingHeap& operator=(const FailingHeap&) = delete;

private:
    vorn::BaseArrayHeap m_saved;
    static inline int s_allow = 0;
};

}  // namespace com_test
