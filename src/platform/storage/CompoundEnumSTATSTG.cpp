#include "platform/storage/CompoundEnumSTATSTG.h"

#include <algorithm>
#include <cstring>

#include "platform/com_memory.h"
#include "platform/result_macros.h"
#include "platform/storage/storage_internal.h"

IEnumSTATSTG* CompoundEnumSTATSTG::Create(std::shared_ptr<const std::vector<item>> items, std::size_t position)
{
    return new CompoundEnumSTATSTG(std::move(items), position);
}

CompoundEnumSTATSTG::CompoundEnumSTATSTG(std::shared_ptr<const std::vector<item>> items, std::size_t position)
    : m_items(std::move(items)), m_position(position)
{
}

STDMETHODIMP CompoundEnumSTATSTG::QueryInterface(REFIID iid, void** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IEnumSTATSTG)
        return E_NOINTERFACE;
    *object = static_cast<IEnumSTATSTG*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CompoundEnumSTATSTG::AddRef() { return ++m_references; }

STDMETHODIMP_(ULONG) CompoundEnumSTATSTG::Release()
{
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

STDMETHODIMP CompoundEnumSTATSTG::Next(ULONG count, STATSTG* elements, ULONG* fetched)
{
    if (fetched != nullptr)
        *fetched = 0;
    RETURN_HR_IF(STG_E_INVALIDPOINTER, elements == nullptr && count != 0);
    RETURN_HR_IF(STG_E_INVALIDPARAMETER, fetched == nullptr && count > 1);
    std::scoped_lock lock(m_mutex);
    ULONG done = 0;
    while (done < count && m_position < m_items->size()) {
        const item& it = (*m_items)[m_position];
        STATSTG& out = elements[done];
        std::memset(&out, 0, sizeof out);
        if (!storage_detail::copy_name(it.name, &out.pwcsName)) {
            for (ULONG i = 0; i < done; ++i) {
                CoTaskMemFree(elements[i].pwcsName);
                elements[i].pwcsName = nullptr;
            }
            m_position -= done;
            return STG_E_INSUFFICIENTMEMORY;
        }
        out.type = it.type;
        out.cbSize.QuadPart = it.size;
        out.clsid = it.clsid;
        out.grfStateBits = it.state_bits;
        out.ctime = it.created;
        out.mtime = it.modified;
        ++done;
        ++m_position;
    }
    if (fetched != nullptr)
        *fetched = done;
    return done == count ? S_OK : S_FALSE;
}

STDMETHODIMP CompoundEnumSTATSTG::Skip(ULONG count)
{
    std::scoped_lock lock(m_mutex);
    const std::size_t left = m_items->size() - m_position;
    const std::size_t n = std::min<std::size_t>(count, left);
    m_position += n;
    return n == count ? S_OK : S_FALSE;
}

STDMETHODIMP CompoundEnumSTATSTG::Reset()
{
    std::scoped_lock lock(m_mutex);
    m_position = 0;
    return S_OK;
}

STDMETHODIMP CompoundEnumSTATSTG::Clone(IEnumSTATSTG** clone)
{
    RETURN_HR_IF(STG_E_INVALIDPOINTER, clone == nullptr);
    *clone = nullptr;
    std::scoped_lock lock(m_mutex);
    *clone = new (std::nothrow) CompoundEnumSTATSTG(m_items, m_position);
    return *clone != nullptr ? S_OK : STG_E_INSUFFICIENTMEMORY;
}
