// The process-wide registry store: its handles, its clock and its backing file.
#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include "platform/file_calls.h"
#include "platform/registry_internal.h"

namespace registry_detail {
namespace {

constexpr ULONGLONG ticks_from_1601_to_1970 = 116444736000000000ULL;
// Handle values: small, aligned like the real platform's, never reused within a process.
constexpr std::uintptr_t first_handle = 0x100;
constexpr std::uintptr_t handle_step = 4;
// A larger file is not a store this layer wrote; refusing it bounds what a load allocates.
constexpr std::size_t max_file_bytes = std::size_t{64} << 20;

ULONGLONG system_ticks()
{
    using ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    const auto since_1970 = std::chrono::duration_cast<ticks>(std::chrono::system_clock::now().time_since_epoch());
    return ticks_from_1601_to_1970 + static_cast<ULONGLONG>(since_1970.count());
}

class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : m_fd(fd) {}
    unique_fd(unique_fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    unique_fd& operator=(unique_fd&& other) noexcept
    {
        unique_fd(std::move(other)).swap(*this);
        return *this;
    }
    ~unique_fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    explicit operator bool() const { return m_fd >= 0; }
    void swap(unique_fd& other) noexcept { std::swap(m_fd, other.m_fd); }

private:
    int m_fd = -1;
};

// What the tree in memory was loaded from (or saved as), so that a change of the file by
// another process is noticed.
struct file_identity {
    bool known = false;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static file_identity missing() { return {true, false, 0, 0, 0, {}}; }
    static file_identity of(const struct stat& st)
    {
        return {true, true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    }
    bool operator==(const file_identity& o) const
    {
        return known && o.known && exists == o.exists && device == o.device && inode == o.inode && size == o.size
            && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

std::shared_ptr<key_node> find_path(const key_tree& tree, int root, const std::vector<std::wstring>& path)
{
    auto node = tree.roots[root];
    for (const auto& folded : path) {
        const auto it = node->subkeys.find(folded);
        if (it == node->subkeys.end())
            return nullptr;
        node = it->second;
    }
    return node;
}

bool read_all(int fd, std::string& out)
{
    char buffer[65536];
    out.clear();
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (out.size() + static_cast<std::size_t>(n) > max_file_bytes + 1) {
            out.append(buffer, static_cast<std::size_t>(n));  // marks it as too large
            return true;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = file_calls::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

class store final : public store_view {
public:
    // Recursive: a batch holds it from its start to its end, and the operations of its
    // thread take it again inside.
    std::recursive_mutex mutex;

    void ensure_initialised()
    {
        if (m_initialised)
            return;
        m_initialised = true;
        if (const char* path = std::getenv("VORN_REGISTRY_FILE"); path != nullptr && *path != '\0')
            m_file = path;
    }

    // Empties the store and binds it to `file` (empty: memory only).
    void rebind(std::filesystem::path file)
    {
        m_initialised = true;
        m_file = std::move(file);
        m_tree = make_empty_tree();
        m_handles.clear();
        m_loaded = {};
        m_load_error = ERROR_SUCCESS;
        m_batch_lock = unique_fd();
        m_batch_pending = false;
        m_batch_retired.clear();
        m_batch_error = ERROR_SUCCESS;
    }

    bool file_backed() const { return !m_file.empty(); }

    // An exclusive advisory lock on the lock file beside the store, held while the
    // returned descriptor lives; an invalid descriptor when it cannot be had.
    unique_fd lock_file() const
    {
        const auto lock_path = m_file.string() + ".lock";
        unique_fd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!fd)
            return fd;
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                return unique_fd();
        }
        return fd;
    }

    // Brings the tree in step with the file: reloads when the file is not the one last
    // loaded or saved. A file that cannot be used leaves the tree as it was.
    DWORD sync()
    {
        if (!file_backed())
            return ERROR_SUCCESS;
        unique_fd fd(::open(m_file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) {
            if (errno != ENOENT)
                return ERROR_CANTREAD;
            if (m_loaded == file_identity::missing())
                return m_load_error;
            adopt(make_empty_tree());
            m_loaded = file_identity::missing();
            m_load_error = ERROR_SUCCESS;
            return ERROR_SUCCESS;
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return ERROR_CANTREAD;
        const auto identity = file_identity::of(st);
        if (m_loaded == identity)
            return m_load_error;
        std::string text;
        if (!read_all(fd.get(), text))
            return ERROR_CANTREAD;
        key_tree fresh;
        if (text.size() > max_file_bytes || !read_tree_text(text, fresh).ok) {
            m_loaded = identity;
            m_load_error = ERROR_REGISTRY_CORRUPT;
            return m_load_error;
        }
        adopt(std::move(fresh));
        m_loaded = identity;
        m_load_error = ERROR_SUCCESS;
        return ERROR_SUCCESS;
    }

    // Writes the tree to a temporary file beside the store and renames it into place.
    DWORD save()
    {
        const std::string text = write_tree_text(m_tree);
        std::string temp = m_file.string() + ".XXXXXX";
        unique_fd fd(::mkostemp(temp.data(), O_CLOEXEC));
        if (!fd)
            return ERROR_CANTWRITE;
        struct stat old {};
        if (::stat(m_file.c_str(), &old) == 0)
            ::fchmod(fd.get(), old.st_mode & 07777);
        const bool written = write_all(fd.get(), text) && file_calls::fsync(fd.get()) == 0;
        const bool closed = ::close(fd.release()) == 0;
        if (!written || !closed || file_calls::rename(temp.c_str(), m_file.c_str()) != 0) {
            ::unlink(temp.c_str());
            return ERROR_CANTWRITE;
        }
        struct stat st {};
        m_loaded = ::stat(m_file.c_str(), &st) == 0 ? file_identity::of(st) : file_identity{};
        m_load_error = ERROR_SUCCESS;
        return ERROR_SUCCESS;
    }

    // Starts an operation's record of what it changed.
    void begin()
    {
        m_added.clear();
        m_retired.clear();
        m_changed = false;
    }

    bool changed_tree() const { return m_changed; }

    // Takes back an operation that failed or could not be saved: its handles go, and the
    // tree is reloaded from the file, which still holds the state before it. Inside a batch
    // the file holds the state before the batch, so the batch's earlier changes go too and
    // the batch fails with `error`.
    void undo(DWORD error) noexcept
    {
        for (const auto id : m_added)
            m_handles.erase(id);
        m_added.clear();
        if (!file_backed())
            return;
        for (const auto& node : m_retired)
            node->deleted = false;
        m_retired.clear();
        if (in_batch()) {
            for (const auto& node : m_batch_retired)
                node->deleted = false;
            m_batch_retired.clear();
            m_batch_pending = false;
            if (m_batch_error == ERROR_SUCCESS)
                m_batch_error = error;
        }
        m_loaded = {};
        try {
            sync();
        } catch (...) {
            // The next call retries the reload.
        }
    }

    // ---- batches: see registry_batch in registry_store.h ----

    bool in_batch() const { return m_batch_depth > 0; }

    void begin_batch() { ++m_batch_depth; }

    // Ends one level; the outermost saves what the batch changed. Its result: ERROR_SUCCESS,
    // the failure that undid the batch earlier, or that of the save (then undone).
    DWORD end_batch() noexcept
    {
        if (--m_batch_depth > 0)
            return ERROR_SUCCESS;
        ++m_batch_depth;  // the undo below still belongs to the batch
        DWORD result = m_batch_error;
        if (result == ERROR_SUCCESS && m_batch_pending) {
            try {
                result = save();
            } catch (const std::bad_alloc&) {
                result = ERROR_NOT_ENOUGH_MEMORY;
            } catch (...) {
                result = ERROR_GEN_FAILURE;
            }
            if (result != ERROR_SUCCESS)
                undo(result);
        }
        --m_batch_depth;
        m_batch_lock = unique_fd();
        m_batch_pending = false;
        m_batch_retired.clear();
        m_batch_error = ERROR_SUCCESS;
        return result;
    }

    // The file lock of a write inside a batch: taken by its first write and held to its end,
    // so that no other process changes the file under the changes not saved yet.
    bool hold_batch_lock()
    {
        if (!m_batch_lock)
            m_batch_lock = lock_file();
        return static_cast<bool>(m_batch_lock);
    }

    DWORD batch_error() const { return m_batch_error; }

    // The file is ours while a batch holds its changes, so it is not read again.
    bool holds_unsaved_changes() const { return m_batch_pending; }

    // Keeps an operation's change for the batch's save.
    void keep_for_batch()
    {
        m_batch_retired.insert(m_batch_retired.end(), m_retired.begin(), m_retired.end());
        m_batch_pending = true;
    }

    DWORD close(HKEY key)
    {
        if (root_index(key) >= 0)
            return ERROR_SUCCESS;
        return m_handles.erase(reinterpret_cast<std::uintptr_t>(key)) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    }

    void set_clock(std::function<ULONGLONG()> clock) { m_clock = std::move(clock); }

    key_tree& tree() override { return m_tree; }

    DWORD resolve(HKEY key, key_ref& out) override
    {
        if (const int root = root_index(key); root >= 0) {
            out = {root, {}, m_tree.roots[root], KEY_ALL_ACCESS};
            return ERROR_SUCCESS;
        }
        const auto it = m_handles.find(reinterpret_cast<std::uintptr_t>(key));
        if (it == m_handles.end())
            return ERROR_INVALID_HANDLE;
        if (it->second.node->deleted)
            return ERROR_KEY_DELETED;
        out = it->second;
        return ERROR_SUCCESS;
    }

    HKEY add_handle(key_ref ref) override
    {
        const auto id = m_next_handle;
        m_handles.emplace(id, std::move(ref));
        m_next_handle += handle_step;
        m_added.push_back(id);
        return reinterpret_cast<HKEY>(id);
    }

    ULONGLONG now() override { return m_clock ? m_clock() : system_ticks(); }

    void changed() override { m_changed = true; }

    void retire(const std::shared_ptr<key_node>& node) override
    {
        node->deleted = true;
        m_retired.push_back(node);
    }

private:
    // Replaces the tree; each open handle follows its key by path into the new tree, or
    // sees its key deleted when the path is gone.
    void adopt(key_tree fresh)
    {
        for (auto& [id, ref] : m_handles) {
            if (ref.node->deleted)
                continue;
            if (auto node = find_path(fresh, ref.root, ref.path))
                ref.node = std::move(node);
            else
                ref.node->deleted = true;
        }
        m_tree = std::move(fresh);
    }

    bool m_initialised = false;
    std::filesystem::path m_file;
    key_tree m_tree = make_empty_tree();
    std::unordered_map<std::uintptr_t, key_ref> m_handles;
    std::uintptr_t m_next_handle = first_handle;
    std::function<ULONGLONG()> m_clock;
    file_identity m_loaded;
    DWORD m_load_error = ERROR_SUCCESS;
    std::vector<std::uintptr_t> m_added;
    std::vector<std::shared_ptr<key_node>> m_retired;
    bool m_changed = false;
    int m_batch_depth = 0;
    unique_fd m_batch_lock;
    bool m_batch_pending = false;
    std::vector<std::shared_ptr<key_node>> m_batch_retired;
    DWORD m_batch_error = ERROR_SUCCESS;
};

// Never destroyed: code running at exit may still use the registry.
store& the_store()
{
    static store* const instance = new store;
    return *instance;
}

}  // namespace

DWORD run_locked(store_access access, const std::function<DWORD(store_view&)>& op)
{
    store& s = the_store();
    std::scoped_lock lock(s.mutex);
    try {
        s.ensure_initialised();
        unique_fd file_lock;
        if (access == store_access::write && s.file_backed()) {
            if (s.in_batch()) {
                if (s.batch_error() != ERROR_SUCCESS)
                    return s.batch_error();
                if (!s.hold_batch_lock())
                    return ERROR_CANTWRITE;
            } else {
                file_lock = s.lock_file();
                if (!file_lock)
                    return ERROR_CANTWRITE;
            }
        }
        if (!s.holds_unsaved_changes()) {
            if (const DWORD error = s.sync(); error != ERROR_SUCCESS)
                return error;
        }
        s.begin();
        const DWORD result = op(s);
        if (s.changed_tree() && s.file_backed()) {
            if (s.in_batch()) {
                s.keep_for_batch();
            } else if (const DWORD error = s.save(); error != ERROR_SUCCESS) {
                s.undo(error);
                return error;
            }
        }
        return result;
    } catch (const std::bad_alloc&) {
        s.undo(ERROR_NOT_ENOUGH_MEMORY);
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        s.undo(ERROR_GEN_FAILURE);
        return ERROR_GEN_FAILURE;
    }
}

DWORD close_handle(HKEY key)
{
    store& s = the_store();
    std::scoped_lock lock(s.mutex);
    return s.close(key);
}

}  // namespace registry_detail

using namespace registry_detail;

registry_batch::registry_batch()
{
    store& s = the_store();
    s.mutex.lock();
    s.begin_batch();
}

registry_batch::~registry_batch()
{
    commit();
}

DWORD registry_batch::commit() noexcept
{
    if (!m_open)
        return ERROR_SUCCESS;
    m_open = false;
    store& s = the_store();
    const DWORD result = s.end_batch();
    s.mutex.unlock();
    return result;
}

DWORD registry_store_open(const std::filesystem::path& path)
{
    store& s = the_store();
    std::scoped_lock lock(s.mutex);
    try {
        s.rebind(path);
        return s.sync();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

void registry_store_reset()
{
    store& s = the_store();
    std::scoped_lock lock(s.mutex);
    s.rebind({});
}

void registry_set_clock(std::function<ULONGLONG()> clock)
{
    store& s = the_store();
    std::scoped_lock lock(s.mutex);
    s.set_clock(std::move(clock));
}

std::string registry_dump(HKEY key, LPCWSTR sub_key)
{
    std::string out;
    try {
        std::vector<std::wstring> names;
        if (split_path(sub_key, names) != ERROR_SUCCESS)
            return out;
        const DWORD result = run_locked(store_access::read, [&](store_view& s) -> DWORD {
            key_ref ref;
            if (const DWORD error = s.resolve(key, ref); error != ERROR_SUCCESS)
                return error;
            // The header path keeps every key's own case, so it is walked from the root.
            std::wstring path(root_name(ref.root));
            const key_node* node = s.tree().roots[ref.root].get();
            auto step = [&](const std::wstring& folded) {
                const auto it = node->subkeys.find(folded);
                if (it == node->subkeys.end())
                    return false;
                node = it->second.get();
                path += L'\\';
                path += node->name;
                return true;
            };
            for (const auto& folded : ref.path)
                if (!step(folded))
                    return ERROR_KEY_DELETED;
            for (const auto& name : names)
                if (!step(fold_case(name)))
                    return ERROR_FILE_NOT_FOUND;
            write_key_text(out, path, *node);
            return ERROR_SUCCESS;
        });
        if (result != ERROR_SUCCESS)
            out.clear();
    } catch (...) {
        out.clear();
    }
    return out;
}
