// Helpers for the tests of the toolbox life cycle: a small stand-in for the content layer's
// writer (writer of "toolbox.content", tool creation, tool-cache hooks) with failures on
// demand, beside the content layer's own reader; a storage whose commit can be refused, a
// clock the test moves, and a fixture that installs them around an empty toolbox cache.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "storage_fixtures.h"
#include "toolbox_format/content/toolbox_content.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/toolbox_cache.h"
#include "toolbox_format/storage/toolbox_services.h"

namespace toolbox_test {

namespace fs = std::filesystem;
using storage_test::file_bytes;
using storage_test::put_file;
using storage_test::wide;

// A clock that stands still until the test moves it. Waits last until the waiter is woken.
class manual_clock final : public lib_utbx::close_clock {
public:
    time_point now() override { return time_point(std::chrono::milliseconds(m_now.load())); }
    void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                    std::optional<time_point>) override
    {
        wake.wait(lock);
    }
    void set(long long ms) { m_now = ms; }
    time_point at(long long ms) const { return time_point(std::chrono::milliseconds(ms)); }

private:
    std::atomic<long long> m_now{0};
};

// What the stand-in content layer was asked, and the failures it is told to give.
struct content_script {
    int saves = 0;
    int fail_save_at = 0;  // the n-th save from now fails (0: none)
    bool fail_commit = false;
    bool fail_create_tool = false;
    bool fail_remove = false;
    bool fail_rename = false;
    int commits = 0;
    int discards = 0;
    int changes = 0;       // writes, removals, renames and folders made through a storage
    // Counted from every thread that opens the toolbox, so atomic.
    std::atomic<int> calls{0};         // every storage call but path() and the destructor
    std::atomic<int> fail_call_at{0};  // the n-th storage call from now fails (0: none)
    // Set: a write of an entry whose path ends so fails, once, after that many such writes
    // went through.
    std::wstring fail_write_of;
    int fail_write_after = 0;
    std::mutex evicted_mutex;  // also guards storage_kinds: opens run on many threads
    std::vector<bool> storage_kinds;  // make_storage's folder argument, per call
    std::condition_variable evicted_signal;
    std::vector<std::wstring> evicted;
    std::vector<std::pair<std::wstring, std::wstring>> relocated;
    // The record's storage, and the place it is bound to, when each tool was relocated.
    std::vector<std::pair<const lib_utbx::toolbox_io*, std::wstring>> relocated_onto;
};

// Forwards to a real storage; its commit can be refused, and any one call made to fail.
// A failing call answers as the storage does when the file system refuses: false, no stream
// with an error, an error result.
class scripted_storage final : public lib_utbx::toolbox_io {
public:
    scripted_storage(std::unique_ptr<lib_utbx::toolbox_io> inner, content_script& script)
        : m_inner(std::move(inner)), m_script(script)
    {
    }
    bool initialize(std::wstring_view path, bool create) override { return m_inner->initialize(path, create); }
    std::wstring path() const override { return m_inner->path(); }
    bool exists(std::wstring_view entry) override { return !fails() && m_inner->exists(entry); }
    bool remove(std::wstring_view entry) override
    {
        ++m_script.changes;
        return !fails() && m_inner->remove(entry);
    }
    std::wstring enumerate(const entry_visitor& visitor, std::wstring_view prefix) override
    {
        return fails() ? std::wstring() : m_inner->enumerate(visitor, prefix);
    }
    std::unique_ptr<std::istream> open_read(std::wstring_view entry, utbx::error_type& error) override
    {
        if (fails()) {
            error = refused();
            return nullptr;
        }
        return m_inner->open_read(entry, error);
    }
    utbx::error_type make_directory(std::wstring_view path, bool replace) override
    {
        ++m_script.changes;
        return fails() ? refused() : m_inner->make_directory(path, replace);
    }
    utbx::error_type rename(std::wstring_view from, std::wstring_view to) override
    {
        ++m_script.changes;
        return fails() ? refused() : m_inner->rename(from, to);
    }
    std::unique_ptr<std::ostream> open_write(std::wstring_view entry, utbx::error_type& error, bool overwrite) override
    {
        ++m_script.changes;
        if (fails() || fails_write_of(entry)) {
            error = refused();
            return nullptr;
        }
        return m_inner->open_write(entry, error, overwrite);
    }
    bool holds(std::wstring_view entry, std::string_view bytes) override
    {
        return !fails() && m_inner->holds(entry, bytes);
    }
    void begin_changes() override { m_inner->begin_changes(); }
    utbx::error_type commit_changes() override
    {
        ++m_script.commits;
        if (m_script.fail_commit || fails()) {
            m_inner->discard_changes();
            return {5, L"commit refused"};
        }
        return m_inner->commit_changes();
    }
    void discard_changes() override
    {
        ++m_script.discards;
        m_inner->discard_changes();
    }

private:
    bool fails()
    {
        ++m_script.calls;
        return m_script.fail_call_at > 0 && --m_script.fail_call_at == 0;
    }
    bool fails_write_of(std::wstring_view entry)
    {
        const std::wstring& suffix = m_script.fail_write_of;
        if (suffix.empty() || !entry.ends_with(suffix))
            return false;
        if (m_script.fail_write_after-- > 0)
            return false;
        m_script.fail_write_of.clear();
        return true;
    }
    static utbx::error_type refused() { return {5, L"storage call refused"}; }

    std::unique_ptr<lib_utbx::toolbox_io> m_inner;
    content_script& m_script;
};

// The item a tool is listed with: its name when its folder is its own, else name ':' and
// the folder relative to the toolbox.
inline std::wstring tool_item(const utbx::toolbox_content_view& record, const utbx::toolbox_content_view::tool_entry& tool)
{
    const fs::path box = text::to_utf8(record.path);
    const fs::path folder = text::to_utf8(tool.folder);
    if (!tool.reference && folder.parent_path() == box && folder.filename() == text::to_utf8(tool.name + L".tool"))
        return tool.name;
    return tool.name + L":" + text::from_utf8(folder.lexically_relative(box).string());
}

// A plain "toolbox.content" writer: texts inline, one toolset object per toolset.
inline utbx::error_type write_content(utbx::toolbox_content_view& record)
{
    lib_utbx::document content(lib_utbx::document::json);
    const lib_utbx::tnode& root = content.root();
    root.put_text(L"version", L"1.0");
    if (!record.alias.empty())
        root.put_text(L"alias", record.alias);
    if (!record.browsable)
        root.put_bool(L"browsable", false);
    if (!record.displayname.empty())
        root.put_text(L"displayname", record.displayname);
    if (!record.description.empty())
        root.put_text(L"description", record.description);
    if (record.helpcontext > 0)
        root.put_int(L"helpcontext", record.helpcontext);
    const lib_utbx::tnode toolsets = root.child_or_create(L"toolsets");
    std::map<std::wstring, lib_utbx::tnode> groups;
    for (const auto& tool : record.tools) {
        const std::wstring key = tool.toolset.empty() ? L"<root>" : tool.toolset;
        auto group = groups.find(key);
        if (group == groups.end()) {
            lib_utbx::tnode node = toolsets.add_child(key).add_child(L"tools");
            group = groups.emplace(key, node).first;
        }
        lib_utbx::put_value(group->second.add_child(L""), tool_item(record, tool));
    }
    if (record.tools.empty())
        toolsets.add_child(L"<root>").add_child(L"tools").add_child(L"");
    return content.save(*record.storage, L"toolbox.content");
}

// Installs the stand-in content layer over the default hooks and puts them back after.
class scripted_content {
public:
    scripted_content() : m_saved(lib_utbx::toolbox_hooks())
    {
        lib_utbx::toolbox_services& hooks = lib_utbx::toolbox_hooks();
        const auto default_storage = hooks.make_storage;
        hooks.make_storage = [this, default_storage](std::wstring_view path, bool folder)
            -> std::unique_ptr<lib_utbx::toolbox_io> {
            {
                std::scoped_lock lock(script.evicted_mutex);
                script.storage_kinds.push_back(folder);
            }
            auto inner = default_storage(path, folder);
            if (!inner)
                return nullptr;
            return std::make_unique<scripted_storage>(std::move(inner), script);
        };
        // The one reader, the content layer's, as the module installs it.
        hooks.read_toolbox_content = lib_utbx::read_toolbox_content;
        hooks.save_toolbox_content = [this](std::wstring_view, std::wstring_view, utbx::toolbox_content_view& record) {
            ++script.saves;
            if (script.fail_save_at > 0 && --script.fail_save_at == 0)
                return utbx::error_type{5, L"save refused"};
            return write_content(record);
        };
        hooks.create_toolbox_storage = [this](utbx::toolbox_content_view& record) {
            if (fs::exists(text::to_utf8(record.path)) || !record.storage->initialize(record.path, true))
                return utbx::error_type{1, L"create toolbox : " + record.path};
            if (utbx::error_type error = write_content(record); error.failed())
                return error;
            return record.storage->commit_changes();
        };
        hooks.create_tool = [this](std::int32_t kind, const utbx::tool_properties&, std::wstring_view tool_path,
                                   lib_utbx::toolbox_io& storage, std::wstring& folder) {
            if (script.fail_create_tool)
                return utbx::error_type{1, L"tool refused"};
            folder = std::wstring(tool_path) + L".tool";
            if (utbx::error_type error = storage.make_directory(folder, false); error.failed())
                return error;
            return lib_utbx::write_text(storage, folder + L"/tool.content",
                                        L"{\"type\": \"" + std::to_wstring(kind) + L"\"}", true, false);
        };
        hooks.evict_cached_tool = [this](std::wstring_view folder) {
            std::scoped_lock lock(script.evicted_mutex);
            script.evicted.emplace_back(folder);
            script.evicted_signal.notify_all();
        };
        hooks.relocate_cached_tool = [this](std::wstring_view from, std::wstring_view to,
                                            utbx::toolbox_content_view& record) {
            script.relocated.emplace_back(from, to);
            script.relocated_onto.push_back({record.storage.get(), record.storage->path()});
        };
        const auto default_rename = hooks.rename_path;
        hooks.rename_path = [this, default_rename](const fs::path& from, const fs::path& to, std::error_code& error) {
            if (script.fail_rename)
                error = std::make_error_code(std::errc::device_or_resource_busy);
            else
                default_rename(from, to, error);
        };
        const auto default_remove = hooks.remove_path;
        hooks.remove_path = [this, default_remove](const fs::path& path, std::error_code& error) {
            if (script.fail_remove)
                error = std::make_error_code(std::errc::device_or_resource_busy);
            else
                default_remove(path, error);
        };
    }
    ~scripted_content() { lib_utbx::toolbox_hooks() = m_saved; }
    scripted_content(const scripted_content&) = delete;
    scripted_content& operator=(const scripted_content&) = delete;

    content_script script;

private:
    lib_utbx::toolbox_services m_saved;
};

// Empties the cache and the deleted list without touching any file.
inline void forget_cached_toolboxes()
{
    std::scoped_lock lock(lib_utbx::toolbox_cache_mutex());
    lib_utbx::toolbox_cache().clear();
    lib_utbx::deleted_toolboxes().clear();
}

// A scratch folder for toolboxes, the stand-in content layer, the module's deferred close on
// a manual clock without a worker, and an empty cache before and after.
class toolbox_fixture : public ::testing::Test {
protected:
    toolbox_fixture()
    {
        forget_cached_toolboxes();
        lib_utbx::deferred_close_instance::instance().reset(clock, false);
    }
    ~toolbox_fixture() override
    {
        lib_utbx::deferred_close_instance::instance().reset(lib_utbx::steady_close_clock(), true);
        forget_cached_toolboxes();
    }

    fs::path file(const std::string& name) const { return m_folder.path() / name; }
    std::wstring path(const std::string& name) const { return wide(file(name)); }

    // A folder toolbox `name` holding "toolbox.content" and the other files given, by
    // relative path.
    std::wstring folder_toolbox(const std::string& name, const std::string& content,
                                const std::map<std::string, std::string>& files = {}) const
    {
        const fs::path box = file(name);
        fs::create_directories(box);
        put_file(box / "toolbox.content", content);
        for (const auto& [relative, bytes] : files) {
            fs::create_directories((box / relative).parent_path());
            put_file(box / relative, bytes);
        }
        return wide(box);
    }

    utbx::toolbox_content_view* open(const std::wstring& box, std::wstring_view localization = {})
    {
        return lib_utbx::open_toolbox(box, localization, last);
    }

    static std::size_t cached_count()
    {
        std::scoped_lock lock(lib_utbx::toolbox_cache_mutex());
        return lib_utbx::toolbox_cache().size();
    }
    static bool is_cached(const utbx::toolbox_content_view* record)
    {
        std::scoped_lock lock(lib_utbx::toolbox_cache_mutex());
        return lib_utbx::find_cached_record(record) != lib_utbx::toolbox_cache().end();
    }

    manual_clock clock;
    scripted_content content;
    utbx::error_type last;

private:
    system_test::scratch_folder m_folder;
};

}  // namespace toolbox_test
