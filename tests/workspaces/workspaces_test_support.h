// Helpers of the data-element tests: texts, creation through the process's class table, and
// memory streams with a chosen document version.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "com/Unknown.h"
#include "com/class_ids.h"
#include "com/exports.h"
#include "host/framework/DocumentVersion.h"
#include "host/framework/framework.h"
#include "host/qorebase/Stream.h"
#include "platform/com_activation.h"
#include "platform/unique_any.h"

namespace workspaces_test {

inline unique_bstr bstr(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

inline std::wstring wide(BSTR value) { return value ? std::wstring(value, SysStringLen(value)) : std::wstring(); }

// The library's classes come from its class-object map, which serves the process's class
// table once the module is in: asking the map first brings it in, as a host's load does.
template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<IClassFactory> factory;
    if (SUCCEEDED(DllGetClassObject(clsid, IID_IClassFactory, factory.put_void()))) {
        com_ptr<I> made;
        EXPECT_EQ(factory->CreateInstance(nullptr, uuidof<I>(), made.put_void()), S_OK);
        return made;
    }
    com_ptr<I> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), object.put_void()), S_OK);
    return object;
}

// A new memory blob stream of the framework, written for `document_version`.
inline com_ptr<IStream> blob_stream(LONG document_version = current_document_version)
{
    auto stream = create<IStream>(CLSID_MemoryBlobStream);
    if (document_version != current_document_version)
        stream.as<IDocumentVersion>()->put_DocumentVersion(document_version);
    return stream;
}

inline void rewind(IStream* stream)
{
    LARGE_INTEGER zero{};
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
}

// Everything the stream holds, from its start.
inline std::vector<BYTE> bytes_of(IStream* stream)
{
    const BYTE* block = nullptr;
    ULONG size = 0;
    com_ptr<IMemoryBlobStream> blob;
    EXPECT_EQ(stream->QueryInterface(blob.put()), S_OK);
    EXPECT_EQ(blob->ExportMemory(&block, &size), S_OK);
    return std::vector<BYTE>(block, block + size);
}

inline com_ptr<IStream> stream_of(const std::vector<BYTE>& bytes)
{
    auto stream = blob_stream();
    ULONG written = 0;
    EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
    rewind(stream.get());
    return stream;
}

// Each test ends with the library's live-object count where it began. The thread's
// workspace factory is dropped first, as a host's unload question drops it.
class CountedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DllCanUnloadNow();
        m_live = vorn::LiveObjectCount();
    }
    void TearDown() override
    {
        DllCanUnloadNow();
        EXPECT_EQ(vorn::LiveObjectCount(), m_live) << "objects left";
    }

private:
    LONG m_live = 0;
};

}  // namespace workspaces_test
