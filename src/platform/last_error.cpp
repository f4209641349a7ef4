/*
 * Keeps a last-error value per thread and translates errno values into Win32 codes and storage
 * HRESULTs. The storage mapping handles the errnos that have a storage code and passes the rest to
 * the Win32 mapping. The translators work on their argument and do not read errno, so a caller
 * must save errno before another library call can change it.
 */
#include "platform/last_error.h"

#include <cerrno>

namespace {
// Being thread-local it needs no lock, and a new thread starts at ERROR_SUCCESS.
thread_local DWORD t_last_error = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_last_error; }

void SetLastError(DWORD error) { t_last_error = error; }

// The mapping cannot be reversed: EACCES, EPERM and EROFS all become ERROR_ACCESS_DENIED.
DWORD win32_error_from_errno(int error)
{
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EISDIR:
        return ERROR_DIRECTORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case EAGAIN:
        return ERROR_NO_DATA;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    case ENOSYS:
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    case EIO:
        return ERROR_GEN_FAILURE;
    case EILSEQ:
        return ERROR_INVALID_NAME;
    case ENXIO:
    case ENODEV:
    case EHOSTUNREACH:
    case ENETUNREACH:
        return ERROR_BAD_NETPATH;
    case ESPIPE:
        return ERROR_SEEK;
    case EFBIG:
        return ERROR_HANDLE_DISK_FULL;
    // An unlisted errno gives the same code as EIO, so the result does not tell the two apart.
    default:
        return ERROR_GEN_FAILURE;
    }
}

HRESULT storage_error_from_errno(int error)
{
    switch (error) {
    case 0:
        return S_OK;
    case ENOENT:
        return STG_E_FILENOTFOUND;
    case ENOTDIR:
        return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return STG_E_ACCESSDENIED;
    case ENOMEM:
        return STG_E_INSUFFICIENTMEMORY;
    case EEXIST:
        return STG_E_FILEALREADYEXISTS;
    // Both share one storage code, although the Win32 mapping keeps them apart.
    case ENOSPC:
    case EFBIG:
        return STG_E_MEDIUMFULL;
    case EMFILE:
    case ENFILE:
        return STG_E_TOOMANYOPENFILES;
    case EBUSY:
    case ETXTBSY:
        return STG_E_SHAREVIOLATION;
    case EINVAL:
        return STG_E_INVALIDPARAMETER;
    case ENAMETOOLONG:
    case EILSEQ:
        return STG_E_INVALIDNAME;
    case ESPIPE:
        return STG_E_SEEKERROR;
    // EPIPE, for example, becomes ERROR_BROKEN_PIPE (109) and then 0x8007006D.
    default:
        return HRESULT_FROM_WIN32(win32_error_from_errno(error));
    }
}

DWORD set_last_error_from_errno(int error)
{
    // An errno of 0 is recorded too, and so resets the last error to ERROR_SUCCESS.
    const DWORD code = win32_error_from_errno(error);
    SetLastError(code);
    return code;
}
