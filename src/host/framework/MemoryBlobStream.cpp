// The framework's memory blob stream: an IStream over one growable block that can adopt a
// block from task memory and hand its whole content back. Sizes are bounded by 32 bits. It
// also carries the document version that objects saved into it are written for (the
// current one until a caller sets another), as a toolbox's stream does.
#include <atomic>
#include <cstring>
#include <vector>

#include "host/framework/DocumentVersion.h"
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/qorebase/Stream.h"
#include "platform/com_memory.h"

namespace framework {

namespace {

constexpr std::uint64_t max_blob_size = 0xFFFFFFFFull;

class MemoryBlobStream final : public IStream, public IMemoryBlobStream, public IDocumentVersion {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream)
            *object = static_cast<IStream*>(this);
        else if (iid == uuidof<IMemoryBlobStream>())
            *object = static_cast<IMemoryBlobStream*>(this);
        else if (iid == IID_IDocumentVersion)
            *object = static_cast<IDocumentVersion*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }

    STDMETHOD(Read)(void* buffer, ULONG size, ULONG* read) override
    {
        RETURN_HR_IF(STG_E_INVALIDPOINTER, buffer == nullptr && size != 0);
        const std::uint64_t available = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
        const ULONG n = static_cast<ULONG>(size < available ? size : available);
        if (n > 0)
            std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        if (read != nullptr)
            *read = n;
        return S_OK;
    }

    STDMETHOD(Write)(const void* buffer, ULONG size, ULONG* written) override
    {
        if (written != nullptr)
            *written = 0;
        RETURN_HR_IF(STG_E_INVALIDPOINTER, buffer == nullptr && size != 0);
        const std::uint64_t end = m_position + size;
        RETURN_HR_IF(STG_E_MEDIUMFULL, end > max_blob_size);
        return com_guard([&] {
            if (end > m_bytes.size())
                m_bytes.resize(static_cast<std::size_t>(end));
            if (size > 0)
                std::memcpy(m_bytes.data() + m_position, buffer, size);
            m_position = end;
            if (written != nullptr)
                *written = size;
            return S_OK;
        });
    }

    STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override
    {
        std::int64_t base = 0;
        if (origin == STREAM_SEEK_CUR)
            base = static_cast<std::int64_t>(m_position);
        else if (origin == STREAM_SEEK_END)
            base = static_cast<std::int64_t>(m_bytes.size());
        else if (origin != STREAM_SEEK_SET)
            return STG_E_INVALIDFUNCTION;
        const std::int64_t target = base + move.QuadPart;
        RETURN_HR_IF(STG_E_INVALIDFUNCTION, (move.QuadPart < 0 && target > base) || target < 0);
        m_position = static_cast<std::uint64_t>(target);
        if (new_position != nullptr)
            new_position->QuadPart = m_position;
        return S_OK;
    }

    STDMETHOD(SetSize)(ULARGE_INTEGER new_size) override
    {
        RETURN_HR_IF(STG_E_MEDIUMFULL, new_size.QuadPart > max_blob_size);
        return com_guard([&] {
            m_bytes.resize(static_cast<std::size_t>(new_size.QuadPart));
            return S_OK;
        });
    }

    STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override
    {
        RETURN_HR_IF(STG_E_INVALIDPOINTER, target == nullptr);
        const std::uint64_t available = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
        const std::uint64_t n = size.QuadPart < available ? size.QuadPart : available;
        ULONG done = 0;
        const HRESULT hr = n > 0 ? target->Write(m_bytes.data() + m_position, static_cast<ULONG>(n), &done) : S_OK;
        m_position += n;
        if (read != nullptr)
            read->QuadPart = n;
        if (written != nullptr)
            written->QuadPart = done;
        return hr;
    }

    STDMETHOD(Commit)(DWORD) override { return S_OK; }
    STDMETHOD(Revert)() override { return S_OK; }
    STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHOD(Stat)(STATSTG* stat, DWORD) override
    {
        RETURN_HR_IF(STG_E_INVALIDPOINTER, stat == nullptr);
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = m_bytes.size();
        stat->grfMode = STGM_READWRITE;
        return S_OK;
    }
    STDMETHOD(Clone)(IStream** clone) override
    {
        if (clone != nullptr)
            *clone = nullptr;
        return E_NOTIMPL;
    }

    STDMETHOD(AttachMemory)(BYTE* block, ULONG size) override
    {
        RETURN_HR_IF(E_INVALIDARG, block == nullptr && size != 0);
        const HRESULT hr = com_guard([&] {
            m_bytes.assign(block, block + size);
            m_position = 0;
            return S_OK;
        });
        // The stream owns the block from here on, whatever the outcome.
        CoTaskMemFree(block);
        return hr;
    }
    STDMETHOD(ExportMemory)(const BYTE** block, ULONG* size) override
    {
        RETURN_HR_IF(E_POINTER, block == nullptr || size == nullptr);
        *block = m_bytes.data();
        *size = static_cast<ULONG>(m_bytes.size());
        return S_OK;
    }
    STDMETHOD(put_Size)(ULONG size) override
    {
        ULARGE_INTEGER n;
        n.QuadPart = size;
        return SetSize(n);
    }
    STDMETHOD(get_Size)(ULONG* size) override
    {
        RETURN_HR_IF(E_POINTER, size == nullptr);
        *size = static_cast<ULONG>(m_bytes.size());
        return S_OK;
    }

    STDMETHOD(put_DocumentVersion)(LONG version) override
    {
        m_document_version = version;
        return S_OK;
    }
    STDMETHOD(get_DocumentVersion)(LONG* version) override
    {
        RETURN_HR_IF(E_POINTER, version == nullptr);
        *version = m_document_version;
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{0};
    LONG m_document_version = current_document_version;
    std::vector<BYTE> m_bytes;
    std::uint64_t m_position = 0;
};

const class_registrar registrar(CLSID_MemoryBlobStream,
                                [](REFIID iid, void** object) { return create_object<MemoryBlobStream>(iid, object); });

}  // namespace

}  // namespace framework
