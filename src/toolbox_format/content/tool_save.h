// Saving a tool of a zip-based or folder toolbox: what the tool object reports is compared
// with the tool's cached content, and only what differs is changed and written. The save is
// staged: the parts work on copies of the cached record, its "tool.content" tree and its
// resource table, the storage holds every write and removal until the commit, and the copies
// take the place of the cached ones (each assigned in place, so the handle stays) only after
// the commit succeeded. A save that fails at any step leaves the files, the archive and the
// caches as they were, so that a retry finds the same differences and writes them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/framework/toolbox_interfaces.h"
#include "runtime_support/error_type.h"
#include "toolbox_format/content/tool_cache.h"

namespace lib_utbx {

// The change mask a save fills: callers pass 0 and read it afterwards.
using tool_change_flags = std::uint32_t;

inline constexpr tool_change_flags execute_script_replaced = 0x0001;
inline constexpr tool_change_flags validate_script_replaced = 0x0002;
inline constexpr tool_change_flags display_name_changed = 0x0004;
inline constexpr tool_change_flags description_changed = 0x0008;
inline constexpr tool_change_flags parameters_changed = 0x0010;
inline constexpr tool_change_flags help_context_changed = 0x0020;
inline constexpr tool_change_flags password_changed = 0x0100;
inline constexpr tool_change_flags model_files_rewritten = 0x0800;
inline constexpr tool_change_flags write_tool_content = 0x1000;
inline constexpr tool_change_flags write_tool_resources = 0x2000;

// What the parts add together.
inline constexpr tool_change_flags display_name_change = 0x3004;
inline constexpr tool_change_flags description_change = 0x3008;
inline constexpr tool_change_flags help_context_change = 0x1020;
inline constexpr tool_change_flags parameters_change = 0x3010;
inline constexpr tool_change_flags entry_points_change = 0x1010;
inline constexpr tool_change_flags password_change = 0x1100;
inline constexpr tool_change_flags model_files_change = 0x3800;

// Calls on the tool object that must wait until the save is committed (handing the new
// script references back, clearing the model's changed flags). A part given none makes them
// at once.
using save_followups = std::vector<std::function<void()>>;

// The writers of a model tool's texts, which the model content layer provides; until it is
// installed a model whose model or diagram changed cannot be saved ({1, "model writer
// unavailable"}), and nothing is written.
struct model_save_seam {
    // Writes the model of `tool` into the record's model_text and messages_text, its resource
    // texts going into `texts` as references.
    utbx::error_type (*save_model_files)(IGPModelTool* tool, tool::model_content& content, rc_context& texts) = nullptr;
    // Writes the diagram into the record's diagram_text and diagram_xml.
    utbx::error_type (*write_model_diagram)(IGPModelTool* tool, tool::model_content& content) = nullptr;
};
model_save_seam& model_savers();

// Saves the tool object's state into its cached content and its files. The tool object
// hands out its content handle through IID_tool_content_handle; without one, or for a handle
// that is not cached (or whose toolbox was closed under it): {1, "unexpected error"}. Kinds
// 1, 2, 3 and 5 save their own part after the head, kind 6 the head only, any other kind gives
// {1, "unsupported tool type"}. When bit 0x1000 is set "tool.content.rc" (with 0x2000) and
// then "tool.content" are written; when the mask is not 0 the storage is committed. An
// unchanged tool is neither written nor committed. Every failure drops the storage's pending
// changes and leaves the caches as they were; the mask then tells what was found to differ.
utbx::error_type save_tool_content(IUnknown* tool, tool_change_flags& change_flags);

// The parts, each working on `entry` (in a save, the staged copy): they change its record,
// its tree and its table, and add bits. The members they change are those the loader reads:
// at the root, or in the root's child "tool" when the file keeps them there.

// Display name (0x3004; an empty one gives {1, "'displayname' is empty"} before anything
// changes), description (0x3008; "description" is inserted before "helpcontent", and a
// cleared one erases its resource and the member) and help context (0x1020; "helpcontent" is
// inserted before "displayname", and 0 removes it).
utbx::error_type update_tool_head(IUnknown* tool, tool_cache_entry& entry, tool_change_flags& change_flags);

// The tool's parameter records, written afresh by write_parameters, compared with the cached
// "params" as compact JSON and then value by value as resolved texts. A change (0x3010)
// erases the old records' resources, merges the new table in, replaces "params" and reads
// the body again (load_tool_body).
utbx::error_type update_tool_params(IUnknown* tool, tool_cache_entry& entry, tool_change_flags& change_flags);
// The same for a model tool; `changed` tells whether the parameters were replaced.
utbx::error_type update_model_params(IUnknown* tool, tool_cache_entry& entry, bool& changed);

// A function tool: a changed identifier is only stored in the record. For the function made
// of exported entry points the six entry-point members are written again from the record's
// own list (0x1010), and the parameters are saved when the tool answers its parameter query
// with S_FALSE. Other functions save nothing more.
utbx::error_type update_function_part(IGPFunctionTool* tool, tool_cache_entry& entry, tool_change_flags& change_flags,
                                      save_followups* followups = nullptr);

// A script tool: the execute script (a path, a link or the embedded text), the password and
// the validation script are compared with the stored ones; what changed is written again
// (0x1, 0x2, 0x1100), the new references are read back and handed to the tool. A path is
// stored as "file://" + path in a folder toolbox (the script is copied in) and as a link in
// an archive; {1, "script file does not exist: " path} for a path that names no file, and
// {1, "script link into the toolbox: " path} for a link that would point into the toolbox's
// own storage. {1, "unexpected - embedded_script"} when the embedded text cannot be had.
utbx::error_type update_script_part(IUnknown* tool, tool_cache_entry& entry, tool_change_flags& change_flags,
                                    save_followups* followups = nullptr);

// A model tool: nothing when it has no inner model tool ("is_inner_empty"); otherwise the
// parameters (0x3010), the password (0x1100) and, when the model is dirty ("is_model_tool_
// dirty") or the password changed, the model files (0x3800): the model text through the
// model writer, the diagram when it is dirty or the password changed, and the "model."
// resources replaced by the writer's. A model text whose hash is the record's message key
// (an unchanged model) keeps its changed flag and, without a password change, stores no
// diagram text of its own.
utbx::error_type update_model_part(IUnknown* tool, tool_cache_entry& entry, tool_change_flags& change_flags,
                                   save_followups* followups = nullptr);

// A server tool: the machine, server name, URL, user name and tool name the tool answers are
// compared with the record's and rewritten where they differ (0x1000); a changed password is
// stored through the encryption hook (0x1100), and {1, "password service unavailable"}, with
// nothing changed, when it cannot be protected. An empty text removes its member.
utbx::error_type update_server_part(IUnknown* tool, tool_cache_entry& entry, tool_change_flags& change_flags);

// Makes `to` hold what `from` holds (both records of one kind), field by field: `to` keeps
// its address and so its handle. Nothing happens for records of different kinds.
void assign_tool_content(tool::tool_content& to, const tool::tool_content& from);

}  // namespace lib_utbx
