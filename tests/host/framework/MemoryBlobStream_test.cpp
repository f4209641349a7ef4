// The memory blob stream: adopting a block, handing its content back, and the document
// version that objects saved into it see.
#include "framework_fixture.h"

#include <cstring>

#include "host/framework/DocumentVersion.h"
#include "host/qorebase/Stream.h"

namespace {

using namespace framework_test;

TEST(MemoryBlobStream, AdoptsABlockAndHandsItsBytesBack)
{
    auto blob = create<IMemoryBlobStream>(CLSID_MemoryBlobStream);
    // The stream takes over this block once it is attached, which is why the test never frees it.
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(4));
    std::memcpy(block, "abcd", 4);
    ASSERT_EQ(blob->AttachMemory(block, 4), S_OK);

    BYTE first[2] = {};
    // Reading starts at the front of the adopted block and leaves the position at 2. The four-byte
    // write then replaces "cd" and runs past the old end, so the size becomes 2 + 4 = 6. The
    // number is stored with its low byte first, as 04 03 02 01.
    ASSERT_EQ(AfStreamRead(blob.as<IStream>().get(), first, 2), S_OK);
    EXPECT_EQ(first[1], 'b');
    ASSERT_EQ(AfStreamWrite(blob.as<IStream>().get(), static_cast<ULONG>(0x01020304)), S_OK);
    const BYTE* bytes = nullptr;
    ULONG size = 0;
    ASSERT_EQ(blob->ExportMemory(&bytes, &size), S_OK);
    ASSERT_EQ(size, 6u);
    EXPECT_EQ(std::memcmp(bytes, "ab\x04\x03\x02\x01", 6), 0);
}

TEST(MemoryBlobStream, CarriesTheDocumentVersionObjectsAreSavedFor)
{
    auto stream = create<IStream>(CLSID_MemoryBlobStream);
    // A stream on which no version was set reports the current one.
    EXPECT_EQ(AfStreamGetDocumentVersion(stream.get()), current_document_version);
    com_ptr<IDocumentVersion> version = stream.as<IDocumentVersion>();
    ASSERT_TRUE(version);
    ASSERT_EQ(version->put_DocumentVersion(current_document_version - 1), S_OK);
    EXPECT_EQ(AfStreamGetDocumentVersion(stream.get()), current_document_version - 1);
    // One table serves both versions: one below the current gives 2, two below gives 1, so the
    // change of save version lies between them.
    const SHORT table[] = {1, 1, 2, 2};
    EXPECT_EQ(AfStreamGetSaveVersion(AfStreamGetDocumentVersion(stream.get()), 4, table), 2);
    ASSERT_EQ(version->put_DocumentVersion(current_document_version - 2), S_OK);
    EXPECT_EQ(AfStreamGetSaveVersion(AfStreamGetDocumentVersion(stream.get()), 4, table), 1);
}

}  // namespace
