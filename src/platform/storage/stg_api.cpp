// StgCreateDocfile and StgOpenStorage: the mode checks and the making of the root storage.
#include "platform/result_macros.h"
#include "platform/storage/CompoundStorage.h"
#include "platform/storage/compound_file_reader.h"
#include "platform/storage/storage_file_io.h"
#include "platform/storage/storage_internal.h"
#include "platform/text.h"

using namespace storage_detail;

namespace {

// Hints that change nothing for a storage held in memory.
constexpr DWORD ignored_flags = STGM_NOSCRATCH | STGM_NOSNAPSHOT;

HRESULT check_root_mode(DWORD mode)
{
    const DWORD known = access_mask | share_mask | STGM_TRANSACTED | STGM_CREATE | ignored_flags;
    // Access and share are values within their masks, not independent flags, so they are compared
    // as numbers. An access field with all its bits set is no access mode, and neither is a share
    // value above STGM_SHARE_DENY_NONE a share mode. A mode without share bits passes.
    if ((mode & ~known) != 0 || (mode & access_mask) == access_mask || (mode & share_mask) > STGM_SHARE_DENY_NONE)
        return STG_E_INVALIDFLAG;
    return S_OK;
}

// Reads name as a string, so callers must have ruled out null first. The trees are left for the
// caller to fill.
std::shared_ptr<storage_state> make_state(const WCHAR* name, DWORD mode)
{
    auto state = std::make_shared<storage_state>();
    state->given_path = name;
    state->path = text::to_utf8(name);
    state->mode = mode;
    state->writable = can_write(mode);
    state->transacted = (mode & STGM_TRANSACTED) != 0;
    return state;
}

}  // namespace

STDAPI StgCreateDocfile(const WCHAR* name, DWORD mode, DWORD reserved, IStorage** storage)
{
    return storage_guard([&]() -> HRESULT {
        RETURN_HR_IF(STG_E_INVALIDPOINTER, storage == nullptr);
        *storage = nullptr;
        RETURN_HR_IF(STG_E_INVALIDPARAMETER, reserved != 0);
        RETURN_HR_IF(STG_E_INVALIDNAME, name == nullptr || *name == L'\0');
        RETURN_IF_FAILED(check_root_mode(mode));
        RETURN_HR_IF(STG_E_INVALIDFLAG, !can_write(mode));
        auto state = make_state(name, mode);
        // Tests early what a later commit will need and creates nothing. With STGM_CREATE an
        // existing regular file passes and stays untouched here.
        RETURN_IF_FAILED(storage_io::check_creatable(state->path, (mode & STGM_CREATE) != 0));
        state->root = compound_file::make_root();
        state->committed = compound_file::make_root();
        // The new storage exists only in memory, so it has something to write from the start.
        state->dirty = true;
        *storage = CompoundStorage::Create(std::move(state));
        return S_OK;
    });
}

STDAPI StgOpenStorage(const WCHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved, IStorage** storage)
{
    return storage_guard([&]() -> HRESULT {
        RETURN_HR_IF(STG_E_INVALIDPOINTER, storage == nullptr);
        *storage = nullptr;
        RETURN_HR_IF(STG_E_INVALIDPARAMETER, reserved != 0);
        RETURN_HR_IF(STG_E_UNIMPLEMENTEDFUNCTION, priority != nullptr || exclude != nullptr);
        RETURN_HR_IF(STG_E_INVALIDNAME, name == nullptr || *name == L'\0');
        RETURN_IF_FAILED(check_root_mode(mode));
        // check_root_mode serves both functions and lets STGM_CREATE through, so it is refused
        // here.
        RETURN_HR_IF(STG_E_INVALIDFLAG, mode & STGM_CREATE);
        auto state = make_state(name, mode);
        std::vector<std::uint8_t> bytes;
        // For a writable storage this also opens the file for writing, so missing permission shows
        // now and not at the commit.
        RETURN_IF_FAILED(storage_io::read_file(state->path, state->writable, bytes));
        RETURN_IF_FAILED(compound_file::read(bytes, state->root));
        // Only a writable transacted storage can hold uncommitted changes to discard, so the
        // others do without the second tree.
        if (state->writable && state->transacted)
            state->committed = compound_file::deep_copy(state->root);
        state->on_disk = true;
        *storage = CompoundStorage::Create(std::move(state));
        return S_OK;
    });
}
