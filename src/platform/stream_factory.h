// The functions that hand out the runtime's own streams: growable memory streams and
// streams over a file. Each stream answers IUnknown, ISequentialStream and IStream, counts
// its references atomically, and is used by one thread at a time (clones of a memory
// stream may be used on different threads).
#pragma once

#include "platform/objidl.h"
#include "platform/win_types.h"

// A new, empty, growable memory stream at position 0. Only a null `global` is supported
// (the stream then owns its memory, whatever `delete_on_release` says); a non-null one,
// like a null `stream`, gives E_INVALIDARG. On failure *stream is null.
//
// Memory streams behave as follows: a read at or past the end answers S_OK with fewer
// bytes; seeking past the end is allowed and a write there fills the gap with zeros; a
// seek that would land before the start, overflow, or names an unknown origin answers
// STG_E_INVALIDFUNCTION and leaves the position. The size is bounded by 32 bits: growing
// beyond that (a write far past the end, a huge SetSize) answers STG_E_MEDIUMFULL and
// changes nothing; a failed allocation answers E_OUTOFMEMORY. Stat reports STGTY_STREAM,
// the size, STGM_READWRITE and no name. Clone gives a stream over the same bytes with its
// own position, starting where the original is.
HRESULT CreateStreamOnHGlobal(HGLOBAL global, BOOL delete_on_release, IStream** stream);

// A memory stream holding a copy of `size` bytes from `data`, at position 0; the caller
// owns the one reference. Null when memory runs out, or when `data` is null and `size`
// is not 0.
IStream* SHCreateMemStream(const BYTE* data, UINT size);

// A stream over the file at `path` (converted to UTF-8), at position 0.
//
// `mode` takes the access (STGM_READ, STGM_WRITE, STGM_READWRITE) and the disposition:
// STGM_CREATE creates the file or truncates it; without it (STGM_FAILIFTHERE) `create`
// asks for a new file and fails with STG_E_FILEALREADYEXISTS when one is there, and no
// `create` opens an existing file. Sharing flags are accepted and have no effect; other
// access bits, STGM_TRANSACTED, STGM_CONVERT and STGM_DELETEONRELEASE answer
// STG_E_INVALIDFLAG. `attributes` has no effect. A null `path` or `stream`, or a non-null
// `template_stream`, gives E_INVALIDARG.
//
// Failures of the file system come as storage codes (storage_error_from_errno): a
// missing file or folder STG_E_FILENOTFOUND, a path through something that is not a
// folder STG_E_PATHNOTFOUND, refused access (also a folder or another non-regular file at
// `path`) STG_E_ACCESSDENIED. On failure *stream is null.
//
// The stream reads, seeks and sizes like a memory stream (seek past the end, zero-filled
// gaps, short reads at the end), except that sizes are bounded by the file system.
// Writes and SetSize on a stream opened for reading only, and reads on one opened for
// writing only, answer STG_E_ACCESSDENIED. Commit flushes the file to its device. Stat
// names the file by `path` as given, in task memory for the caller to free with
// CoTaskMemFree (none under STATFLAG_NONAME), and reports `mode` as given. Clone answers
// E_NOTIMPL. CopyTo into another such stream copies inside the operating system where the
// file systems allow it, with the results and counts of a copy through Read and Write.
HRESULT SHCreateStreamOnFileEx(LPCWSTR path, DWORD mode, DWORD attributes, BOOL create,
                               IStream* template_stream, IStream** stream);

// The same as SHCreateStreamOnFileEx(path, mode, 0, FALSE, nullptr, stream).
HRESULT SHCreateStreamOnFileW(LPCWSTR path, DWORD mode, IStream** stream);
