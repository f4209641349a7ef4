/*
 * Moves whole entries between a toolbox storage and memory: reading gathers all bytes, picks a
 * coding from the first ones and decodes, while writing encodes or copies into a stream the
 * storage opened. A write counts as done after the flush and finish_entry both succeed; on failure
 * the stream is marked bad before it is destroyed, so that a stream such as replacing_file_stream
 * drops its temporary file. Standard exceptions become error results here and do not reach the
 * caller.
 */
#include "toolbox_format/storage/text_entry.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/text.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/toolbox_io.h"

namespace lib_utbx {
namespace {

constexpr std::wstring_view file_url_prefix = L"file:///";

// The path a file URL names. A drive form ("file:///D:/data/x.py") is the text after the
// three slashes; on this platform the path of any other keeps its root ("file:///tmp/x.py"
// names "/tmp/x.py").
std::wstring_view file_url_path(std::wstring_view path)
{
    if (!path.starts_with(file_url_prefix))
        return path;
    const std::wstring_view rest = path.substr(file_url_prefix.size());
    const bool drive = rest.size() >= 2 && rest[1] == L':' &&
                       ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z'));
    return drive ? rest : path.substr(file_url_prefix.size() - 1);
}
constexpr std::wstring_view write_error_text = L"write error";
constexpr std::wstring_view read_error_text = L"read error";
constexpr std::size_t copy_chunk = 64 * 1024;
constexpr std::size_t first_read_step = 4 * 1024;

enum class coding { utf8, utf16le, utf16be, unsupported };

// The coding chosen for an entry and how many leading bytes the caller must drop before decoding.
struct detected {
    coding kind;
    std::size_t mark_size;
};

// `bytes` must not be empty, because byte(0) is read without a size check; read_text returns
// earlier for an empty entry.
detected detect_coding(std::string_view bytes, bool utf16)
{
    // Plain char may be signed, and then a byte such as 0xEF would compare as a negative number
    // and match no mark.
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return {coding::utf8, 3};
    if (byte(0) == 0xFE || byte(0) == 0xFF) {
        if (bytes.size() < 2)
            return {coding::unsupported, 0};
        if (byte(0) == 0xFF && byte(1) == 0xFE)
            return {coding::utf16le, 2};
        if (byte(0) == 0xFE && byte(1) == 0xFF)
            return {coding::utf16be, 2};
        // The mixed pairs have returned above, so this takes FE FE and FF FF. Their mark size is
        // 0, which keeps both bytes as text.
        if (byte(1) == 0xFE || byte(1) == 0xFF)
            return {coding::utf16be, 0};
        return {coding::unsupported, 0};
    }
    return {utf16 ? coding::utf16le : coding::utf8, 0};
}

std::wstring decode(std::string_view bytes, coding kind)
{
    switch (kind) {
    case coding::utf16le:
        return text::from_utf16le(bytes);
    case coding::utf16be: {
        std::string swapped(bytes);
        // The bound i + 1 leaves an odd last byte in place: of 5 bytes, the pairs 0-1 and 2-3 are
        // swapped and byte 4 stays.
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        return text::from_utf16le(swapped);
    }
    default:
        return text::from_utf8(bytes);
    }
}

std::string utf16be_bytes(std::wstring_view text)
{
    const std::u16string units = text::to_utf16(text);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        // High byte first: the unit 0x20AC becomes the bytes 20 AC.
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit & 0xFF));
    }
    return bytes;
}

// Reads what remains of `in` onto `bytes`; false when the stream reports a read error. Reads
// in steps that start small (most entries are a few kilobytes) and double.
bool read_all(std::istream& in, std::string& bytes)
{
    // The first step through a buffer of its own: a short entry is copied once and no
    // unread part of `bytes` is cleared first.
    {
        char first[first_read_step];
        in.read(first, static_cast<std::streamsize>(sizeof first));
        bytes.append(first, static_cast<std::size_t>(in.gcount()));
    }
    // After the first 4 KB the steps are 8, 16, 32 and then 64 KB, where copy_chunk caps the
    // growth.
    std::size_t step = 2 * first_read_step;
    while (in) {
        const std::size_t had = bytes.size();
        bytes.resize(had + step);
        in.read(bytes.data() + had, static_cast<std::streamsize>(step));
        // Cuts off the part of the step the stream did not fill. A short read also sets the fail
        // state, which ends the loop.
        bytes.resize(had + static_cast<std::size_t>(in.gcount()));
        step = std::min(2 * step, copy_chunk);
    }
    // End of data leaves the eof and fail bits set, so testing the stream itself would report
    // every complete read as an error; badbit alone marks a real one.
    return !in.bad();
}

}  // namespace

utbx::error_type read_text(toolbox_io& storage, std::wstring_view entry_path, std::wstring& text, bool utf16)
{
    scoped_text_buffers buffers(storage);
    return read_text(storage, entry_path, text, utf16, buffers.bytes());
}

utbx::error_type read_text(toolbox_io& storage, std::wstring_view entry_path, std::wstring& text, bool utf16,
                           std::string& bytes)
{
    const std::wstring_view path = file_url_path(entry_path);
    try {
        // read_all appends, so bytes left from an earlier entry would otherwise end up in front of
        // this one.
        bytes.clear();
        utbx::error_type error;
        const std::unique_ptr<std::istream> in = storage.open_read(path, error);
        if (!in)
            return error;
        if (!*in)
            return make_file_error(io_error_code, read_file_failed_text, path);
        if (!read_all(*in, bytes))
            return make_file_error(io_error_code, read_file_failed_text, path);
        if (bytes.empty())
            return {};
        const detected found = detect_coding(bytes, utf16);
        if (found.kind == coding::unsupported)
            return make_file_error(io_error_code, path);
        const std::string_view data = std::string_view(bytes).substr(found.mark_size);
        if (text.empty() && found.kind == coding::utf8) {
            // Decoded in place, so that a kept buffer is used again.
            text.resize(data.size());
            // The first resize gives room for one wide character per byte, enough because no UTF-8
            // sequence decodes to more characters than it has bytes. This one trims to the count
            // written: the three bytes E2 82 AC leave a length of 1.
            text.resize(text::from_utf8(data, text.data()));
        } else if (text.empty()) {
            text = decode(data, found.kind);
        } else {
            text += decode(data, found.kind);
        }
        return {};
    } catch (const std::exception& e) {
        return make_file_error(io_error_code, read_file_failed_text, path, exception_text(e));
    }
}

utbx::error_type write_text(toolbox_io& storage, std::wstring_view entry_path, std::wstring_view text,
                            bool overwrite, bool utf16)
{
    try {
        utbx::error_type error;
        const std::unique_ptr<std::ostream> out = storage.open_write(entry_path, error, overwrite);
        if (!out)
            return error;
        const std::string bytes = utf16 ? utf16be_bytes(text) : text::to_utf8(text);
        out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out->flush();
        // finish_entry runs while the stream is still here to report a failure; left to a
        // destructor, a failed rename could not reach the caller.
        if (!*out || !finish_entry(*out)) {
            out->setstate(std::ios::badbit);
            return make_file_error(io_error_code, write_text_file_failed_text, entry_path, write_error_text);
        }
        return {};
    } catch (const std::exception& e) {
        return make_file_error(io_error_code, write_text_file_failed_text, entry_path, exception_text(e));
    }
}

utbx::error_type write_binary(toolbox_io& storage, std::wstring_view entry_path, std::istream& bytes)
{
    try {
        utbx::error_type error;
        const std::unique_ptr<std::ostream> out = storage.open_write(entry_path, error, false);
        if (!out)
            return error;
        std::vector<char> chunk(copy_chunk);
        // The last read usually comes up short and fails the stream, yet its gcount() bytes are
        // still written: 100 KB goes out as 65536 and then 36864 bytes.
        while (bytes && *out) {
            bytes.read(chunk.data(), chunk.size());
            out->write(chunk.data(), bytes.gcount());
        }
        // The output is still good at this point, so without the bad state its destructor could
        // put a truncated entry in place.
        if (bytes.bad()) {
            out->setstate(std::ios::badbit);
            return make_file_error(io_error_code, write_file_failed_text, entry_path, read_error_text);
        }
        out->flush();
        if (!*out || !finish_entry(*out)) {
            out->setstate(std::ios::badbit);
            return make_file_error(io_error_code, write_file_failed_text, entry_path, write_error_text);
        }
        return {};
    } catch (const std::exception& e) {
        return make_file_error(io_error_code, write_file_failed_text, entry_path, exception_text(e));
    }
}

}  // namespace lib_utbx
