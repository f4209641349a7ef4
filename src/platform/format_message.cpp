/*
 * Turns a Win32 code into text by scanning two constant tables, and hands the text back in the
 * caller's buffer or in a block from malloc. FormatMessageW checks its arguments first, then gets
 * the string from system_text, then takes one of the two output paths. Failures pass through fail,
 * which sets the thread's last error and yields the 0 that FormatMessageW returns. LocalFree is
 * the counterpart of the malloc path. The tables are read-only, so calls on different threads
 * share no mutable state here.
 */
#include "platform/format_message.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "platform/last_error.h"
#include "platform/text.h"

namespace {

// The errno whose text stands for a Win32 code: for each code that win32_error_from_errno
// gives, the one of the errnos it is given for that says it best.
struct errno_text {
    DWORD code;
    int error;
};
// When win32_error_from_errno starts to return a new code, that code needs a row here, or text in
// own_texts; otherwise system_text finds nothing for an error this layer itself reports.
constexpr errno_text errno_texts[] = {
    {ERROR_SUCCESS, 0},
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOTDIR},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_DIRECTORY, EISDIR},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EAGAIN},
    {ERROR_TIMEOUT, ETIMEDOUT},
    {ERROR_NOT_SUPPORTED, ENOTSUP},
    {ERROR_GEN_FAILURE, EIO},
    {ERROR_INVALID_NAME, EILSEQ},
    {ERROR_BAD_NETPATH, EHOSTUNREACH},
    {ERROR_SEEK, ESPIPE},
    {ERROR_HANDLE_DISK_FULL, EFBIG},
};

// Codes that no errno maps to.
struct own_text {
    DWORD code;
    const wchar_t* text;
};
// Scanned after errno_texts, so a code present in both tables would show the errno text and its
// row here would have no effect.
constexpr own_text own_texts[] = {
    {ERROR_INVALID_FUNCTION, L"Invalid function"},
    {ERROR_BAD_FORMAT, L"Bad program format"},
    {ERROR_INVALID_DATA, L"Invalid data"},
    {ERROR_OUTOFMEMORY, L"Not enough storage to complete the operation"},
    {ERROR_WRITE_PROTECT, L"The medium is write-protected"},
    {ERROR_NOT_READY, L"The device is not ready"},
    {ERROR_WRITE_FAULT, L"Write fault"},
    {ERROR_READ_FAULT, L"Read fault"},
    {ERROR_LOCK_VIOLATION, L"Part of the file is locked"},
    {ERROR_HANDLE_EOF, L"End of file reached"},
    {ERROR_FILE_EXISTS, L"The file exists"},
    {ERROR_BUFFER_OVERFLOW, L"The file name is too long for the buffer"},
    {ERROR_CALL_NOT_IMPLEMENTED, L"Function not implemented"},
    {ERROR_INSUFFICIENT_BUFFER, L"The data area passed is too small"},
    {ERROR_MOD_NOT_FOUND, L"Module not found"},
    {ERROR_PROC_NOT_FOUND, L"Procedure not found"},
    {ERROR_NEGATIVE_SEEK, L"Seek to a negative offset"},
    {ERROR_BUSY, L"The resource is in use"},
    {ERROR_BAD_PATHNAME, L"Invalid path name"},
    {ERROR_ENVVAR_NOT_FOUND, L"Environment variable not found"},
    {ERROR_PIPE_BUSY, L"All pipe instances are busy"},
    {ERROR_PIPE_NOT_CONNECTED, L"No process is on the other end of the pipe"},
    {ERROR_MORE_DATA, L"More data is available"},
    {WAIT_TIMEOUT, L"The wait timed out"},
    {ERROR_NO_MORE_ITEMS, L"No more data is available"},
    {ERROR_MR_MID_NOT_FOUND, L"No message text for this code"},
    {ERROR_PIPE_CONNECTED, L"The pipe is connected"},
    {ERROR_IO_PENDING, L"Operation in progress"},
    {ERROR_NOACCESS, L"Invalid access to a memory location"},
    {ERROR_STACK_OVERFLOW, L"Recursion too deep; the stack overflowed"},
    {ERROR_BADDB, L"The configuration database is corrupt"},
    {ERROR_BADKEY, L"The configuration key is invalid"},
    {ERROR_CANTOPEN, L"The configuration key cannot be opened"},
    {ERROR_CANTREAD, L"The configuration key cannot be read"},
    {ERROR_CANTWRITE, L"The configuration key cannot be written"},
    {ERROR_REGISTRY_CORRUPT, L"The registry is corrupt"},
    {ERROR_REGISTRY_IO_FAILED, L"A registry input or output operation failed"},
    {ERROR_KEY_DELETED, L"The registry key is marked for deletion"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, L"Resource type not found in the image"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, L"Resource name not found in the image"},
};

// The width mask is admitted here as a whole byte; FormatMessageW narrows it to its two accepted
// values in a separate test.
constexpr DWORD supported_flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                  FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_MAX_WIDTH_MASK;

// The most a caller may ask to have allocated: 64K bytes of the real platform's 2-byte units.
constexpr DWORD max_allocation_chars = 32768;

std::optional<std::wstring> system_text(DWORD message_id)
{
    // An HRESULT of FACILITY_WIN32 carries a Win32 code in its low word.
    DWORD code = message_id;
    // For example 0x80070002 becomes 2, ERROR_FILE_NOT_FOUND, and gets the text of ENOENT. A value
    // with any other high word is looked up unchanged.
    if ((message_id & 0xFFFF0000u) == 0x80070000u)
        code = message_id & 0xFFFFu;
    // The wording comes from the C library at run time, so it can differ between systems; callers
    // should compare codes, not texts.
    for (const auto& row : errno_texts) {
        if (row.code == code)
            return text::from_utf8(std::generic_category().message(row.error));
    }
    for (const auto& row : own_texts) {
        if (row.code == code)
            return std::wstring(row.text);
    }
    return std::nullopt;
}

// Returns 0 so that a caller can set the error and leave in a single return statement.
DWORD fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

}  // namespace

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD message_id, DWORD, LPWSTR buffer, DWORD size, va_list*)
{
    const bool allocate = (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
    // In allocate mode `buffer` is the address of the caller's pointer. It is cleared before the
    // arguments are checked, so after any later failure the caller holds null, which LocalFree
    // accepts, instead of an indeterminate pointer.
    if (allocate && buffer != nullptr) {
        const LPWSTR none = nullptr;
        std::memcpy(buffer, &none, sizeof none);
    }
    const DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
    // A width such as 0x50 passes the flag mask but fails here, because no line wrapping is done.
    // The size limit applies in allocate mode alone; with a caller's buffer a larger size is
    // accepted.
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (flags & ~supported_flags) != 0 || source != nullptr ||
        (width != 0 && width != FORMAT_MESSAGE_MAX_WIDTH_MASK) || buffer == nullptr ||
        (allocate && size > max_allocation_chars))
        return fail(ERROR_INVALID_PARAMETER);
    // Building the string can throw std::bad_alloc, which must become a last error because callers
    // expect the Win32 convention.
    try {
        const auto text = system_text(message_id);
        if (!text)
            return fail(ERROR_MR_MID_NOT_FOUND);
        const std::size_t length = text->size();
        if (!allocate) {
            // The length leaves out the terminator, so equality is already too small: "Read fault"
            // has 10 characters, fails with size 10 and fits with 11. A size of 0 fails for any
            // text, and the buffer is left untouched.
            if (length >= size)
                return fail(ERROR_INSUFFICIENT_BUFFER);
            std::copy(text->begin(), text->end(), buffer);
            buffer[length] = L'\0';
            return static_cast<DWORD>(length);
        }
        // Here `size` is a minimum, not a limit. "Read fault" with size 0 gets 11 characters, with
        // size 100 it gets 100, and those after the terminator stay uninitialised.
        const std::size_t chars = std::max<std::size_t>(length + 1, size);
        auto* out = static_cast<LPWSTR>(std::malloc(chars * sizeof(wchar_t)));
        // malloc reports failure by null and does not throw, so the handler below would not catch
        // this case.
        if (out == nullptr)
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        std::copy(text->begin(), text->end(), out);
        out[length] = L'\0';
        // The caller's buffer is really an LPWSTR; copy bytes so that no alignment is assumed.
        std::memcpy(buffer, &out, sizeof out);
        return static_cast<DWORD>(length);
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

HLOCAL LocalFree(HLOCAL memory)
{
    // Must stay paired with the malloc in FormatMessageW; changing one allocator means changing
    // the other.
    std::free(memory);
    return nullptr;
}
