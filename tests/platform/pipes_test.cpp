// Named pipes: a FIFO of the user's own in the private temporary folder, one per name,
// removed when its handle is closed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/fileapi.h"
#include "platform/last_error.h"
#include "platform/namedpipeapi.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"

namespace {

// The FIFO behind a pipe name of the layer.
std::string fifo_of(const std::wstring& base)
{
    wchar_t temporary[1024];
    // The length does not include the terminator. "pipe/" is appended directly, which relies on
    // the temporary path ending in a separator.
    const DWORD length = GetTempPathW(1024, temporary);
    return text::to_utf8(std::wstring(temporary, length)) + "pipe/" + text::to_utf8(base);
}

HANDLE create(const std::wstring& name)
{
    return CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_NOWAIT, PIPE_UNLIMITED_INSTANCES,
                            65536, 65536, 10000, nullptr);
}

TEST(CreateNamedPipeW, IsAPrivateFifoRemovedAtClose)
{
    // The process id in the name keeps test runs at the same time from taking each other's pipe.
    const std::wstring base = L"GPtest" + std::to_wstring(GetCurrentProcessId());
    const std::string fifo = fifo_of(base);
    HANDLE pipe = create(L"\\\\.\\pipe\\" + base);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();

    struct stat info {};
    // lstat does not follow links, so a symbolic link to some other FIFO would not pass.
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    struct stat folder {};
    // Cutting the path at its last slash gives the folder, which must be open to its owner alone,
    // like the FIFO itself.
    ASSERT_EQ(::lstat(fifo.substr(0, fifo.rfind('/')).c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // A name already taken is refused.
    EXPECT_EQ(create(L"\\\\.\\pipe\\" + base), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // What a peer writes comes out of the pipe's handle.
    const int peer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // Opening a FIFO for writing without blocking fails when nobody has it open for reading, so
    // success shows that the pipe's handle holds the reading end.
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::write(peer, "hi", 2), 2);
    ::close(peer);
    char buffer[4] = {};
    DWORD read = 0;
    // The peer has already closed its end, but the bytes it wrote must still arrive. The buffer
    // has room for 4 and the count reports 2.
    EXPECT_TRUE(ReadFile(pipe, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "hi");

    EXPECT_TRUE(CloseHandle(pipe));
    EXPECT_NE(::lstat(fifo.c_str(), &info), 0);
    // The name is free again.
    pipe = create(L"\\\\.\\pipe\\" + base);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(pipe));
}

TEST(CreateNamedPipeW, RefusesNamesOutsideItsFolder)
{
    struct row {
        const wchar_t* name;
        DWORD error;
    };
    // Refused are names without the pipe prefix, an empty name after it, "..", and names holding a
    // slash or backslash, which could otherwise lead out of the pipe folder.
    const row rows[] = {
        {L"GPplain", ERROR_INVALID_NAME},
        {L"\\\\.\\pipe\\", ERROR_INVALID_NAME},
        {L"\\\\.\\pipe\\..", ERROR_INVALID_NAME},
        {L"\\\\.\\pipe\\a/b", ERROR_INVALID_NAME},
        {L"\\\\.\\pipe\\a\\b", ERROR_INVALID_NAME},
        {L"/tmp/GPfifo", ERROR_INVALID_NAME},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(text::to_utf8(r.name));
        EXPECT_EQ(create(r.name), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), r.error);
    }
    // A null name is reported as an invalid parameter, unlike a malformed one, which is an invalid
    // name.
    EXPECT_EQ(CreateNamedPipeW(nullptr, PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Message pipes are not known.
    EXPECT_EQ(CreateNamedPipeW(L"\\\\.\\pipe\\GPmessage", PIPE_ACCESS_DUPLEX, 4, 1, 0, 0, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
