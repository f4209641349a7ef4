// A model tool's model as the content files of a zip-based toolbox keep it: "tool.model"
// (the model's variables, processes, iteration, run settings and environment settings, by
// element id), "tool.model.diagram" (the diagram's view settings), "tool.model.diagram.xml"
// (the diagram itself) and the processes' messages of their last run.
//
// The writers build the texts from the model component's objects of a model tool and put
// them into the tool's model content record; write_model_files stores them. The readers
// build a new model from the stored files of a loaded tool. Every leaf of the JSON tree is a
// string (the tree's JSON writer writes every value as one). No operation throws.
#pragma once

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/framework/toolbox_interfaces.h"
#include "host/model/model_interfaces.h"
#include "runtime_support/error_type.h"
#include "toolbox_format/content/tool_content.h"
#include "toolbox_format/parameters/rc_resources.h"
#include "toolbox_format/storage/tnode.h"

namespace lib_utbx {

// ---- writing -------------------------------------------------------------------------------

// Holds the opaque state value a model hands out for the time of a write and gives it back
// when it goes, whatever way the write ends. Without a model or a state interface it holds
// nothing.
class model_state_guard {
public:
    explicit model_state_guard(IUnknown* model) noexcept;
    ~model_state_guard();
    model_state_guard(const model_state_guard&) = delete;
    model_state_guard& operator=(const model_state_guard&) = delete;

private:
    com_ptr<IMdModelState> m_state;
    LONG m_value = 0;
    bool m_taken = false;
};

// Tool parameters by name and by display name; a key met again keeps its first parameter.
using model_parameter_map = std::unordered_map<std::wstring, com_ptr<IGPParameter>>;

// Writes the model of `tool` into `target`: "version", "valid", the iteration keys,
// "variables", "processes" (each process's messages appended to `messages`), the three run
// settings that depart from their defaults and the model's "environments". Titles go into
// `texts` under "model.element" + id; data types under id + "dt.". Failures, code 1:
// "unexpected" (no model), "unexpected. get_ParameterInfo() failed", "unexpected. get_ID()
// failed", "unexpected. get_DataType() failed.", "unexpected. open system toolbox() failed";
// a data type record's failure as it gives it. The first failure ends the write; what was
// written stays and the caller drops it.
utbx::error_type write_model(IGPModelTool* tool, std::wstring_view folder, const tnode& target, const rc_context& texts,
                             std::wostringstream& messages) noexcept;

utbx::error_type write_model_variable(const model_parameter_map& parameters, IMdVariable* variable, const tnode& node,
                                      const rc_context& texts) noexcept;
utbx::error_type write_model_process(IMdProcess* process, const tnode& node, const rc_context& texts,
                                     const std::set<std::wstring>& skip, std::wstring_view folder) noexcept;
// The element keys; the element id, or -1 when its properties cannot be read.
int write_model_element(IUnknown* element, const tnode& node, const rc_context& texts) noexcept;
// "element_id" for an element, a multivalue or value table of elements; else the stored
// value keys (with `type` handed to their writer).
void write_model_value(IGPValue* value, const tnode& node, IGPDataType* type) noexcept;
void write_model_process_parameter(IUnknown* parameter, const tnode& params) noexcept;
// One member per setting of `environments` whose name is not in `skip`, "environments"
// made with the first one.
void write_model_environments(const std::set<std::wstring>& skip, IMdEnvironments* environments, const tnode& node) noexcept;
// The element id of every item (0 for an item that is no element); empty when none is one.
std::vector<std::int32_t> collect_element_ids(IGPMultiValue* values) noexcept;
// The same over the cells of a table, rows first.
std::vector<std::int32_t> collect_table_element_ids(IGPValueTable* table) noexcept;

// The block of one process's messages: its id, then "|" type " " code " " text per message
// (a line feed, or CR LF, in a text as U+00A0), "|" alone for a message without text. No
// block when no message has a text.
void append_process_messages(IUnknown* process, std::wostringstream& messages) noexcept;

// The model text and the messages text of `tool` into the record, the titles and data type
// texts into `texts`. A failure of write_model is returned and the record keeps its texts.
utbx::error_type save_model_files(IGPModelTool* tool, tool::model_content& content, rc_context& texts) noexcept;
// "tool.model.diagram" (version, scale, the three pairs) and the diagram XML into the record.
// A model tool without a diagram view leaves both texts empty. Always success.
utbx::error_type write_model_diagram(IGPModelTool* tool, tool::model_content& content) noexcept;
// The diagram's XML: the text itself when it begins with '<'; the text of the file it names
// otherwise (UTF-16 LE without a byte-order mark), its first 'encoding="UTF-16"' after the
// second character made 'encoding="UTF-8"'; empty when there is none or it cannot be read.
std::wstring diagram_xml_text(IUnknown* diagram) noexcept;

// Puts the two writers into the tool save's model slot and makes sure the model component is
// loaded.
void install_model_savers() noexcept;

}  // namespace lib_utbx

namespace lib_utbx {

// ---- reading -------------------------------------------------------------------------------

// Where the reader finds the environment setting of a name, to clone it (the host's catalogue
// of settings); null, or a source that answers nothing, skips every stored setting. Set at
// start-up, before models are read.
using model_environment_source = com_ptr<IGPEnvironment> (*)(std::wstring_view name);
model_environment_source& model_environments_source();

// How the reader opens a toolbox that a process names, to take the tool from it: true with a
// counted toolbox in *toolbox when it opened. Null (the default) opens none, and every
// reference keeps its name. Set at start-up, before models are read. Only local toolboxes
// that run no code when opened are handed to it (model_reference_opens_at_load).
using model_toolbox_opener = bool (*)(std::wstring_view path, IWerkbin** toolbox);
model_toolbox_opener& model_toolboxes_opener();

// Whether a toolbox path that a process names is opened while the model is read: not for an
// empty path, a Python toolbox (".pyt", any case: its code runs when it opens) or a network
// path (two leading separators, or a URL): those keep their names and are opened when the
// process runs.
bool model_reference_opens_at_load(std::wstring_view toolbox) noexcept;

// The environment source that start-up installs: the setting of that name from the catalogue
// of the Python host's environment manager; null without a host, a catalogue or the name.
com_ptr<IGPEnvironment> host_model_environment(std::wstring_view name) noexcept;

// Sets the reader's environment source to host_model_environment and its toolbox opener to
// open_toolbox_object, the library's own.
void install_model_readers() noexcept;

// Process id to the messages of its last run.
using model_messages_map = std::unordered_map<std::int32_t, com_ptr<IGPMessages>>;

// The messages file of `hash` in the message cache folder; empty for hash 0, a missing file
// or lines that do not parse (those are skipped).
model_messages_map read_model_messages(std::uint64_t hash) noexcept;
// The same from the text of such a file.
model_messages_map parse_model_messages(std::wstring_view text) noexcept;

// Builds a new model from the tool's "tool.model" and hands it to *model (one reference) on
// success. The tool's parameters bind variables that name them. A process's "path" is opened
// through model_toolboxes_opener() where model_reference_opens_at_load allows, its
// "system_tool" looked up through the Python host; the process takes the tool found, else a
// tool name to open it by when it runs. Failures: {1, "unexpected
// error"} (no cached tool), {1, pending error or "CoCreateInstance"} (no model), {1,
// "password service unavailable"} (a protected model without the password service), {3,
// "invalid password"}, {1, "internal"}, parse and read failures as the document layer gives
// them. A missing "tool.model" gives an empty model. The message holds the warnings (" ignore
// element - duplicate id:" id per repeated id); the model text's hash is kept in the record.
utbx::error_type load_model(const utbx::tool_content_view* tool, IArray* parameters, IUnknown** model) noexcept;

// The diagram files of the tool into `diagram`: the view settings of "tool.model.diagram"
// (a pair only when both of its keys are there), then the XML. Failures: {1, "unexpected
// error"}, {1, "password service unavailable"}, {3, "invalid password"}, {1, "unexpected.
// create MemoryBlobStream failed"}; missing files leave the diagram as it was.
utbx::error_type load_model_diagram(const utbx::tool_content_view* tool, IUnknown* diagram) noexcept;

}  // namespace lib_utbx
