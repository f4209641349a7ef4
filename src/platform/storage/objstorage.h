// Structured storage: compound files with their storage and enumerator interfaces, and the
// functions that create and open them.
//
// A storage is held in memory from the moment it is opened or created; the file is read whole
// at StgOpenStorage and nothing keeps it open afterwards. A change reaches the file only at
// Commit, which writes a complete new file beside the old one and renames it into place, so
// the old file stays byte for byte when a commit fails; in transacted mode a release without
// Commit discards every change, in direct mode the last release commits. Share flags are
// accepted and not enforced between processes. Streams inside a storage are opened
// exclusively: a stream that is open cannot be opened again, replaced, renamed or destroyed.
// Sub-storages of an opened file are kept, listed and written back, but cannot be created or
// opened (STG_E_UNIMPLEMENTEDFUNCTION).
#pragma once

#include "platform/objidl.h"

using SNB = LPOLESTR*;

enum STGMOVE : DWORD {
    STGMOVE_MOVE = 0,
    STGMOVE_COPY = 1,
    STGMOVE_SHALLOWCOPY = 2,
};

COM_INTERFACE(IEnumSTATSTG, "0000000D-0000-0000-C000-000000000046") : public IUnknown
{
    // Fills up to `count` entries (each name in task memory, freed by the caller); S_FALSE when
    // fewer remained. `fetched` may be null only when `count` is 1.
    STDMETHOD(Next)(ULONG count, STATSTG* elements, ULONG* fetched) = 0;
    STDMETHOD(Skip)(ULONG count) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumSTATSTG** clone) = 0;
};

COM_INTERFACE(IStorage, "0000000B-0000-0000-C000-000000000046") : public IUnknown
{
    // `mode` must hold STGM_SHARE_EXCLUSIVE; with STGM_CREATE an existing element of that name
    // is replaced, without it STG_E_FILEALREADYEXISTS.
    STDMETHOD(CreateStream)(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream) = 0;
    // Names compare without regard to case. STG_E_FILENOTFOUND when there is no such stream.
    STDMETHOD(OpenStream)(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2, IStream** stream) = 0;
    STDMETHOD(CreateStorage)(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage** storage) = 0;
    STDMETHOD(OpenStorage)(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved, IStorage** storage) = 0;
    STDMETHOD(CopyTo)(DWORD exclude_count, const IID* exclude_iids, SNB exclude_names, IStorage* target) = 0;
    STDMETHOD(MoveElementTo)(const OLECHAR* name, IStorage* target, const OLECHAR* new_name, DWORD flags) = 0;
    STDMETHOD(Commit)(DWORD flags) = 0;
    // Discards the changes since the last Commit; streams open until then answer STG_E_REVERTED.
    STDMETHOD(Revert)() = 0;
    // Lists the elements as they are at the call.
    STDMETHOD(EnumElements)(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** enumerator) = 0;
    STDMETHOD(DestroyElement)(const OLECHAR* name) = 0;
    // STG_E_ACCESSDENIED when an element already has the new name.
    STDMETHOD(RenameElement)(const OLECHAR* old_name, const OLECHAR* new_name) = 0;
    STDMETHOD(SetElementTimes)(const OLECHAR* name, const FILETIME* created, const FILETIME* accessed, const FILETIME* modified) = 0;
    STDMETHOD(SetClass)(REFCLSID clsid) = 0;
    STDMETHOD(SetStateBits)(DWORD bits, DWORD mask) = 0;
    // For the root storage the name is the path it was opened with.
    STDMETHOD(Stat)(STATSTG* stat, DWORD flags) = 0;
};

inline constexpr IID IID_IEnumSTATSTG = uuidof<IEnumSTATSTG>();
inline constexpr IID IID_IStorage = uuidof<IStorage>();

// Creates a compound file at `name`, written at the first Commit (STGM_TRANSACTED) or at the
// last release (direct mode). Without STGM_CREATE an existing file gives
// STG_E_FILEALREADYEXISTS; with it the existing file is replaced only when the new one is
// committed. The mode needs write access; a missing or unwritable folder fails here. A null
// name (a temporary file) is not supported: STG_E_INVALIDNAME.
STDAPI StgCreateDocfile(const WCHAR* name, DWORD mode, DWORD reserved, IStorage** storage);

// Opens the compound file at `name` (versions 3 and 4 of the format). A file that is not a
// compound file gives STG_E_FILEALREADYEXISTS, a damaged one STG_E_DOCFILECORRUPT or
// STG_E_INVALIDHEADER, a missing one STG_E_FILENOTFOUND; write access to a file (or folder)
// that cannot be written gives STG_E_ACCESSDENIED. A priority storage or an exclusion list is
// not supported: STG_E_UNIMPLEMENTEDFUNCTION.
STDAPI StgOpenStorage(const WCHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved, IStorage** storage);
