// Stream and persistence interfaces of the COM runtime.
#pragma once

#include "platform/unknwn.h"

// glibc's <fcntl.h> defines LOCK_WRITE as a macro for mandatory locks, which would hide the
// stream lock type below; platform code that needs both includes <fcntl.h> first.
#ifdef LOCK_WRITE
#undef LOCK_WRITE
#endif

enum STREAM_SEEK : DWORD {
    STREAM_SEEK_SET = 0,
    STREAM_SEEK_CUR = 1,
    STREAM_SEEK_END = 2,
};

enum STGTY : DWORD {
    STGTY_STORAGE = 1,
    STGTY_STREAM = 2,
    STGTY_LOCKBYTES = 3,
    STGTY_PROPERTY = 4,
};

enum STATFLAG : DWORD {
    STATFLAG_DEFAULT = 0,
    STATFLAG_NONAME = 1,
    STATFLAG_NOOPEN = 2,
};

enum STGC : DWORD {
    STGC_DEFAULT = 0,
    STGC_OVERWRITE = 1,
    STGC_ONLYIFCURRENT = 2,
    STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4,
    STGC_CONSOLIDATE = 8,
};

enum LOCKTYPE : DWORD {
    LOCK_WRITE = 1,
    LOCK_EXCLUSIVE = 2,
    LOCK_ONLYONCE = 4,
};

// Storage and stream access modes (grfMode).
inline constexpr DWORD STGM_DIRECT = 0x00000000;
inline constexpr DWORD STGM_TRANSACTED = 0x00010000;
inline constexpr DWORD STGM_SIMPLE = 0x08000000;
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_PRIORITY = 0x00040000;
inline constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;
inline constexpr DWORD STGM_NOSCRATCH = 0x00100000;
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_CONVERT = 0x00020000;
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
inline constexpr DWORD STGM_NOSNAPSHOT = 0x00200000;
inline constexpr DWORD STGM_DIRECT_SWMR = 0x00400000;

struct STATSTG {
    LPOLESTR pwcsName;  // task memory, freed by the caller; null under STATFLAG_NONAME
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

COM_INTERFACE(ISequentialStream, "0C733A30-2A1C-11CE-ADE5-00AA0044773D") : public IUnknown
{
    // A read at the end answers S_OK with fewer bytes (possibly none) in *read.
    STDMETHOD(Read)(void* buffer, ULONG size, ULONG* read) = 0;
    STDMETHOD(Write)(const void* buffer, ULONG size, ULONG* written) = 0;
};

COM_INTERFACE(IStream, "0000000C-0000-0000-C000-000000000046") : public ISequentialStream
{
    STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) = 0;
    STDMETHOD(SetSize)(ULARGE_INTEGER new_size) = 0;
    STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
    STDMETHOD(Commit)(DWORD flags) = 0;
    STDMETHOD(Revert)() = 0;
    STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lock_type) = 0;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lock_type) = 0;
    STDMETHOD(Stat)(STATSTG* stat, DWORD flags) = 0;
    STDMETHOD(Clone)(IStream** clone) = 0;
};

COM_INTERFACE(IPersist, "0000010C-0000-0000-C000-000000000046") : public IUnknown
{
    STDMETHOD(GetClassID)(CLSID* clsid) = 0;
};

COM_INTERFACE(IPersistStream, "00000109-0000-0000-C000-000000000046") : public IPersist
{
    // S_OK when the object changed since it was last saved, S_FALSE otherwise.
    STDMETHOD(IsDirty)() = 0;
    STDMETHOD(Load)(IStream* stream) = 0;
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) = 0;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) = 0;
};

inline constexpr IID IID_ISequentialStream = uuidof<ISequentialStream>();
inline constexpr IID IID_IStream = uuidof<IStream>();
inline constexpr IID IID_IPersist = uuidof<IPersist>();
inline constexpr IID IID_IPersistStream = uuidof<IPersistStream>();
