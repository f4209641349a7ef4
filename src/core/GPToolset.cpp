// The toolset object: its reference rule over the toolbox, detaching and its name.
#include "core/GPToolset.h"

#include <new>

#include "com/Unknown.h"
#include "core/GPTool_internal.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace {

// Hands out the raw GPToolset pointer through QueryInterface, without a reference.
constexpr IID IID_GPToolsetInternal = guid_from_literal("4C2E8F61-9A7B-4D35-B0E1-6F3A92C5D704");

}  // namespace

GPToolset* GPToolset::Create(std::wstring path, IUnknown* parent) { return new GPToolset(std::move(path), parent); }

GPToolset::GPToolset(std::wstring path, IUnknown* parent) : m_parent(parent), m_name(std::move(path))
{
    vorn::IncrementLiveObjects();
}

GPToolset::~GPToolset() { vorn::DecrementLiveObjects(); }

GPToolset* GPToolset::FromUnknown(IUnknown* object) noexcept
{
    if (object == nullptr)
        return nullptr;
    void* raw = nullptr;
    if (FAILED(object->QueryInterface(IID_GPToolsetInternal, &raw)))
        return nullptr;
    return static_cast<GPToolset*>(raw);
}

STDMETHODIMP GPToolset::QueryInterface(REFIID iid, void** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    if (iid == IID_GPToolsetInternal) {
        *object = this;
        return S_OK;
    }
    if (iid == IID_IUnknown || iid == uuidof<IGPToolset>())
        *object = static_cast<IGPToolset*>(this);
    else if (iid == uuidof<IDAGChild>())
        *object = static_cast<IDAGChild*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) GPToolset::AddRef()
{
    if (m_parent != nullptr) {
        m_parent->AddRef();
        ++m_parent_refs;
    }
    return ++m_refs;
}

STDMETHODIMP_(ULONG) GPToolset::Release()
{
    // Taken before the count drops: the toolset may be gone afterwards, and the parent's
    // release may end the toolbox, which detaches and releases the map's reference.
    IUnknown* parent = nullptr;
    if (m_parent != nullptr && m_parent_refs > 0) {
        --m_parent_refs;
        parent = m_parent;
    }
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    if (parent != nullptr)
        parent->Release();
    return left;
}

STDMETHODIMP GPToolset::Detach()
{
    IUnknown* parent = m_parent;
    ULONG owed = m_parent_refs;
    m_parent = nullptr;
    m_parent_refs = 0;
    // The toolbox that detaches is held by its caller, so these never end it mid-call.
    for (; parent != nullptr && owed > 0; --owed)
        parent->Release();
    return S_OK;
}

STDMETHODIMP GPToolset::get_Parent(IUnknown** parent)
{
    RETURN_HR_IF(E_POINTER, parent == nullptr);
    *parent = nullptr;
    if (m_parent == nullptr)
        return S_OK;
    m_parent->AddRef();
    *parent = m_parent;
    return S_OK;
}

STDMETHODIMP GPToolset::get_Toolbox(IWerkbin** toolbox)
{
    RETURN_HR_IF(E_POINTER, toolbox == nullptr);
    *toolbox = nullptr;
    if (m_parent == nullptr)
        return S_OK;
    return m_parent->QueryInterface(uuidof<IWerkbin>(), reinterpret_cast<void**>(toolbox));
}

STDMETHODIMP GPToolset::get_Name(BSTR* path)
{
    return com_guard([&] { return gptool_detail::copy_text(m_name, path); });
}

STDMETHODIMP GPToolset::put_Name(BSTR path)
{
    return com_guard([&] {
        m_name = gptool_detail::text_of(path);
        return S_OK;
    });
}
