// An output file stream that writes a temporary file beside its target and renames it into
// place when it is closed, so that a write that fails midway leaves the old file byte for
// byte.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/objidl.h"
#include "platform/unknwn.h"
#include "toolbox_format/storage/toolbox_io.h"

namespace lib_utbx {

class replacing_file_stream final : public std::ostream, public finishable_stream {
public:
    // Test seam: the stream the temporary file is written through, made from the file's own
    // (a stand-in that writes short or cannot flush, say).
    using stream_hook = std::function<com_ptr<IStream>(com_ptr<IStream> file)>;

    // Creates the temporary file in the target's folder; is_open() tells whether it could.
    explicit replacing_file_stream(std::filesystem::path target, stream_hook hook = {});
    // A stream whose close hands the complete temporary file to `keep` instead of renaming
    // it: true when `keep` took it over (it then moves or removes it itself), false to have
    // it removed as after a failed write.
    using keeper = std::function<bool(const std::filesystem::path& temporary)>;
    replacing_file_stream(std::filesystem::path target, keeper keep, stream_hook hook = {});
    // Closes as close() does; when the stream has failed, or is destroyed while an exception
    // unwinds, discards the temporary file instead.
    ~replacing_file_stream() override;
    replacing_file_stream(const replacing_file_stream&) = delete;
    replacing_file_stream& operator=(const replacing_file_stream&) = delete;

    bool is_open() const { return m_open; }
    const std::filesystem::path& target() const { return m_target; }

    // Writes what is buffered, flushes the temporary file to its device (once) and closes
    // it, then renames it over the target. false when the stream had failed or a step fails
    // (a write the file takes only in part, the flush, the rename): the temporary file is
    // then removed, the target left as it was, and the stream set bad.
    bool close();
    bool finish() override { return close() || m_closed_ok; }
    // Removes the temporary file; the target stays as it was.
    void discard();

private:
    // Buffered writes into the temporary file's stream; a write that the stream takes only
    // in part, or refuses, fails the buffer for good.
    class file_buffer final : public std::streambuf {
    public:
        file_buffer();
        void attach(com_ptr<IStream> stream) { m_stream = std::move(stream); }
        IStream* stream() const { return m_stream.get(); }
        // Writes what is buffered; false once any write has failed.
        bool drain();
        void release() { m_stream.reset(); }

    protected:
        int_type overflow(int_type c) override;
        int sync() override { return drain() ? 0 : -1; }

    private:
        com_ptr<IStream> m_stream;
        std::string m_bytes;
        bool m_ok = true;
    };

    // Ends the temporary file's stream and removes the file.
    void remove_temporary();

    file_buffer m_buffer;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    keeper m_keep;
    bool m_open = false;
    bool m_closed_ok = false;
    int m_exceptions_at_open;
};

}  // namespace lib_utbx
