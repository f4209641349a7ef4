// Arbitrary bytes as the error file a script tool's child leaves: read as the tool reads it
// after the child has ended (three lists of objects in a compound file's "Stream1").
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/text.h"
#include "script_tools/script_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz_support::scratch_folder folder("script-error");
    const std::filesystem::path path = folder.path / "gpError";
    fuzz_support::write_file(path, data, size);
    ReadScriptErrorFile(text::from_utf8(path.string()));
    return 0;
}
