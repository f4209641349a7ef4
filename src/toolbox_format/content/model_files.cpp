// The model entry texts of a model tool: the model text and its messages, the diagram's
// settings and XML; and the installation of these writers into the tool save.
#include "host/model/model_component.h"
#include "toolbox_format/content/model_content.h"
#include "toolbox_format/content/model_content_internal.h"
#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/content/tool_save.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/text_entry.h"

namespace lib_utbx {

using model_detail::take_text;

namespace {

constexpr wchar_t no_break_space = L'\u00A0';

// A line feed, or CR LF, becomes a no-break space, so that a message stays on its line.
std::wstring one_line(std::wstring_view text)
{
    std::wstring line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR LF is consumed as a pair and gives one space, so "a\r\nb" shrinks from four
        // characters to three. A carriage return with no line feed after it is copied unchanged.
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
            line.push_back(no_break_space);
            ++i;
        } else if (text[i] == L'\n') {
            line.push_back(no_break_space);
        } else {
            line.push_back(text[i]);
        }
    }
    return line;
}

// Gives null both for a null diagram and for an object without the view interface, so callers need
// only one test.
com_ptr<IMdDiagramView> diagram_view(IUnknown* diagram)
{
    com_ptr<IMdDiagramView> view;
    if (diagram != nullptr)
        diagram->QueryInterface(uuidof<IMdDiagramView>(), view.put_void());
    return view;
}

}  // namespace

// Builds the block in a local string and streams it only at the end, so a process whose messages
// are all empty adds nothing, not even its id. For id 7 with one message of type 2, code 110 and
// text "x", then one without text, the lines are "7", "|2 110 x" and "|".
void append_process_messages(IUnknown* process, std::wostringstream& messages) noexcept
{
    try {
        com_ptr<IMdElement> element;
        if (process == nullptr || FAILED(process->QueryInterface(uuidof<IMdElement>(), element.put_void())) || !element)
            return;
        com_ptr<IGPMessages> list;
        LONG count = 0;
        if (FAILED(element->get_Messages(list.put())) || !list || FAILED(list->get_Count(&count)) || count < 1)
            return;
        LONG id = 0;
        element->get_ID(&id);
        std::wstring block = std::to_wstring(id) + L"\n";
        bool described = false;
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IGPMessage> message;
            list->GetMessage(i, message.put());
            // The bar is written before the message is looked at, so a missing or empty message
            // still takes a line and the later ones keep their positions.
            block += L'|';
            if (message) {
                BSTR raw = nullptr;
                const std::wstring text = take_text(message->get_Description(&raw), raw);
                if (!text.empty()) {
                    // Both start at zero, so a failed getter still leaves two numbers in front of
                    // the text.
                    LONG type = 0, code = 0;
                    message->get_Type(&type);
                    message->get_ErrorCode(&code);
                    block += std::to_wstring(type) + L" " + std::to_wstring(code) + L" " + one_line(text);
                    described = true;
                }
            }
            block += L'\n';
        }
        if (described)
            messages << block;
    } catch (...) {
    }
}

utbx::error_type save_model_files(IGPModelTool* tool, tool::model_content& content, rc_context& texts) noexcept
{
    try {
        std::wostringstream messages;
        document tree(document::json);
        // The record is assigned only after this succeeds, so a failed write leaves the model and
        // messages texts of the record as they were. Entries already put into the shared texts are
        // not taken back.
        if (utbx::error_type error = write_model(tool, content.path, tree.root(), texts, messages); error.failed())
            return error;
        // A null root has nothing to serialize and is stored as empty text.
        content.model_text = tree.root().is_null() ? std::wstring() : tree.root().to_json(L"", true);
        content.messages_text = messages.str();
        return {};
    } catch (...) {
        return {1, L"unexpected"};
    }
}

std::wstring diagram_xml_text(IUnknown* diagram) noexcept
{
    try {
        const com_ptr<IMdDiagramView> view = diagram_view(diagram);
        if (!view)
            return {};
        BSTR raw = nullptr;
        std::wstring answer = take_text(view->get_XML(&raw), raw);
        // XML handed out inline returns here with its encoding declaration untouched; only text
        // read from a file reaches the replacement below.
        if (answer.empty() || answer.front() == L'<')
            return answer;
        fs_io folder;
        if (!folder.initialize(parent_path(answer), false))
            return {};
        std::wstring text;
        if (read_text(folder, path_file_name(answer), text, true).failed())
            return {};
        constexpr std::wstring_view utf16 = L"encoding=\"UTF-16\"";
        constexpr std::wstring_view utf8 = L"encoding=\"UTF-8\"";
        const std::size_t at = text.find(utf16);
        // A match at position 0 or 1 is left alone. In <?xml version="1.0" encoding="UTF-16"?> the
        // match is at 20, so the declaration is changed. Only the first occurrence is considered,
        // so the same words later in the document stay.
        if (at != std::wstring::npos && at > 1)
            text.replace(at, utf16.size(), utf8);
        return text;
    } catch (...) {
        return {};
    }
}

utbx::error_type write_model_diagram(IGPModelTool* tool, tool::model_content& content) noexcept
{
    try {
        com_ptr<IUnknown> diagram;
        if (tool != nullptr)
            tool->get_ModelDiagram(diagram.put());
        const com_ptr<IMdDiagramView> view = diagram_view(diagram.get());
        // Both texts are cleared so that a record filled earlier does not keep a diagram the tool
        // no longer offers.
        if (!view) {
            content.diagram_text.clear();
            content.diagram_xml.clear();
            return {};
        }
        document tree(document::json);
        const tnode& root = tree.root();
        root.put_text(L"version", L"1.0");
        DOUBLE scale = 1.0;
        // The default is set again because a failed call may already have written to the variable.
        if (FAILED(view->get_Scale(&scale)))
            scale = 1.0;
        root.put_double(L"scale", scale);
        LONG a = 0, b = 0;
        view->GetExtent(&a, &b);
        root.put_int(L"cx", a).put_int(L"cy", b);
        // The pair is reused for three calls. Zeroing it before each one stops a failed GetOrigin
        // from storing the extent as the origin; the same holds for the offset below.
        a = b = 0;
        view->GetOrigin(&a, &b);
        root.put_int(L"x", a).put_int(L"y", b);
        a = b = 0;
        view->GetOffset(&a, &b);
        root.put_int(L"dx", a).put_int(L"dy", b);
        content.diagram_text = root.to_json(L"", true);
        content.diagram_xml = diagram_xml_text(diagram.get());
        return {};
    } catch (...) {
        return {};
    }
}

void install_model_savers() noexcept
{
    // The component is loaded before the writers are put in place, so the tool save does not reach
    // them without it.
    model_component::ensure_loaded();
    // The order matters: the model writer comes first, then the diagram writer. Calling this again
    // simply stores the same pair.
    model_savers() = {&save_model_files, &write_model_diagram};
}

}  // namespace lib_utbx
