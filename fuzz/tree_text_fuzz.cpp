// Feeds arbitrary text to the JSON and XML readers of tree documents, and what they accept
// to the writers and the walk. The first byte chooses the reader and its flags; the rest is
// decoded from UTF-8 as a text entry would be.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/tree_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    const bool xml = (mode & 1) != 0;
    const bool trim = (mode & 2) != 0;
    const bool raw = (mode & 4) != 0;
    const std::wstring text = text::from_utf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

    lib_utbx::document doc(xml ? lib_utbx::document::xml : lib_utbx::document::json);
    const lib_utbx::tnode& root = doc.root();
    if (lib_utbx::parse_text(text, xml, trim, raw, root).failed())
        return 0;

    std::size_t reported = 0;
    root.walk([&reported](const std::wstring& path, const std::wstring& value) { reported += path.size() + value.size(); });
    const std::wstring json = lib_utbx::to_json_text(*root.node(), (mode & 8) != 0);
    const std::wstring xml_text = lib_utbx::to_xml_text(*root.node());

    // What we write is read again: the writers must not produce text the readers choke on
    // in a way that harms them.
    lib_utbx::document again(lib_utbx::document::json);
    if (!json.empty())
        (void)lib_utbx::parse_text(json, false, false, true, again.root());
    lib_utbx::document again_xml(lib_utbx::document::xml);
    (void)lib_utbx::parse_text(xml_text, true, trim, false, again_xml.root());
    (void)reported;
    return 0;
}
