// Entry streams of the zip container over zlib's raw deflate, raw inflate and CRC-32.
#include "toolbox_format/storage/zip_streams.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <utility>

namespace lib_utbx::zip {

namespace {

// Turns one archive entry into an input stream that checks itself, and turns written bytes into a
// compressed pending addition, both piece by piece. Reading is pulled: an empty get area leads to
// underflow, which fills through fill_stored or fill_deflated, and at the end of the data finish
// compares size and CRC. Writing is pushed: a full put area leads to overflow and compress, which
// appends to the shared pending_write, and close or abandon settles its status. Both directions
// borrow their z_stream from zlib_streams and hand it back at the end, after which m_zstream is
// null and must not be used.
constexpr std::uint64_t max_size = std::numeric_limits<std::uint32_t>::max();
// Negative window bits: raw deflate, no zlib header or trailer.
constexpr int raw_window_bits = -15;
// Goes with 15 window bits: deflate needs about 2^(15+2) + 2^(8+9) bytes, 128 KiB + 128 KiB, which
// makes its streams costly to create.
constexpr int memory_level = 8;

Bytef* bytes(char* p) { return reinterpret_cast<Bytef*>(p); }

// inflateInit2 and deflateInit2 are macros, so the table of function pointers below needs real
// functions to point to.
int init_inflate(z_stream* stream) { return inflateInit2(stream, raw_window_bits); }

int init_deflate(z_stream* stream)
{
    return deflateInit2(stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, raw_window_bits, memory_level, Z_DEFAULT_STRATEGY);
}

}  // namespace

namespace detail {

// The three zlib calls that differ between inflating and deflating, so that take and give are
// written once for both slots.
struct zlib_streams::kind {
    int (*init)(z_stream*);
    int (*reset)(z_stream*);
    int (*end)(z_stream*);

    // Null is allowed, for an empty slot or a stream that could not be made. zlib's own memory
    // goes first, because `end` reaches it through the z_stream that is then deleted.
    void end_stream(z_stream* stream) const noexcept
    {
        if (stream != nullptr) {
            end(stream);
            delete stream;
        }
    }
};

namespace {
constexpr zlib_streams::kind inflating{init_inflate, inflateReset, inflateEnd};
constexpr zlib_streams::kind deflating{init_deflate, deflateReset, deflateEnd};
}  // namespace

zlib_streams::~zlib_streams()
{
    inflating.end_stream(m_inflater);
    deflating.end_stream(m_deflater);
}

// `slot` selects the member to use, m_inflater or m_deflater. Taking empties the slot under the
// lock, so two threads cannot get the same stream; the second one makes its own.
z_stream* zlib_streams::take(zlib_streams* kept, z_stream* zlib_streams::*slot, const kind& how)
{
    if (kept != nullptr) {
        std::scoped_lock lock(kept->m_mutex);
        if (kept->*slot != nullptr)
            return std::exchange(kept->*slot, nullptr);
    }
    // Value-initialized, because zlib's init reads the allocator fields, and null there selects
    // its default allocator. If init fails, the unique_ptr frees the struct.
    auto stream = std::make_unique<z_stream>();
    if (how.init(stream.get()) != Z_OK)
        return nullptr;
    return stream.release();
}

void zlib_streams::give(zlib_streams* kept, z_stream* zlib_streams::*slot, const kind& how, z_stream* stream) noexcept
{
    // The reset runs before the lock is taken, so other threads do not wait for it. A stream that
    // zlib will not reset, or that finds its slot filled, is ended below instead of kept.
    if (kept != nullptr && stream != nullptr && how.reset(stream) == Z_OK) {
        std::scoped_lock lock(kept->m_mutex);
        if (kept->*slot == nullptr) {
            kept->*slot = stream;
            return;
        }
    }
    how.end_stream(stream);
}

z_stream* zlib_streams::take_inflater(zlib_streams* kept) { return take(kept, &zlib_streams::m_inflater, inflating); }

z_stream* zlib_streams::take_deflater(zlib_streams* kept) { return take(kept, &zlib_streams::m_deflater, deflating); }

void zlib_streams::give_inflater(zlib_streams* kept, z_stream* stream) noexcept
{
    give(kept, &zlib_streams::m_inflater, inflating, stream);
}

void zlib_streams::give_deflater(zlib_streams* kept, z_stream* stream) noexcept
{
    give(kept, &zlib_streams::m_deflater, deflating, stream);
}

std::unique_ptr<char[]> zlib_streams::take_buffer(zlib_streams* kept, std::size_t size, std::size_t& capacity)
{
    if (kept != nullptr) {
        std::scoped_lock lock(kept->m_mutex);
        // zbuf_decompress asks for at least the put-back bytes, so a slot emptied by an earlier
        // take, with capacity 0, does not match.
        if (kept->m_buffer_capacity >= size) {
            // The capacity drops to 0 together with the buffer. If it stayed, the next take would
            // hand out a null pointer as a large buffer.
            capacity = std::exchange(kept->m_buffer_capacity, 0);
            return std::move(kept->m_buffer);
        }
    }
    capacity = size;
    return std::make_unique_for_overwrite<char[]>(size);
}

void zlib_streams::give_buffer(zlib_streams* kept, std::unique_ptr<char[]> buffer, std::size_t capacity) noexcept
{
    if (kept == nullptr || !buffer)
        return;
    std::scoped_lock lock(kept->m_mutex);
    // With 1,004 bytes kept and 65,540 given back, the larger one stays and the smaller one is
    // freed; the other way round nothing changes.
    if (capacity > kept->m_buffer_capacity) {
        std::swap(kept->m_buffer, buffer);
        kept->m_buffer_capacity = capacity;
    }
    // A smaller buffer, or the one it replaced, is let go with `buffer`, after the lock.
}

}  // namespace detail

zbuf_decompress::zbuf_decompress(std::streambuf& source, const entry& record,
                                 std::shared_ptr<detail::zlib_streams> streams)
    : m_source(&source),
      m_method(record.method),
      m_compressed_size(record.compressed_size),
      m_size(record.size),
      m_expected_crc(record.crc),
      m_streams(std::move(streams))
{
    start(record);
}

zbuf_decompress::zbuf_decompress(std::string_view stored, const entry& record,
                                 std::shared_ptr<detail::zlib_streams> streams)
    : m_stored(stored.substr(0, record.compressed_size)),
      m_method(record.method),
      m_compressed_size(record.compressed_size),
      m_size(record.size),
      m_expected_crc(record.crc),
      m_streams(std::move(streams))
{
    start(record);
}

// Runs from both constructors, before any owner is known, so a failure here is only recorded;
// report_to passes it on later. After a refusal m_output may still be null, and m_done keeps
// underflow from touching it.
void zbuf_decompress::start(const entry& record)
{
    setg(nullptr, nullptr, nullptr);
    if ((record.flags & flag_encrypted) != 0 ||
        (m_method != method_deflate && (m_method != method_stored || m_size != m_compressed_size))) {
        fail();
        return;
    }
    // An entry of 100 bytes gets 104 bytes of buffer with the put-back area, one of 1 MiB gets
    // 65,540. For an empty entry m_output_size is 0.
    m_output_size = std::min<std::size_t>(m_size, chunk);
    m_output = detail::zlib_streams::take_buffer(m_streams.get(), put_back + m_output_size, m_output_capacity);
    char* begin = m_output.get() + put_back;
    setg(begin, begin, begin);
    if (m_method == method_stored)
        return;
    if (m_source != nullptr) {
        m_input_size = std::min<std::size_t>(m_compressed_size, chunk);
        m_input = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(m_input_size, 1));
    }
    m_zstream = detail::zlib_streams::take_inflater(m_streams.get());
    if (m_zstream == nullptr) {
        fail();
        return;
    }
    if (m_source == nullptr) {
        // Everything is there from the start, so inflate may finish in one step, which
        // spares it the window.
        m_zstream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(m_stored.data()));
        m_zstream->avail_in = static_cast<uInt>(m_stored.size());
        // Counts the whole view as consumed, so that read_input is not needed. If the view is
        // shorter than the record says, for example 60 bytes of 100, m_consumed stays below
        // m_compressed_size and running out of input is a failure.
        m_consumed = static_cast<std::uint32_t>(m_stored.size());
    }
}

// The exchange leaves m_zstream null, so calling this again, as the destructor does after fail or
// finish, gives nothing back twice.
void zbuf_decompress::end_inflate() noexcept
{
    detail::zlib_streams::give_inflater(m_streams.get(), std::exchange(m_zstream, nullptr));
}

zbuf_decompress::~zbuf_decompress()
{
    end_inflate();
    detail::zlib_streams::give_buffer(m_streams.get(), std::move(m_output), m_output_capacity);
}

void zbuf_decompress::report_to(std::ios* stream)
{
    m_report = stream;
    if (!m_ok && m_report)
        m_report->setstate(std::ios::badbit);
}

// The state is settled and the stream given back before setstate, which throws when the owner has
// turned on exceptions for badbit.
void zbuf_decompress::fail()
{
    m_ok = false;
    m_done = true;
    end_inflate();
    if (m_report)
        m_report->setstate(std::ios::badbit);
}

void zbuf_decompress::finish()
{
    if (m_produced != m_size || m_crc != m_expected_crc) {
        fail();
        return;
    }
    m_done = true;
    end_inflate();
}

zbuf_decompress::int_type zbuf_decompress::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (m_done)
        return traits_type::eof();
    // Keep the last bytes handed out so that they can be put back.
    const auto keep = static_cast<std::size_t>(std::min<std::ptrdiff_t>(put_back, gptr() - eback()));
    // memmove, since source and target can overlap when the last piece was short. On the first
    // call nothing has been handed out and `keep` is 0.
    std::memmove(m_output.get() + put_back - keep, gptr() - keep, keep);
    char* out = m_output.get() + put_back;
    const std::size_t count = m_method == method_stored ? fill_stored(out) : fill_deflated(out);
    if (count == 0)
        return traits_type::eof();
    setg(out - keep, out, out + count);
    return traits_type::to_int_type(*gptr());
}

std::size_t zbuf_decompress::fill_stored(char* out)
{
    const auto want = static_cast<std::size_t>(std::min<std::size_t>(m_size - m_produced, m_output_size));
    // Only an empty entry comes here with nothing wanted: for others finish has run with the last
    // piece, and m_done stops underflow earlier.
    if (want == 0) {
        finish();
        return 0;
    }
    if (m_source != nullptr) {
        if (m_source->sgetn(out, static_cast<std::streamsize>(want)) != static_cast<std::streamsize>(want)) {
            fail();  // the file ends inside the entry
            return 0;
        }
    } else {
        if (m_stored.size() - m_consumed < want) {
            fail();
            return 0;
        }
        std::memcpy(out, m_stored.data() + m_consumed, want);
    }
    m_consumed += static_cast<std::uint32_t>(want);
    m_produced += static_cast<std::uint32_t>(want);
    m_crc = static_cast<std::uint32_t>(crc32(m_crc, bytes(out), static_cast<uInt>(want)));
    if (m_produced == m_size)
        finish();
    return want;
}

// Called only when inflate has used up its input, so m_input can be overwritten. The request is
// capped by what is left of the entry, which keeps the read out of the bytes that follow it in the
// source. A short read is fine; the caller's loop asks again.
bool zbuf_decompress::read_input()
{
    if (m_source == nullptr)
        return false;  // everything there was is given already
    const auto want = static_cast<std::streamsize>(std::min<std::uint32_t>(m_compressed_size - m_consumed,
                                                                           static_cast<std::uint32_t>(m_input_size)));
    const std::streamsize got = m_source->sgetn(m_input.get(), want);
    if (got <= 0)
        return false;
    m_consumed += static_cast<std::uint32_t>(got);
    m_zstream->next_in = bytes(m_input.get());
    m_zstream->avail_in = static_cast<uInt>(got);
    return true;
}

std::size_t zbuf_decompress::fill_deflated(char* out)
{
    // Never more than the declared size: once it is reached only the end of the deflate
    // stream may follow, which a one-byte probe tells apart from surplus data.
    const auto room = static_cast<std::size_t>(std::min<std::size_t>(m_size - m_produced, m_output_size));
    std::size_t got = 0;
    char probe = 0;
    // For 150,000 bytes, `room` is 65,536, 65,536 and then 18,928. If the output fills before
    // inflate reports the end, the next call has `room` 0 and goes round with the probe until the
    // end shows.
    while (!m_ended && (room == 0 || got < room)) {
        if (m_zstream->avail_in == 0 && m_consumed < m_compressed_size && !read_input()) {
            fail();  // the file ends inside the entry
            return 0;
        }
        const bool probing = room == 0;
        m_zstream->next_out = bytes(probing ? &probe : out + got);
        const auto space = static_cast<uInt>(probing ? 1 : room - got);
        m_zstream->avail_out = space;
        const uInt input_before = m_zstream->avail_in;
        // With all input at hand and room for all output, inflate may end the stream in
        // this call and then keeps no window.
        const bool last = !probing && m_consumed == m_compressed_size && room == m_size - m_produced;
        // Z_FINISH may answer Z_BUF_ERROR although it made output, so that code alone is not
        // treated as damage below; only a step without any progress is.
        const int result = inflate(m_zstream, last ? Z_FINISH : Z_NO_FLUSH);
        const std::size_t made = space - m_zstream->avail_out;
        if (probing && made > 0) {
            fail();  // more data than the entry declares
            return 0;
        }
        got += made;
        if (result == Z_STREAM_END) {
            m_ended = true;
            break;
        }
        // Stream, data and memory errors and a wanted dictionary end the data; so does a
        // step without progress, which means the compressed bytes ran out early.
        if ((result != Z_OK && result != Z_BUF_ERROR) || (made == 0 && m_zstream->avail_in == input_before)) {
            fail();
            return 0;
        }
    }
    m_produced += static_cast<std::uint32_t>(got);
    m_crc = static_cast<std::uint32_t>(crc32(m_crc, bytes(out), static_cast<uInt>(got)));
    if (m_ended)
        finish();
    // When the final check fails, 0 is returned, so the last piece of a deflated entry is withheld
    // from the reader.
    return m_ok ? got : 0;
}

zistream::zistream(std::shared_ptr<void> keep_alive, std::streambuf& source, const entry& record,
                   std::shared_ptr<detail::zlib_streams> streams)
    : std::istream(nullptr), m_keep_alive(std::move(keep_alive)), m_buffer(source, record, std::move(streams))
{
    // The base is built with a null buffer because m_buffer does not exist yet at that point.
    // rdbuf clears the stream state, so report_to has to come after it, or a failure found while
    // constructing would be wiped out.
    rdbuf(&m_buffer);
    m_buffer.report_to(this);
}

zistream::zistream(std::shared_ptr<void> keep_alive, std::string_view stored, const entry& record,
                   std::shared_ptr<detail::zlib_streams> streams)
    : std::istream(nullptr), m_keep_alive(std::move(keep_alive)), m_buffer(stored, record, std::move(streams))
{
    rdbuf(&m_buffer);
    m_buffer.report_to(this);
}

zistream::~zistream() = default;

// `target` must not be null: its status is written here on failure and on closing.
zbuf_compress::zbuf_compress(std::shared_ptr<detail::pending_write> target,
                             std::shared_ptr<detail::zlib_streams> streams)
    : m_target(std::move(target)), m_streams(std::move(streams))
{
    m_zstream = detail::zlib_streams::take_deflater(m_streams.get());
    if (m_zstream != nullptr) {
        setp(m_input.data(), m_input.data() + put_area);
    } else {
        m_ok = false;
        m_target->status = detail::pending_write::state::failed;
    }
}

zbuf_compress::~zbuf_compress() { close(); }

// Once closed there is no z_stream left, hence the check first. With a full put area of 508
// characters, `c` becomes the 509th, and all 509 go to deflate together.
zbuf_compress::int_type zbuf_compress::overflow(int_type c)
{
    if (!m_ok || m_closed)
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        // The put area ends 4 bytes before the buffer does, so this character fits.
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    if (!compress(false))
        return traits_type::eof();
    // When called with eof just to empty the put area, success must still return something other
    // than eof.
    return traits_type::not_eof(c);
}

// Hands the waiting characters to deflate but does not force them out, so the target's data may
// lag behind until close. After closing the put area is empty, and this succeeds without touching
// deflate.
int zbuf_compress::sync()
{
    if (!m_ok)
        return -1;
    if (pptr() > pbase() && !compress(false))
        return -1;
    return 0;
}

bool zbuf_compress::compress(bool finishing)
{
    if (!m_ok)
        return false;
    const auto length = static_cast<std::size_t>(pptr() - pbase());
    const auto fail = [this] {
        m_ok = false;
        m_target->status = detail::pending_write::state::failed;
        setp(nullptr, nullptr);  // every later write comes to overflow and fails
        return false;
    };
    // Checked before deflate sees the bytes. A total of exactly 4,294,967,295 still fits the
    // record's 32-bit size; one more fails the entry.
    if (m_size + length > max_size)
        return fail();
    m_zstream->next_in = bytes(pbase());
    m_zstream->avail_in = static_cast<uInt>(length);
    try {
        for (;;) {
            // Without new input a plain deflate call could make no progress and answer
            // Z_BUF_ERROR, which counts as failure here. Output that deflate still holds comes out
            // in later calls. When finishing, the loop goes on until Z_STREAM_END, 512 bytes at a
            // time, even with no input.
            if (!finishing && m_zstream->avail_in == 0)
                break;
            m_zstream->next_out = bytes(m_output.data());
            m_zstream->avail_out = static_cast<uInt>(m_output.size());
            const int result = deflate(m_zstream, finishing ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR || result == Z_BUF_ERROR)
                return fail();
            const std::size_t made = m_output.size() - m_zstream->avail_out;
            m_compressed_size += made;
            if (m_compressed_size > max_size)
                return fail();
            m_target->data.append(m_output.data(), made);
            if (result == Z_STREAM_END)
                break;
        }
    } catch (const std::bad_alloc&) {
        // close also runs from destructors, where an escaping exception would end the program, so
        // running out of memory becomes a failed entry.
        return fail();
    }
    m_size += length;
    // pbase still marks the start of the input, as deflate moved only next_in; setp may follow
    // only after this.
    m_crc = static_cast<std::uint32_t>(crc32(m_crc, bytes(pbase()), static_cast<uInt>(length)));
    setp(m_input.data(), m_input.data() + put_area);
    return true;
}

void zbuf_compress::end_deflate()
{
    detail::zlib_streams::give_deflater(m_streams.get(), std::exchange(m_zstream, nullptr));
    // Every later write comes to overflow, which refuses it.
    setp(nullptr, nullptr);
    m_closed = true;
}

bool zbuf_compress::close()
{
    if (m_closed)
        return m_target->status == detail::pending_write::state::complete;
    if (m_ok && compress(true)) {
        // The narrowing casts below lose nothing, since compress has refused totals above
        // max_size. The status turns complete only after the record is filled.
        detail::pending_write& target = *m_target;
        target.record.crc = m_crc;
        target.record.size = static_cast<std::uint32_t>(m_size);
        target.record.compressed_size = static_cast<std::uint32_t>(m_compressed_size);
        target.status = detail::pending_write::state::complete;
    } else {
        m_target->status = detail::pending_write::state::failed;
    }
    end_deflate();
    return m_target->status == detail::pending_write::state::complete;
}

// Has no effect after close, so an addition that is already complete stays so.
void zbuf_compress::abandon()
{
    if (m_closed)
        return;
    m_target->status = detail::pending_write::state::failed;
    end_deflate();
}

zostream::zostream(std::shared_ptr<detail::pending_write> target, std::shared_ptr<detail::zlib_streams> streams)
    : std::ostream(nullptr),
      m_buffer(std::move(target), std::move(streams)),
      m_exceptions_at_open(std::uncaught_exceptions())
{
    rdbuf(&m_buffer);
    if (!m_buffer.ok())
        setstate(std::ios::badbit);
}

zostream::~zostream()
{
    if (m_finished)
        return;
    // Comparing with the count at opening lets a stream be used inside a destructor during
    // unwinding: opened at 1 and destroyed at 1 it closes normally, opened at 0 and destroyed at 1
    // it is abandoned.
    if (fail() || std::uncaught_exceptions() > m_exceptions_at_open)
        m_buffer.abandon();
    else
        m_buffer.close();
}

bool zostream::finish()
{
    if (!m_finished) {
        // Set before the work, so that if setstate below throws, the destructor does nothing more
        // and later calls answer false.
        m_finished = true;
        if (fail()) {
            m_buffer.abandon();
        } else {
            m_finish_result = m_buffer.close();
            if (!m_finish_result)
                setstate(std::ios::badbit);
        }
    }
    return m_finish_result;
}

}  // namespace lib_utbx::zip
