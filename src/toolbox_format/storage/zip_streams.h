// Byte streams over one zip entry: reading a stored or deflated entry, and writing a new
// deflated entry into memory until the archive commits it.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "toolbox_format/storage/toolbox_io.h"
#include "toolbox_format/storage/zip_entry.h"

namespace lib_utbx::zip {

namespace detail {

// What a name of an archive's index stands for: the record of an entry loaded from the
// file, or of a pending addition (a pending_write).
struct indexed_record {
    entry record;
    bool is_addition = false;
};

// A new entry between its creation and the commit: the record (sizes and CRC set when
// its stream closes) and the compressed bytes. The archive and the entry's stream share
// it, so either may go first.
struct pending_write : indexed_record, std::enable_shared_from_this<pending_write> {
    enum class state { writing, complete, failed };

    pending_write() { is_addition = true; }

    std::string data;
    state status = state::writing;
};

// zlib streams kept for reuse by an archive and the entry streams it hands out: making
// one allocates and clears kilobytes (a deflate stream about 256 KiB), more than a small
// entry takes to inflate or compress. A reset stream gives the same bytes as a new one.
// Keeps one of each kind, as an archive reads and writes one entry at a time; any thread
// may give one back.
class zlib_streams {
public:
    zlib_streams() = default;
    ~zlib_streams();
    zlib_streams(const zlib_streams&) = delete;
    zlib_streams& operator=(const zlib_streams&) = delete;

    // A raw inflate stream at the start of new data, from `kept` when it has one; none when
    // zlib cannot make one. Without `kept` the stream is new.
    static z_stream* take_inflater(zlib_streams* kept);
    // A raw deflate stream with this format's settings, likewise.
    static z_stream* take_deflater(zlib_streams* kept);
    // Takes back what a take gave (none is allowed): kept for the next take, or ended.
    static void give_inflater(zlib_streams* kept, z_stream* stream) noexcept;
    static void give_deflater(zlib_streams* kept, z_stream* stream) noexcept;

    // A buffer of at least `size` bytes, the kept one when it is large enough; `capacity`
    // gets the size it has. Without `kept` the buffer is new.
    static std::unique_ptr<char[]> take_buffer(zlib_streams* kept, std::size_t size, std::size_t& capacity);
    // Takes back what take_buffer gave: kept for the next take when it is larger than the
    // one kept (none is, after a take), else let go.
    static void give_buffer(zlib_streams* kept, std::unique_ptr<char[]> buffer, std::size_t capacity) noexcept;

    // What zlib does with the streams of one slot.
    struct kind;

private:
    static z_stream* take(zlib_streams* kept, z_stream* zlib_streams::*slot, const kind& how);
    static void give(zlib_streams* kept, z_stream* zlib_streams::*slot, const kind& how, z_stream* stream) noexcept;

    std::mutex m_mutex;
    z_stream* m_inflater = nullptr;
    z_stream* m_deflater = nullptr;
    // The output buffer of the last entry read, kept so that reading small entries one
    // after the other allocates no block of kilobytes for each.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_buffer_capacity = 0;
};

}  // namespace detail

// Reads one entry's data, from a source positioned at the first stored byte or from the
// stored bytes in memory; the entry record gives the method, the sizes and the CRC (the
// central directory's, which stay right when a writer put the sizes in a data
// descriptor). Reading stops at the declared sizes: a truncated or damaged deflate stream,
// more output than declared, or a CRC or size that does not match at the end ends the data
// and makes the owning stream bad. Only methods stored and deflate without encryption can
// be read; the archive refuses the rest before making a stream. The buffers are sized to
// the entry: an entry of up to 64 KiB is inflated in one step, larger ones 64 KiB at a time.
class zbuf_decompress : public std::streambuf {
public:
    // With `streams`, inflate streams come from there and go back.
    zbuf_decompress(std::streambuf& source, const entry& record, std::shared_ptr<detail::zlib_streams> streams = {});
    // Over `stored`, which must outlive the buffer.
    zbuf_decompress(std::string_view stored, const entry& record, std::shared_ptr<detail::zlib_streams> streams = {});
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
    static constexpr std::size_t chunk = 64 * 1024;
    static constexpr std::size_t put_back = 4;

    void start(const entry& record);
    void end_inflate() noexcept;
    std::size_t fill_stored(char* out);
    std::size_t fill_deflated(char* out);
    bool read_input();
    void fail();
    void finish();

    std::streambuf* m_source = nullptr;  // none: the stored bytes are in m_stored
    std::string_view m_stored;
    std::uint16_t m_method;
    std::uint32_t m_compressed_size;
    std::uint32_t m_size;
    std::uint32_t m_expected_crc;
    std::uint32_t m_consumed = 0;  // compressed bytes read from the source
    std::uint32_t m_produced = 0;  // bytes handed out
    std::uint32_t m_crc = 0;
    std::shared_ptr<detail::zlib_streams> m_streams;
    z_stream* m_zstream = nullptr;  // while inflating
    bool m_ended = false;  // the deflate stream reached its end
    bool m_done = false;   // no more data, checked or failed
    bool m_ok = true;
    std::ios* m_report = nullptr;
    std::unique_ptr<char[]> m_input;  // compressed bytes from the source
    std::size_t m_input_size = 0;
    std::unique_ptr<char[]> m_output;  // put_back bytes, then the data handed out
    std::size_t m_output_size = 0;     // bytes after the put-back area
    std::size_t m_output_capacity = 0;  // of m_output, which may be a larger kept buffer
};

// An input stream over one entry that keeps its source alive (the archive's file, or the
// bytes of a pending addition) until it is destroyed.
class zistream : public std::istream {
public:
    zistream(std::shared_ptr<void> keep_alive, std::streambuf& source, const entry& record,
             std::shared_ptr<detail::zlib_streams> streams = {});
    // Over stored bytes in memory that `keep_alive` holds.
    zistream(std::shared_ptr<void> keep_alive, std::string_view stored, const entry& record,
             std::shared_ptr<detail::zlib_streams> streams = {});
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
    // With `streams`, the deflate stream comes from there and goes back.
    explicit zbuf_compress(std::shared_ptr<detail::pending_write> target,
                           std::shared_ptr<detail::zlib_streams> streams = {});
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
    std::shared_ptr<detail::zlib_streams> m_streams;
    z_stream* m_zstream = nullptr;  // while deflating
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
    explicit zostream(std::shared_ptr<detail::pending_write> target,
                      std::shared_ptr<detail::zlib_streams> streams = {});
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
