#include "platform/storage/CompoundStorage.h"

#include <cstring>

#include "platform/com_memory.h"
#include "platform/result_macros.h"
#include "platform/storage/CompoundEnumSTATSTG.h"
#include "platform/storage/CompoundStream.h"

using compound_file::element;
using namespace storage_detail;

namespace {

HRESULT check_stream_mode(DWORD mode)
{
    if (mode & STGM_TRANSACTED)
        return STG_E_INVALIDFUNCTION;
    if ((mode & ~(access_mask | share_mask | STGM_CREATE)) != 0 || (mode & access_mask) == access_mask)
        return STG_E_INVALIDFLAG;
    // Streams of a compound file are always opened exclusively.
    if ((mode & share_mask) != STGM_SHARE_EXCLUSIVE)
        return STG_E_INVALIDFLAG;
    return S_OK;
}

// A name to look up: any characters, but no longer than a stored name can be.
HRESULT lookup_key(const OLECHAR* name, compound_file::name_key& key)
{
    RETURN_HR_IF(STG_E_INVALIDPOINTER, name == nullptr);
    key = compound_file::make_key(name);
    RETURN_HR_IF(STG_E_INVALIDNAME, key.empty() || key.size() > compound_file::max_name_units);
    return S_OK;
}

}  // namespace

IStorage* CompoundStorage::Create(std::shared_ptr<storage_state> state) { return new CompoundStorage(std::move(state)); }

CompoundStorage::CompoundStorage(std::shared_ptr<storage_state> state) : m_state(std::move(state)) {}

STDMETHODIMP CompoundStorage::QueryInterface(REFIID iid, void** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IStorage)
        return E_NOINTERFACE;
    *object = static_cast<IStorage*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CompoundStorage::AddRef() { return ++m_references; }

STDMETHODIMP_(ULONG) CompoundStorage::Release()
{
    const ULONG left = --m_references;
    if (left == 0) {
        {
            std::scoped_lock lock(m_state->mutex);
            // Direct mode has no separate commit step: what was written stays written.
            if (!m_state->transacted && m_state->writable)
                storage_guard([this] { return m_state->commit(); });
            m_state->released = true;
        }
        delete this;
    }
    return left;
}

STDMETHODIMP CompoundStorage::CreateStream(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream)
{
    return storage_guard([&]() -> HRESULT {
        RETURN_HR_IF(STG_E_INVALIDPOINTER, stream == nullptr);
        *stream = nullptr;
        RETURN_HR_IF(STG_E_INVALIDPOINTER, name == nullptr);
        RETURN_HR_IF(STG_E_INVALIDPARAMETER, reserved1 != 0 || reserved2 != 0);
        RETURN_IF_FAILED(check_stream_mode(mode));
        RETURN_HR_IF(STG_E_INVALIDNAME, !compound_file::is_valid_name(name));
        std::scoped_lock lock(m_state->mutex);
        RETURN_HR_IF(STG_E_REVERTED, m_state->released);
        RETURN_HR_IF(STG_E_ACCESSDENIED, !m_state->writable);
        element fresh = compound_file::make_stream(name);
        if (element* existing = m_state->root.find(fresh.key)) {
            RETURN_HR_IF(STG_E_FILEALREADYEXISTS, !(mode & STGM_CREATE));
            RETURN_HR_IF(STG_E_ACCESSDENIED, is_open(*existing));
            m_state->root.remove(fresh.key);
        }
        element& created = m_state->root.insert(std::move(fresh));
        m_state->dirty = true;
        *stream = CompoundStream::Create(m_state, created.bytes, created.name, mode);
        return S_OK;
    });
}

STDMETHODIMP CompoundStorage::OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2, IStream** stream)
{
    return storage_guard([&]() -> HRESULT {
        RETURN_HR_IF(STG_E_INVALIDPOINTER, stream == nullptr);
        *stream = nullptr;
        RETURN_HR_IF(STG_E_INVALIDPARAMETER, reserved1 != nullptr || reserved2 != 0);
        compound_file::name_key key;
        RETURN_IF_FAILED(lookup_key(name, key));
        RETURN_HR_IF(STG_E_INVALIDFLAG, mode & STGM_CREATE);
        RETURN_IF_FAILED(check_stream_mode(mode));
        std::scoped_lock lock(m_state->mutex);
        RETURN_HR_IF(STG_E_REVERTED, m_state->released);
        RETURN_HR_IF(STG_E_ACCESSDENIED, can_write(mode) && !m_state->writable);
        const element* found = m_state->root.find(key);
        RETURN_HR_IF(STG_E_FILENOTFOUND, found == nullptr || found->is_storage);
        RETURN_HR_IF(STG_E_ACCESSDENIED, is_open(*found));
        *stream = CompoundStream::Create(m_state, found->bytes, found->name, mode);
        return S_OK;
    });
}

STDMETHODIMP CompoundStorage::CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage** storage)
{
    if (storage != nullptr)
        *storage = nullptr;
    return STG_E_UNIMPLEMENTEDFUNCTION;
}

STDMETHODIMP CompoundStorage::OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage** storage)
{
    if (storage != nullptr)
        *storage = nullptr;
    return STG_E_UNIMPLEMENTEDFUNCTION;
}

STDMETHODIMP CompoundStorage::CopyTo(DWORD, const IID*, SNB, IStorage*) { return STG_E_UNIMPLEMENTEDFUNCTION; }

STDMETHODIMP CompoundStorage::MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD)
{
    return STG_E_UNIMPLEMENTEDFUNCTION;
}

STDMETHODIMP CompoundStorage::Commit(DWORD flags)
{
    return storage_guard([&]() -> HRESULT {
        RETURN_HR_IF(STG_E_INVALIDFLAG, (flags & ~DWORD{0xF}) != 0);
        std::scoped_lock lock(m_state->mutex);
        RETURN_HR_IF(STG_E_REVERTED, m_state->released);
        RETURN_HR_IF(STG_E_ACCESSDENIED, !m_state->writable);
        return m_state->commit();
    });
}

STDMETHODIMP CompoundStorage::Revert()
{
    return storage_guard([&]() -> HRESULT {
        std::scoped_lock lock(m_state->mutex);
        RETURN_HR_IF(STG_E_REVERTED, m_state->released);
        if (!m_state->transacted || !m_state->writable)
            return S_OK;
        m_state->root = compound_file::deep_copy(m_state->committed);
        ++m_state->generation;
        m_state->dirty = false;
        return S_OK;
    });
}

STDMETHODIMP CompoundStorage::EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** enumerator)
{
    return storage_guard([&]() -> HRESULT {
        RETURN_HR_IF(STG_E_INVALIDPOINTER, enumerator == nullptr);
        *enumerator = nullptr;
        RETURN_HR_IF(STG_E_INVALIDPARAMETER, reserved1 != 0 || reserved2 != nullptr || reserved3 != 0);
        auto items = std::make_shared<std::vector<CompoundEnumSTATSTG::item>>();
        std::scoped_lock lock(m_state->mutex);
        RETURN_HR_IF(STG_E_REVERTED, m_state->released);
        items->reserve(m_state->root.children.size());
        for (const element& e : m_state->root.children) {
            items->push_back({e.name, e.is_storage ? DWORD{STGTY_STORAGE} : DWORD{STGTY_STREAM},
                              e.is_storage ? 0 : static_cast<ULONGLONG>(e.bytes->size()), e.clsid, e.state_bits,
                              e.created, e.modified});
        }
        *enumerator = CompoundEnumSTATSTG::Create(std::move(items));
        return S_OK;
    });
}

STDMETHODIMP CompoundStorage::DestroyElement(const OLECHAR* name)
{
    return storage_guard([&]() -> HRESULT {
        compound_file::name_key key;
        RETURN_IF_FAILED(lookup_key(name, key));
        std::scoped_lock lock(m_state->mutex);
        RETURN_HR_IF(STG_E_REVERTED, m_state->released);
        RETURN_HR_IF(STG_E_ACCESSDENIED, !m_state->writable);
        const element* found = m_state->root.find(key);
        RETURN_HR_IF(STG_E_FILENOTFOUND, found == nullptr);
        RETURN_HR_IF(STG_E_ACCESSDENIED, is_open(*found));
        m_state->root.remove(key);
        m_state->dirty = true;
        return S_OK;
    });
}

STDMETHODIMP CompoundStorage::RenameElement(const OLECHAR* old_name, const OLECHAR* new_name)
{
    return storage_guard([&]() -> HRESULT {
        compound_file::name_key old_key;
        RETURN_IF_FAILED(lookup_key(old_name, old_key));
        RETURN_HR_IF(STG_E_INVALIDPOINTER, new_name == nullptr);
        RETURN_HR_IF(STG_E_INVALIDNAME, !compound_file::is_valid_name(new_name));
        const compound_file::name_key new_key = compound_file::make_key(new_name);
        std::scoped_lock lock(m_state->mutex);
        RETURN_HR_IF(STG_E_REVERTED, m_state->released);
        RETURN_HR_IF(STG_E_ACCESSDENIED, !m_state->writable);
        element* found = m_state->root.find(old_key);
        RETURN_HR_IF(STG_E_FILENOTFOUND, found == nullptr);
        RETURN_HR_IF(STG_E_ACCESSDENIED, is_open(*found));
        // A change of letter case only is a rename onto itself.
        RETURN_HR_IF(STG_E_ACCESSDENIED, new_key != old_key && m_state->root.find(new_key) != nullptr);
        element moved = m_state->root.take(old_key);
        moved.name = new_name;
        moved.key = new_key;
        m_state->root.insert(std::move(moved));
        m_state->dirty = true;
        return S_OK;
    });
}

STDMETHODIMP CompoundStorage::SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*, const FILETIME*)
{
    return STG_E_UNIMPLEMENTEDFUNCTION;
}

STDMETHODIMP CompoundStorage::SetClass(REFCLSID) { return STG_E_UNIMPLEMENTEDFUNCTION; }

STDMETHODIMP CompoundStorage::SetStateBits(DWORD, DWORD) { return STG_E_UNIMPLEMENTEDFUNCTION; }

STDMETHODIMP CompoundStorage::Stat(STATSTG* stat, DWORD flags)
{
    return storage_guard([&]() -> HRESULT {
        RETURN_HR_IF(STG_E_INVALIDPOINTER, stat == nullptr);
        std::memset(stat, 0, sizeof *stat);
        RETURN_HR_IF(STG_E_INVALIDFLAG, (flags & ~DWORD{STATFLAG_NONAME | STATFLAG_NOOPEN}) != 0);
        std::scoped_lock lock(m_state->mutex);
        RETURN_HR_IF(STG_E_REVERTED, m_state->released);
        stat->type = STGTY_STORAGE;
        stat->grfMode = m_state->mode;
        stat->clsid = m_state->root.clsid;
        stat->grfStateBits = m_state->root.state_bits;
        stat->mtime = m_state->root.modified;
        if (!(flags & STATFLAG_NONAME))
            RETURN_HR_IF(STG_E_INSUFFICIENTMEMORY, !copy_name(m_state->given_path, &stat->pwcsName));
        return S_OK;
    });
}
