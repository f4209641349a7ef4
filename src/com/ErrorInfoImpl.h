// The ISupportErrorInfo tear-off of an object built on vorn::Unknown whose class names an
// error ProgID.
#pragma once

#include <atomic>

#include "com/Unknown.h"
#include "platform/errorinfo.h"

namespace vorn {

class ErrorInfoImpl final : public ISupportErrorInfo {
public:
    // As ClassIDImpl::Create: a new tear-off holding a reference on `owner`.
    static HRESULT Create(Unknown& owner, void** object) noexcept;

    ErrorInfoImpl(const ErrorInfoImpl&) = delete;
    ErrorInfoImpl& operator=(const ErrorInfoImpl&) = delete;

    // Answered by the owner's controlling unknown.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // S_OK for every interface: the classes set error info from all their methods.
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override;

private:
    explicit ErrorInfoImpl(Unknown& owner) noexcept;
    ~ErrorInfoImpl();

    Unknown& m_owner;
    std::atomic<ULONG> m_refs{1};
};

}  // namespace vorn
