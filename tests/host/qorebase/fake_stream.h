// A stream over a byte string for the stream tests: it can refuse to say its size (Seek
// and Stat fail, as some streams do), answer a document version, take only part of what a
// write gives it (answering S_OK, as a full medium may), and remembers the largest read
// asked of it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>

#include "host/framework/DocumentVersion.h"
#include "platform/objidl.h"

class fake_stream final : public IStream, public IDocumentVersion {
public:
    std::string bytes;
    std::size_t position = 0;
    bool can_tell_size = true;
    std::optional<LONG> document_version;
    ULONG largest_read = 0;
    // Each Write takes this many bytes less than it is given (none when it is given no more)
    // and reports how many it took.
    ULONG write_shortfall = 0;

    explicit fake_stream(std::string content = {}) : bytes(std::move(content)) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream)
            *object = static_cast<IStream*>(this);
        else if (iid == IID_IDocumentVersion && document_version)
            *object = static_cast<IDocumentVersion*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // Lives on the test's stack: the counts only have to balance.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    STDMETHODIMP_(ULONG) Release() override { return --m_references; }

    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override
    {
        largest_read = std::max(largest_read, size);
        const std::size_t count = std::min<std::size_t>(size, bytes.size() - std::min(position, bytes.size()));
        if (count > 0)
            std::memcpy(buffer, bytes.data() + position, count);
        position += count;
        if (read)
            *read = static_cast<ULONG>(count);
        return S_OK;
    }
    STDMETHODIMP Write(const void* buffer, ULONG size, ULONG* written) override
    {
        size -= std::min(size, write_shortfall);
        if (position + size > bytes.size())
            bytes.resize(position + size);
        std::memcpy(bytes.data() + position, buffer, size);
        position += size;
        if (written)
            *written = size;
        return S_OK;
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override
    {
        if (!can_tell_size)
            return E_NOTIMPL;
        const long long base = origin == STREAM_SEEK_SET ? 0
            : origin == STREAM_SEEK_CUR                  ? static_cast<long long>(position)
                                                         : static_cast<long long>(bytes.size());
        position = static_cast<std::size_t>(base + move.QuadPart);
        if (new_position)
            new_position->QuadPart = position;
        return S_OK;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG* stat, DWORD) override
    {
        if (!can_tell_size)
            return E_NOTIMPL;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = bytes.size();
        return S_OK;
    }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

    STDMETHODIMP put_DocumentVersion(LONG version) override
    {
        document_version = version;
        return S_OK;
    }
    STDMETHODIMP get_DocumentVersion(LONG* version) override
    {
        *version = document_version.value_or(0);
        return S_OK;
    }

    ULONG references() const { return m_references; }

private:
    std::atomic<ULONG> m_references{1};
};
