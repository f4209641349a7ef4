// The password service over libsodium and the per-user key file.
#include "host/qorebase/Encrypt.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/qorebase/Folders.h"
#include "platform/environment.h"
#include "platform/last_error.h"
#include "platform/result_macros.h"
#include "platform/text.h"
#include "platform/unique_any.h"

// The header states these sizes; the text form and the password text depend on them.
static_assert(crypto_secretbox_NONCEBYTES == 24 && crypto_secretbox_MACBYTES == 16);
// The key buffers are sized with key_size or crypto_secretbox_KEYBYTES, and both crypto_kdf and
// secretbox read 32 bytes from them. A different size in either library constant would make those
// reads or writes run past a buffer, so it stops the build.
static_assert(crypto_secretbox_KEYBYTES == 32 && crypto_kdf_KEYBYTES == 32);
// hash_size is 16, which has to be an output length that crypto_pwhash accepts. That is also why
// 13 bytes are cut from a 16-byte hash instead of being asked for directly.
static_assert(crypto_pwhash_SALTBYTES == 16 && crypto_pwhash_BYTES_MIN <= 16);

namespace {

// The form byte has two jobs: it is byte 0 of a stored value and the derivation id in form_key.
// Renumbering a form would leave its existing values without the key they were made under.
constexpr BYTE form_current = 0x01;
constexpr BYTE form_legacy = 0x02;
constexpr std::size_t key_size = 32;
constexpr std::size_t header_size = 1 + crypto_secretbox_NONCEBYTES;
// 1 form byte + 24 nonce bytes + 16 tag bytes = 41, the size of an encrypted empty text. Both
// value_bytes and FromString refuse less, which keeps the subtractions in DecryptString from
// wrapping.
constexpr std::size_t minimum_value_size = header_size + crypto_secretbox_MACBYTES;
// The context is an input of the key derivation, so changing a character of it changes the keys of
// both forms and makes stored values undecryptable.
constexpr char kdf_context[crypto_kdf_CONTEXTBYTES] = {'v', 'o', 'r', 'n', 't', 'e', 'x', 't'};
// FromString strips the prefix by the length of this one for both forms, so the two prefixes must
// stay equally long.
constexpr std::string_view prefix_current = "QE1:";
constexpr std::string_view prefix_legacy = "QL1:";

constexpr std::size_t salt_size = crypto_pwhash_SALTBYTES;
constexpr std::size_t hash_size = 16;
// Only these leading bytes of the hash are stored and compared. Changing the count changes
// password_text_length, and VerifyPassword would then refuse texts already stored.
constexpr std::size_t hash_kept = 13;
constexpr std::size_t password_text_length = 2 + 2 * salt_size + 2 * hash_kept;
static_assert(password_text_length == 60);

HRESULT error_from_errno(int error) { return HRESULT_FROM_WIN32(win32_error_from_errno(error)); }

HRESULT ensure_sodium()
{
    // A function-local static is initialised once even when threads arrive together, and its
    // outcome is kept: after a failed sodium_init later calls return E_FAIL without trying again.
    // sodium_init gives 1 when the library was already set up, hence >= 0.
    static const bool ready = sodium_init() >= 0;
    return ready ? S_OK : E_FAIL;
}

// Bytes that are wiped before their memory is given back. The buffer is never null, not
// even for no bytes, since libsodium takes no null pointers.
class secret_bytes {
public:
    // For size 0 the vector still holds one byte, while size() reports 0 through m_size. Lengths
    // must therefore be taken from size(), not from the vector.
    explicit secret_bytes(std::size_t size = 0) : m_bytes(size == 0 ? 1 : size), m_size(size) {}
    ~secret_bytes() { wipe(); }
    // Copying is ruled out so that a secret does not spread into a second buffer by accident.
    // Functions fill a secret_bytes passed by reference instead.
    secret_bytes(const secret_bytes&) = delete;
    secret_bytes& operator=(const secret_bytes&) = delete;

    unsigned char* data() noexcept { return m_bytes.data(); }
    const unsigned char* data() const noexcept { return m_bytes.data(); }
    std::size_t size() const noexcept { return m_size; }
    void wipe() noexcept { sodium_memzero(m_bytes.data(), m_bytes.size()); }
    // Wipes what was held and holds `size` zero bytes.
    void reset(std::size_t size)
    {
        // The wipe has to come before assign, which may move to new storage and free the old bytes
        // as they are.
        wipe();
        m_bytes.assign(size == 0 ? 1 : size, 0);
        m_size = size;
    }

private:
    std::vector<unsigned char> m_bytes;
    std::size_t m_size;
};

// The UTF-8 of a secret text, in wiped memory.
void secret_utf8(const String& text, secret_bytes& out)
{
    std::string utf8 = text::to_utf8(text.str());
    // Sizing `out` first means the text is written into its final buffer once, with no
    // reallocation that could leave a piece behind.
    out.reset(utf8.size());
    if (!utf8.empty())
        std::memcpy(out.data(), utf8.data(), utf8.size());
    // The intermediate string is an ordinary one whose destructor does not clear it.
    // sodium_memzero is used since a plain memset just before destruction may be optimised away.
    sodium_memzero(utf8.data(), utf8.size());
}

// ---- The key file ---------------------------------------------------------------------

std::string environment_utf8(LPCWSTR name)
{
    // With no buffer the call returns the size needed including the terminating null, and with a
    // large enough buffer the length without it. For the value "abc" that is 4 here and 3 below,
    // so resize drops the spare character.
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0)
        return std::string();
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
    // A length that is not below `needed` means the value grew between the two calls and was not
    // copied, so the buffer holds nothing usable.
    if (length >= needed)
        return std::string();
    value.resize(length);
    return text::to_utf8(value);
}

HRESULT key_file_path(std::string& path)
{
    // A path from the environment is taken as it stands, with no file name added to it. The
    // default below names the folder and appends the file name itself.
    path = environment_utf8(L"VORN_KEY_FILE");
    if (!path.empty())
        return S_OK;
    const String folder = AfGetLocalAppDataFolder(L"VORN", true);
    RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), folder.IsEmpty());
    path = text::to_utf8(folder.str()) + "/user.key";
    return S_OK;
}

// Makes the missing folders above `file`, each with mode 0700.
HRESULT make_parent_folders(const std::string& file)
{
    // For "/a/b/user.key" the loop tries "/", "/a" and "/a/b" in turn. A bare file name has no
    // parent and needs no folder.
    const std::filesystem::path parent = std::filesystem::path(file).parent_path();
    if (parent.empty())
        return S_OK;
    std::filesystem::path current;
    for (const auto& part : parent) {
        current /= part;
        // EEXIST is the normal answer for the levels already there, and also covers another
        // process making the same folder at the same moment. The mode of an existing folder is
        // left alone.
        if (mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            return error_from_errno(errno);
    }
    return S_OK;
}

// write may take fewer bytes than offered, so the loop moves on by what was taken until nothing is
// left. EINTR means that nothing was written and the same range is tried again.
HRESULT write_all(int fd, const unsigned char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return error_from_errno(errno);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return S_OK;
}

// Publishes a new key at `path` unless one is there already. The key goes into a private
// temporary file first and is linked into place, so that a reader never sees a partly
// written key and of two makers the first to link wins.
HRESULT create_key_file(const std::string& path)
{
    RETURN_IF_FAILED(make_parent_folders(path));
    // The random tag gives each maker a temporary name of its own: 8 bytes become 16 hex digits,
    // plus the null that sodium_bin2hex writes, hence 17 characters.
    unsigned char tag[8];
    randombytes_buf(tag, sizeof tag);
    char hex[2 * sizeof tag + 1];
    sodium_bin2hex(hex, sizeof hex, tag, sizeof tag);
    const std::string temporary = path + ".new-" + hex;

    // The temporary file stands in the same folder as the key file because link cannot cross file
    // systems. O_EXCL makes the open fail if the name is already taken, so nothing existing is
    // written over.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return error_from_errno(errno);
    secret_bytes key(key_size);
    randombytes_buf(key.data(), key.size());
    // The mode given to open is reduced by the process's umask, so it is set again here to be
    // exactly 0600. From here on failures are collected in hr, because the descriptor and the
    // temporary file must still be cleaned up.
    HRESULT hr = fchmod(fd, 0600) == 0 ? S_OK : error_from_errno(errno);
    if (SUCCEEDED(hr))
        hr = write_all(fd, key.data(), key.size());
    // The bytes are forced to disk before the name is published. Otherwise a crash could leave a
    // linked key file whose contents were never stored.
    if (SUCCEEDED(hr) && fsync(fd) != 0)
        hr = error_from_errno(errno);
    if (close(fd) != 0 && SUCCEEDED(hr))
        hr = error_from_errno(errno);
    // link, unlike rename, does not replace an existing file. EEXIST means another maker published
    // first; this counts as success, the key made here is dropped, and load_key opens the winner's
    // file.
    if (SUCCEEDED(hr) && link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST)
        hr = error_from_errno(errno);
    // Runs on success and failure alike. After a successful link the file lives on under its final
    // name, so only the temporary name goes.
    unlink(temporary.c_str());
    return hr;
}

// Reads the user's key, making the key file on first use.
HRESULT load_key(secret_bytes& key)
{
    std::string path;
    RETURN_IF_FAILED(key_file_path(path));
    // Runs at most twice. A missing file on the first pass is created and opened again, so the key
    // used is the one read back from disk; a file still missing on the second pass is an error.
    for (int attempt = 0;; ++attempt) {
        // Non-blocking, so that a FIFO put in its place cannot hold the call.
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            // errno is copied at once since later calls may overwrite it.
            const int error = errno;
            if (error == ENOENT && attempt == 0) {
                RETURN_IF_FAILED(create_key_file(path));
                continue;
            }
            // With O_NOFOLLOW, open reports ELOOP when the last part of the path is a symbolic
            // link, which is refused like a wrong owner or mode.
            if (error == ELOOP)
                return E_ACCESSDENIED;
            return error_from_errno(error);
        }
        HRESULT hr = S_OK;
        struct stat status {};
        // The checks use the open descriptor, not the path, so the file examined is the file read
        // even if the path is replaced meanwhile. As an example of the mode test, 0640 & 077 is
        // 040, so a group-readable file is refused.
        if (fstat(fd, &status) != 0)
            hr = error_from_errno(errno);
        else if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 077) != 0)
            hr = E_ACCESSDENIED;
        else if (status.st_size != static_cast<off_t>(key_size))
            hr = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        else {
            secret_bytes bytes(key_size);
            std::size_t got = 0;
            // read may return fewer bytes than asked for, so the parts are gathered until 32 have
            // arrived. A return of 0 before that means the file shrank after fstat, and is
            // reported as invalid data.
            while (SUCCEEDED(hr) && got < key_size) {
                const ssize_t n = read(fd, bytes.data() + got, key_size - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    hr = n == 0 ? HRESULT_FROM_WIN32(ERROR_INVALID_DATA) : error_from_errno(errno);
                else
                    got += static_cast<std::size_t>(n);
            }
            // The caller's buffer is changed only once the whole key has been read, so a failure
            // leaves it as it was.
            if (SUCCEEDED(hr)) {
                key.reset(key_size);
                std::memcpy(key.data(), bytes.data(), key_size);
            }
        }
        close(fd);
        return hr;
    }
}

// The key of one form, derived from the user's key.
HRESULT form_key(BYTE form, secret_bytes& key)
{
    // The key file is read afresh for each call and the master key lives only in this local
    // buffer, which its destructor wipes on every return path.
    secret_bytes master;
    RETURN_IF_FAILED(load_key(master));
    key.reset(crypto_secretbox_KEYBYTES);
    RETURN_HR_IF(E_FAIL, crypto_kdf_derive_from_key(key.data(), key.size(), form, kdf_context, master.data()) != 0);
    return S_OK;
}

// ---- The encrypted value --------------------------------------------------------------

HRESULT make_value(const std::vector<unsigned char>& bytes, VARIANT* value)
{
    // Array bounds are LONG values, so a larger count could not be expressed by the upper bound
    // that value_bytes reads back.
    RETURN_HR_IF(E_OUTOFMEMORY, bytes.size() > 0x7FFFFFFF);
    // The holder owns the array until release, so the early returns below do not leak it.
    unique_safearray array(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size())));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, array.get());
    void* data = nullptr;
    RETURN_IF_FAILED(SafeArrayAccessData(array.get(), &data));
    std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array.get());
    // The VARIANT is filled in only after the last step that can fail. Callers have run
    // VariantInit on it, so a failure leaves it VT_EMPTY.
    value->vt = VT_ARRAY | VT_UI1;
    value->parray = array.release();
    return S_OK;
}

// The bytes of an encrypted value, checked for their shape.
HRESULT value_bytes(const VARIANT* value, std::vector<unsigned char>& bytes)
{
    RETURN_HR_IF(E_INVALIDARG, value == nullptr || value->vt != (VT_ARRAY | VT_UI1) || value->parray == nullptr);
    SAFEARRAY* array = value->parray;
    // One dimension of one-byte elements is what makes the plain copy of `count` bytes below
    // correct.
    RETURN_HR_IF(E_INVALIDARG, SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1);
    LONG lower = 0;
    LONG upper = 0;
    RETURN_IF_FAILED(SafeArrayGetLBound(array, 1, &lower));
    RETURN_IF_FAILED(SafeArrayGetUBound(array, 1, &upper));
    // The subtraction is done in 64 bits because the bounds may span the whole LONG range:
    // -2147483648 to 2147483647 gives 4294967296, which would overflow a LONG. An empty array
    // gives 0 and is refused below. The lower bound need not be 0.
    const long long count = static_cast<long long>(upper) - lower + 1;
    RETURN_HR_IF(E_INVALIDARG, count < static_cast<long long>(minimum_value_size));
    void* data = nullptr;
    RETURN_IF_FAILED(SafeArrayAccessData(array, &data));
    const auto* begin = static_cast<const unsigned char*>(data);
    bytes.assign(begin, begin + count);
    SafeArrayUnaccessData(array);
    // Reading bytes[0] relies on the minimum size checked above. Callers then use this byte as a
    // derivation id or to choose a prefix without testing it again.
    RETURN_HR_IF(E_INVALIDARG, bytes[0] != form_current && bytes[0] != form_legacy);
    return S_OK;
}

// Layout of the result: byte 0 is the form, bytes 1 to 24 the nonce, and the secretbox starts at
// byte 25. "hello" has 5 bytes of UTF-8 and gives 25 + 16 + 5 = 46 bytes.
HRESULT encrypt(const String& text, VARIANT* value, BYTE form)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    // The VARIANT is set to VT_EMPTY before anything can fail, so the caller may clear it whatever
    // the result.
    VariantInit(value);
    RETURN_IF_FAILED(ensure_sodium());
    return com_guard([&]() -> HRESULT {
        secret_bytes plain;
        secret_utf8(text, plain);
        secret_bytes key;
        RETURN_IF_FAILED(form_key(form, key));
        std::vector<unsigned char> bytes(header_size + crypto_secretbox_MACBYTES + plain.size());
        bytes[0] = form;
        // The nonce is no secret and is stored openly, but under one key it must not repeat. It is
        // therefore drawn anew here and not derived from the text.
        randombytes_buf(bytes.data() + 1, crypto_secretbox_NONCEBYTES);
        RETURN_HR_IF(E_FAIL, crypto_secretbox_easy(bytes.data() + header_size, plain.data(), plain.size(),
                                                   bytes.data() + 1, key.data()) != 0);
        return make_value(bytes, value);
    });
}

}  // namespace

HRESULT Encrypt::EncryptString(const String& text, VARIANT* value) { return encrypt(text, value, form_current); }

HRESULT Encrypt::EncryptString(const String& text, VARIANT* value, bool legacy_form)
{
    return encrypt(text, value, legacy_form ? form_legacy : form_current);
}

// Works in the order shape, key, box: value_bytes refuses malformed values with E_INVALIDARG
// before the key file is touched, and only then does the form byte select the key.
HRESULT Encrypt::DecryptString(const VARIANT* value, BSTR* text)
{
    RETURN_HR_IF(E_POINTER, text == nullptr);
    *text = nullptr;
    RETURN_IF_FAILED(ensure_sodium());
    return com_guard([&]() -> HRESULT {
        std::vector<unsigned char> bytes;
        RETURN_IF_FAILED(value_bytes(value, bytes));
        secret_bytes key;
        RETURN_IF_FAILED(form_key(bytes[0], key));
        // For a 46-byte value box_size is 46 - 25 = 21 and the text 21 - 16 = 5 bytes. Neither
        // subtraction can wrap, since value_bytes guarantees at least 41 bytes.
        const std::size_t box_size = bytes.size() - header_size;
        secret_bytes plain(box_size - crypto_secretbox_MACBYTES);
        // The tag is checked before a text is given out, so altered bytes yield no partial result.
        // A changed form byte fails here too, because it leads to a different key.
        RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
                     crypto_secretbox_open_easy(plain.data(), bytes.data() + header_size, box_size, bytes.data() + 1,
                                                key.data()) != 0);
        std::wstring wide = text::from_utf8(
            std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
        // The length is passed explicitly, so null characters inside the text survive. An empty
        // text gives an empty, non-null BSTR; null here means that the allocation failed.
        BSTR result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        std::fill(wide.begin(), wide.end(), L'\0');
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, result);
        *text = result;
        return S_OK;
    });
}

// Needs no key: the bytes are only re-encoded, so a value that would fail to decrypt still gets a
// text form if its shape is right.
HRESULT Encrypt::ToString(const VARIANT* value, BSTR* text)
{
    RETURN_HR_IF(E_POINTER, text == nullptr);
    *text = nullptr;
    RETURN_IF_FAILED(ensure_sodium());
    return com_guard([&]() -> HRESULT {
        std::vector<unsigned char> bytes;
        RETURN_IF_FAILED(value_bytes(value, bytes));
        // The form byte is left out of the base64, as the prefix carries it. The smallest value
        // has 41 - 1 = 40 bytes to encode, which become 54 characters after the prefix.
        const std::size_t body = bytes.size() - 1;
        std::string encoded(sodium_base64_ENCODED_LEN(body, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
        sodium_bin2base64(encoded.data(), encoded.size(), bytes.data() + 1, body,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING);
        // The encoded length includes room for a terminating null, which must be cut off or it
        // would end up inside the BSTR.
        encoded.resize(std::strlen(encoded.c_str()));
        const std::string_view prefix = bytes[0] == form_legacy ? prefix_legacy : prefix_current;
        const std::wstring wide = text::from_utf8(std::string(prefix) + encoded);
        BSTR result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, result);
        *text = result;
        return S_OK;
    });
}

HRESULT Encrypt::FromString(const String& text, VARIANT* value)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    VariantInit(value);
    RETURN_IF_FAILED(ensure_sodium());
    return com_guard([&]() -> HRESULT {
        const std::wstring& wide = text.str();
        // Accepts 0x21 to 0x7E. After this check each character becomes exactly one UTF-8 byte, so
        // the positions and lengths used below hold for `ascii` as well.
        for (const wchar_t c : wide)
            RETURN_HR_IF(E_INVALIDARG, c <= 0x20 || c >= 0x7F);
        const std::string ascii = text::to_utf8(wide);
        BYTE form = 0;
        if (ascii.starts_with(prefix_current))
            form = form_current;
        else if (ascii.starts_with(prefix_legacy))
            form = form_legacy;
        RETURN_HR_IF(E_INVALIDARG, form == 0);
        const std::string_view encoded = std::string_view(ascii).substr(prefix_current.size());
        // One byte for the form, three for each four characters, and one spare. 54 characters give
        // 1 + 40 + 1 = 42 bytes, of which 41 are used; resize drops the rest once the decoded
        // length is known.
        std::vector<unsigned char> bytes(1 + encoded.size() * 3 / 4 + 1);
        bytes[0] = form;
        std::size_t decoded = 0;
        // No characters to skip and no end pointer: anything but a whole, canonical base64
        // text fails.
        RETURN_HR_IF(E_INVALIDARG,
                     sodium_base642bin(bytes.data() + 1, bytes.size() - 1, encoded.data(), encoded.size(), nullptr,
                                       &decoded, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0);
        bytes.resize(1 + decoded);
        // The bare prefix decodes to no bytes and leaves a size of 1, so it is refused here along
        // with other texts below 41 bytes.
        RETURN_HR_IF(E_INVALIDARG, bytes.size() < minimum_value_size);
        return make_value(bytes, value);
    });
}

HRESULT Encrypt::HashPassword(const String& password, BSTR* text)
{
    RETURN_HR_IF(E_POINTER, text == nullptr);
    *text = nullptr;
    RETURN_IF_FAILED(ensure_sodium());
    return com_guard([&]() -> HRESULT {
        secret_bytes plain;
        secret_utf8(password, plain);
        std::array<unsigned char, salt_size> salt{};
        randombytes_buf(salt.data(), salt.size());
        secret_bytes hash(hash_size);
        // The limits and the algorithm are not recorded in the password text. VerifyPassword must
        // pass the same ones, and changing them would stop existing texts from matching. Running
        // out of memory is the usual reason for this call to fail, hence the code.
        RETURN_HR_IF(E_OUTOFMEMORY,
                     crypto_pwhash(hash.data(), hash.size(), reinterpret_cast<const char*>(plain.data()), plain.size(),
                                   salt.data(), crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                                   crypto_pwhash_ALG_ARGON2ID13) != 0);
        char salt_hex[2 * salt_size + 1];
        char hash_hex[2 * hash_kept + 1];
        sodium_bin2hex(salt_hex, sizeof salt_hex, salt.data(), salt.size());
        // Only the first 13 of the 16 bytes are written. The whole text is 2 + 32 + 26 = 60
        // characters.
        sodium_bin2hex(hash_hex, sizeof hash_hex, hash.data(), hash_kept);
        const std::wstring stored = text::from_utf8(std::string("00") + salt_hex + hash_hex);
        BSTR result = SysAllocStringLen(stored.data(), static_cast<UINT>(stored.size()));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, result);
        *text = result;
        return S_OK;
    });
}

// Hashes `given` under the salt taken from `stored` and compares the kept bytes. A wrong password
// is not an error: it gives S_OK with *match false.
HRESULT Encrypt::VerifyPassword(const String& stored, const String& given, bool* match)
{
    RETURN_HR_IF(E_POINTER, match == nullptr);
    *match = false;
    RETURN_IF_FAILED(ensure_sodium());
    return com_guard([&]() -> HRESULT {
        const std::wstring& wide = stored.str();
        RETURN_HR_IF(E_INVALIDARG, wide.size() != password_text_length || wide[0] != L'0' || wide[1] != L'0');
        // Upper-case digits are refused although sodium_hex2bin would take them, so one salt and
        // hash have a single accepted spelling. It also ensures plain ASCII, so the offsets below
        // count bytes correctly.
        for (std::size_t i = 2; i < wide.size(); ++i) {
            const wchar_t c = wide[i];
            RETURN_HR_IF(E_INVALIDARG, !((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f')));
        }
        const std::string hex = text::to_utf8(wide);
        std::array<unsigned char, salt_size> salt{};
        std::array<unsigned char, hash_kept> expected{};
        std::size_t length = 0;
        // The salt is in characters 2 to 33 and the hash in characters 34 to 59. Comparing
        // `length` makes sure that each part was decoded in full.
        RETURN_HR_IF(E_INVALIDARG, sodium_hex2bin(salt.data(), salt.size(), hex.data() + 2, 2 * salt_size, nullptr,
                                                  &length, nullptr) != 0 || length != salt_size);
        RETURN_HR_IF(E_INVALIDARG, sodium_hex2bin(expected.data(), expected.size(), hex.data() + 2 + 2 * salt_size,
                                                  2 * hash_kept, nullptr, &length, nullptr) != 0 ||
                                       length != hash_kept);
        secret_bytes plain;
        secret_utf8(given, plain);
        // All 16 bytes are computed although 13 are compared: Argon2 mixes the output length into
        // its result, so asking for 13 would give different bytes.
        secret_bytes hash(hash_size);
        RETURN_HR_IF(E_OUTOFMEMORY,
                     crypto_pwhash(hash.data(), hash.size(), reinterpret_cast<const char*>(plain.data()), plain.size(),
                                   salt.data(), crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                                   crypto_pwhash_ALG_ARGON2ID13) != 0);
        *match = sodium_memcmp(hash.data(), expected.data(), hash_kept) == 0;
        return S_OK;
    });
}
