// The bytes SaveObject writes for an object: what a test compares to tell that two objects
// store every field alike.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "host/qorebase/Stream.h"
#include "platform/stream_factory.h"

namespace qorebase_test {

inline std::string saved_bytes(IUnknown* object)
{
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    EXPECT_EQ(SaveObject(object, stream.get(), TRUE), S_OK);
    ULARGE_INTEGER end{};
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &end);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    std::string bytes(static_cast<std::size_t>(end.QuadPart), '\0');
    ULONG read = 0;
    EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
    EXPECT_EQ(read, bytes.size());
    return bytes;
}

}  // namespace qorebase_test
