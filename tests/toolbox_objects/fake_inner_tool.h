// The part every fake inner tool of the tool object tests shares: aggregated by the outer
// object it is given, no class identifier, a fixed kind code, no kind flag, and a check and a
// run that do nothing. A fake answers its own interfaces first and hands the rest to
// BaseQueryInterface; it still puts VORN_FORWARD_IUNKNOWN() in its own body.
#pragma once

#include "com/Unknown.h"
#include "core/GPTool.h"

namespace objects_test {

class FakeInnerTool : public vorn::Unknown, public GPTool {
public:
    FakeInnerTool(IGPToolCache* owner, IUnknown* outer, LONG kind) : Unknown(outer), GPTool(owner), m_kind(kind) {}

    // The tool base's interfaces, then the aggregation's own.
    HRESULT BaseQueryInterface(REFIID iid, void** object)
    {
        const HRESULT hr = InternalQueryInterface(iid, object);
        return hr != E_NOINTERFACE ? hr : Unknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override { return BaseQueryInterface(iid, object); }

    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = GUID{};
        return S_OK;
    }
    STDMETHODIMP get_ToolType(LONG* kind) override
    {
        *kind = m_kind;
        return S_OK;
    }
    STDMETHODIMP get_KindFlag(LONG* flag) override
    {
        *flag = 0;
        return S_OK;
    }
    STDMETHODIMP Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages** messages) override
    {
        *messages = nullptr;
        return S_OK;
    }
    STDMETHODIMP Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*) override { return S_OK; }

private:
    LONG m_kind;
};

}  // namespace objects_test
