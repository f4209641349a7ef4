// Byte streams over one zip entry: reading a stored or deflated entry, and writing a new
// deflated entry into memory until the archive commits it.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "toolbox_format/storage/toolbox_io.h"
#include "toolbox_format/storage/zip_entry.h"

namespace lib_utbx::zip {

namespace detail {

// A new entry between its creation and the commit: the record (sizes and CRC set when
// its stream closes) and the compressed bytes. The archive and the entry's stream share
// it, so either may go first.
struct pending_write {
    enum class state { writing, complete, failed };

    entry record;
    std::string data;
    state status = state::writing;
};

}  // namespace detail

// Reads one entry's data. The source is positioned at the first stored byte; the entry
// record gives the method, the sizes and the CRC (the central directory's, which stay
// right when a writer put the sizes in a data descriptor). Reading stops at the declared
// sizes: a truncated or damaged deflate stream, more output than declared, or a CRC or
// size that does not match at the end ends the data and makes the owning stream bad.
// Only methods stored and deflate without encryption can be read; the archive refuses
// the rest before making a stream.
class zbuf_decompress : public std::streambuf {
public:
    zbuf_decompress(std::streambuf& source, const entry& record);
    ~zbuf_decompress() override;
    zbuf_decompress(const zbuf_decompress&) = delete;
    zbuf_decompress& operator=(const zbuf_decompress&) = delete;

    // False once the data proved damaged (or inflate could not start).
    bool ok() const { return m_ok; }
    // The stream whose state turns bad on damage; none keeps the failure in ok() only.
    void report_to(std::ios* stream);

protected:
    int_type underflow() override;

private:
    static constexpr std::size_t input_chunk = 512;
    static constexpr std::size_t output_chunk = 508;
    static constexpr std::size_t put_back = 4;

    std::size_t fill_stored(char* out);
    std::size_t fill_deflated(char* out);
    bool read_input();
    void fail();
    void finish();

    std::streambuf& m_source;
    std::uint16_t m_method;
    std::uint32_t m_compressed_size;
    std::uint32_t m_size;
    std::uint32_t m_expected_crc;
    std::uint32_t m_consumed = 0;  // compressed bytes read from the source
    std::uint32_t m_produced = 0;  // bytes handed out
    std::uint32_t m_crc = 0;
    z_stream m_zstream{};
    bool m_inflating = false;
    bool m_ended = false;  // the deflate stream reached its end
    bool m_done = false;   // no more data, checked or failed
    bool m_ok = true;
    std::ios* m_report = nullptr;
    std::array<char, input_chunk> m_input{};
    std::array<char, put_back + output_chunk> m_output{};
};

// An input stream over one entry that keeps its source alive (the archive's file, or the
// bytes of a pending addition) until it is destroyed.
class zistream : public std::istream {
public:
    zistream(std::shared_ptr<void> keep_alive, std::streambuf& source, const entry& record);
    ~zistream() override;

private:
    std::shared_ptr<void> m_keep_alive;
    zbuf_decompress m_buffer;
};

// Compresses what is written with raw deflate into a pending addition. The stream's
// writes fail once anything went wrong (deflate could not start, the 32-bit sizes of the
// format would be exceeded, memory ran out). Closing finishes the deflate stream and fills
// the record's sizes and CRC; only then is the addition complete, and an addition that
// failed or is still being written makes the archive's commit fail. Nothing can be written
// once it is closed.
class zbuf_compress : public std::streambuf {
public:
    explicit zbuf_compress(std::shared_ptr<detail::pending_write> target);
    // Closes, unless closed or abandoned already.
    ~zbuf_compress() override;
    zbuf_compress(const zbuf_compress&) = delete;
    zbuf_compress& operator=(const zbuf_compress&) = delete;

    bool ok() const { return m_ok; }

    // Completes the addition; false when it failed. Later calls answer the same.
    bool close();
    // Marks the addition failed without completing it (a writer gave up).
    void abandon();

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    static constexpr std::size_t input_size = 512;
    static constexpr std::size_t put_area = 508;
    static constexpr std::size_t output_size = 512;

    bool compress(bool finishing);
    void end_deflate();

    std::shared_ptr<detail::pending_write> m_target;
    z_stream m_zstream{};
    bool m_deflating = false;
    std::uint64_t m_size = 0;
    std::uint64_t m_compressed_size = 0;
    std::uint32_t m_crc = 0;
    bool m_ok = true;
    bool m_closed = false;
    // The put area is the first 508 bytes; the rest takes the character that overflow gets.
    std::array<char, input_size> m_input{};
    std::array<char, output_size> m_output{};
};

// The output stream the archive hands out for a new entry. finish() completes the entry and
// tells whether it is now a complete pending addition; destroying the stream does the
// same, except that a stream destroyed in a failed state (failbit or badbit), or while an
// exception unwinds, leaves the addition failed: a writer that gives up sets badbit before
// letting the stream go, and the commit then refuses rather than store a partial entry.
class zostream : public std::ostream, public finishable_stream {
public:
    explicit zostream(std::shared_ptr<detail::pending_write> target);
    ~zostream() override;

    // A stream already failed makes the addition fail and answers false.
    bool finish() override;

private:
    zbuf_compress m_buffer;
    int m_exceptions_at_open;
    bool m_finished = false;
    bool m_finish_result = false;
};

}  // namespace lib_utbx::zip
