// An output file stream that writes a temporary file beside its target and renames it into
// place when it is closed, so that a write that fails midway leaves the old file byte for
// byte.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

#include "toolbox_format/storage/toolbox_io.h"

namespace lib_utbx {

class replacing_file_stream final : public std::ostream, public finishable_stream {
public:
    // Creates the temporary file in the target's folder; is_open() tells whether it could.
    explicit replacing_file_stream(std::filesystem::path target);
    // A stream whose close hands the complete temporary file to `keep` instead of renaming
    // it: true when `keep` took it over (it then moves or removes it itself), false to have
    // it removed as after a failed write.
    using keeper = std::function<bool(const std::filesystem::path& temporary)>;
    replacing_file_stream(std::filesystem::path target, keeper keep);
    // Closes as close() does; when the stream has failed, or is destroyed while an exception
    // unwinds, discards the temporary file instead.
    ~replacing_file_stream() override;
    replacing_file_stream(const replacing_file_stream&) = delete;
    replacing_file_stream& operator=(const replacing_file_stream&) = delete;

    bool is_open() const { return m_open; }
    const std::filesystem::path& target() const { return m_target; }

    // Flushes and closes the temporary file and renames it over the target. false when the
    // stream had failed or a step fails: the temporary file is then removed, the target left
    // as it was, and the stream set bad.
    bool close();
    bool finish() override { return close() || m_closed_ok; }
    // Removes the temporary file; the target stays as it was.
    void discard();

private:
    std::filebuf m_buffer;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    keeper m_keep;
    bool m_open = false;
    bool m_closed_ok = false;
    int m_exceptions_at_open;
};

}  // namespace lib_utbx
