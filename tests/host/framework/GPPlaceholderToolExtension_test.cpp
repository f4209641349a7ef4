// The placeholder tool extension keeps an extension whose class is not in the process and
// writes it back byte for byte.
#include "framework_fixture.h"

#include <cstring>

#include "host/qorebase/Stream.h"

namespace {

using namespace framework_test;

// Feeds a placeholder the bytes of an extension whose class is not registered and checks that
// saving gives the same bytes. The stored blob is a 16-byte class identifier followed by a free
// payload. LoadObject is tried first and fails, which leaves the stream where the placeholder
// takes over. The second test covers a placeholder that stands for nothing yet, and one loaded
// without an identifier in front.
constexpr CLSID missing_class = guid_from_literal("0BADC0DE-0000-4000-8000-0000000000E1");

// Takes the size from Stat, then rewinds and reads it all. The stream is left at its end, so a
// caller who goes on reading must rewind it first.
std::string bytes_of(IStream* stream)
{
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    return bytes;
}

// A blob as SaveObject writes an extension of a class this process does not have.
com_ptr<IStream> stored_blob(const std::string& payload)
{
    auto blob = create<IStream>(CLSID_MemoryBlobStream);
    // The bytes of missing_class as a CLSID lies in memory; change the two together, or the
    // identifier check after loading fails.
    const BYTE identity[16] = {0xDE, 0xC0, 0xAD, 0x0B, 0x00, 0x00, 0x00, 0x40, 0x80, 0, 0, 0, 0, 0, 0, 0xE1};
    AfStreamWrite(blob.get(), identity, 16);
    AfStreamWrite(blob.get(), payload.data(), static_cast<ULONG>(payload.size()));
    blob->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    return blob;
}

TEST(GPPlaceholderToolExtension, KeepsAnUnknownExtensionAndWritesItBackUnchanged)
{
    // 70000 bytes are more than a 16-bit length can count, so a cut or wrapped size would show.
    // Since 7 is odd, the pattern runs through all 256 byte values, zero included.
    std::string payload(70000, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 7);
    auto blob = stored_blob(payload);
    const std::string original = bytes_of(blob.get());
    blob->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);

    com_ptr<IGPToolExtension> extension;
    // The failed call has consumed the identifier, so the Load below starts at the payload. Do not
    // rewind in between.
    ASSERT_EQ(LoadObject(extension.put_void(), uuidof<IGPToolExtension>(), blob.get(), nullptr), REGDB_E_CLASSNOTREG);
    auto placeholder = create<IGPToolExtension>(CLSID_GPPlaceholderToolExtension);
    ASSERT_EQ(placeholder.as<IPersistStream>()->Load(blob.get()), S_OK);
    CLSID clsid{};
    placeholder.as<IPersistStream>()->GetClassID(&clsid);
    // Load was given nothing but the stream, yet the placeholder reports the missing class.
    // SaveObject needs that to write the original identifier.
    EXPECT_EQ(clsid, missing_class);

    auto saved = create<IStream>(CLSID_MemoryBlobStream);
    ASSERT_EQ(SaveObject(placeholder.get(), saved.get(), TRUE), S_OK);
    // Compares all 70016 bytes, 16 of identifier and 70000 of payload.
    EXPECT_EQ(bytes_of(saved.get()), original);

    com_ptr<IClone> copy;
    ASSERT_EQ(placeholder.as<IClone>()->Clone(copy.put()), S_OK);
    VARIANT_BOOL equal = VARIANT_FALSE;
    placeholder.as<IClone>()->IsEqual(copy.get(), &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);
    auto other = create<IGPToolExtension>(CLSID_GPPlaceholderToolExtension);
    // equal is true from the check before, so the false answer for an empty placeholder must
    // really be written.
    placeholder.as<IClone>()->IsEqual(other.as<IClone>().get(), &equal);
    EXPECT_EQ(equal, VARIANT_FALSE);
}

TEST(GPPlaceholderToolExtension, IsNoValidToolAndRunsNothing)
{
    auto placeholder = create<IGPToolExtension>(CLSID_GPPlaceholderToolExtension);
    VARIANT_BOOL valid = VARIANT_TRUE;
    EXPECT_EQ(placeholder->get_IsValid(&valid), S_OK);
    EXPECT_EQ(valid, VARIANT_FALSE);
    com_ptr<IArray> parameters;
    EXPECT_EQ(placeholder->get_ParameterInfo(parameters.put()), S_OK);
    EXPECT_FALSE(parameters);
    com_ptr<IGPMessages> messages;
    // Both running calls give the error of a missing class, whereas the plain queries above
    // succeed with empty answers.
    EXPECT_EQ(placeholder->Validate(nullptr, VARIANT_TRUE, nullptr, messages.put()), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(messages);
    EXPECT_EQ(placeholder->Execute(nullptr, nullptr, nullptr, nullptr), REGDB_E_CLASSNOTREG);

    // Loaded from the start of a stream, it keeps the bytes under its own identity.
    auto blob = create<IStream>(CLSID_MemoryBlobStream);
    // The length 3 leaves out the terminating zero.
    AfStreamWrite(blob.get(), "abc", 3);
    blob->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(placeholder.as<IPersistStream>()->Load(blob.get()), S_OK);
    CLSID clsid{};
    placeholder.as<IPersistStream>()->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_GPPlaceholderToolExtension);
    ULARGE_INTEGER size{};
    placeholder.as<IPersistStream>()->GetSizeMax(&size);
    // Counts the kept payload only, without an identifier.
    EXPECT_EQ(size.QuadPart, 3u);
}

}  // namespace
