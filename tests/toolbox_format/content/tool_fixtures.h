// A toolbox of tools on disk, as a folder or as an archive, opened into the toolbox cache for
// the tests of tool loading; the content layer's hooks installed, the caches emptied after.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_document_cache.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/storage_fixtures.h"

namespace content_test {

namespace fs = std::filesystem;

// Entry path (relative, '/') to bytes.
using tool_files = std::map<std::string, std::string>;

class tool_box_fixture {
public:
    tool_box_fixture()
    {
        lib_utbx::install_toolbox_content_hooks();
        lib_utbx::install_tool_cache_hooks();
    }
    ~tool_box_fixture() { close(); }

    // Writes the toolbox with the tools of `files` (the first path component of each, less
    // ".tool", is listed as a tool; `extra_tools` are listed too) and opens it; an archive
    // is written by Python's zipfile from the same files.
    utbx::toolbox_content_view* open(const tool_files& files, bool archive,
                                     const std::vector<std::string>& extra_tools = {})
    {
        std::vector<std::string> tools = extra_tools;
        for (const auto& [entry, bytes] : files) {
            const std::string top = entry.substr(0, entry.find('/'));
            if (top.size() > 5 && top.ends_with(".tool")) {
                const std::string name = top.substr(0, top.size() - 5);
                if (std::find(tools.begin(), tools.end(), name) == tools.end())
                    tools.push_back(name);
            }
        }
        std::string list;
        for (const std::string& name : tools)
            list += (list.empty() ? "\"" : ", \"") + name + "\"";
        const fs::path folder = m_folder.path() / "box";
        fs::create_directories(folder);
        storage_test::put_file(folder / "toolbox.content",
                               "{\"version\": \"1.0\", \"toolsets\": {\"<root>\": {\"tools\": [" + list + "]}}}");
        for (const auto& [entry, bytes] : files) {
            fs::create_directories((folder / entry).parent_path());
            storage_test::put_file(folder / entry, bytes);
        }
        m_path = folder;
        if (archive) {
            m_path = m_folder.path() / "box.ltbx";
            const std::string zip = "cd '" + folder.string() +
                                    "' && /usr/bin/python3 -c \"import os,sys,zipfile\n"
                                    "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                                    "for r,d,f in os.walk('.'):\n"
                                    "    for n in f: z.write(os.path.join(r,n), os.path.relpath(os.path.join(r,n),'.'))\n"
                                    "z.close()\" '" +
                                    m_path.string() + "'";
            EXPECT_EQ(std::system(zip.c_str()), 0);
        }
        utbx::error_type result;
        m_record = lib_utbx::open_toolbox(box_path(), L"", result);
        EXPECT_EQ(result.code, 0) << text::to_utf8(result.message);
        return m_record;
    }

    // The toolbox path and a tool path in it.
    std::wstring box_path() const { return system_test::wide(m_path); }
    std::wstring tool_path(const std::string& name) const { return box_path() + L"/" + text::from_utf8(name); }
    fs::path source_folder() const { return m_folder.path() / "box"; }

    // Releases the toolbox and evicts it with its tools, then empties the tool caches.
    void close()
    {
        if (m_record != nullptr) {
            lib_utbx::release_toolbox(m_record, false);
            lib_utbx::evict_idle_toolboxes();
            m_record = nullptr;
        }
        lib_utbx::clear_tool_contents(lib_utbx::tool_content_cache(lib_utbx::clear_tool_contents));
        lib_utbx::clear_tool_resources(lib_utbx::tool_resources_cache(lib_utbx::clear_tool_resources));
        std::scoped_lock lock(lib_utbx::toolbox_cache_mutex());
        lib_utbx::clear_tool_documents(lib_utbx::tool_document_cache(lib_utbx::clear_tool_documents));
    }

private:
    system_test::scratch_folder m_folder;
    fs::path m_path;
    utbx::toolbox_content_view* m_record = nullptr;
};

}  // namespace content_test
