/*
 * Puts Encrypt through encryption of text under a key file and through hashing of passwords. An
 * encrypted value goes from text to a byte array in a Variant, from there to a printable form with
 * a four-character prefix, and back the same way. The key file is found through VORN_KEY_FILE and
 * made on the first encryption, so the tests share no key: the fixture points the variable into a
 * scratch folder of its own. Failing calls are checked for their output as well as their code,
 * since callers must not find stale or partial results. Passwords work without the key file.
 */
#include "host/qorebase/Encrypt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/qorebase/Variant.h"
#include "platform/system_fixtures.h"
#include "platform/unique_any.h"

namespace {

using namespace std::string_literals;
using system_test::scratch_folder;
using system_test::scoped_variable;
using system_test::wide;

// The order of the members matters: the key path is built from the folder and the setting from the
// key path, and on destruction the variable goes back before the folder is removed. The folder
// "keys" is not made here, so the first encryption of a test has to make both folder and key.
class EncryptTest : public testing::Test {
protected:
    scratch_folder m_folder;
    std::filesystem::path m_key = m_folder.path() / "keys" / "user.key";
    scoped_variable m_setting{L"VORN_KEY_FILE", wide(m_key).c_str()};
    Encrypt m_encrypt;

    // Reads the array's memory directly, so the value must hold a one-dimensional byte array; on
    // any other type parray would be meaningless.
    std::vector<BYTE> bytes_of(const Variant& value)
    {
        const SAFEARRAY* array = value.get()->parray;
        const auto* data = static_cast<const BYTE*>(array->pvData);
        return std::vector<BYTE>(data, data + array->rgsabound[0].cElements);
    }

    // The reverse of bytes_of. The new array is handed over to the Variant and must not be
    // destroyed here as well.
    Variant value_of(const std::vector<BYTE>& bytes)
    {
        Variant value;
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(array->pvData));
        value.get()->vt = VT_ARRAY | VT_UI1;
        value.get()->parray = array;
        return value;
    }

    // A null result reads as "(null)", which keeps it apart from an empty decrypted text. The
    // length comes from SysStringLen because a text may contain a zero character, at which a plain
    // conversion would stop.
    std::wstring decrypted(const Variant& value, HRESULT expected = S_OK)
    {
        BString text;
        EXPECT_EQ(m_encrypt.DecryptString(value.get(), &text), expected);
        return text.get() == nullptr ? std::wstring(L"(null)") : std::wstring(text.get(), SysStringLen(text.get()));
    }
};

TEST_F(EncryptTest, RoundTripInBothForms)
{
    // The s suffix keeps all 11 characters of the last text; without it the string would end at
    // the zero.
    const std::vector<std::wstring> texts = {L"", L"secret", L"p\u00E4ss \U0001F511", L"zero\0inside"s};
    for (const bool legacy : {false, true}) {
        for (const std::wstring& text : texts) {
            SCOPED_TRACE(testing::Message() << (legacy ? "legacy, " : "current, ") << text.size() << " characters");
            Variant value;
            ASSERT_EQ(m_encrypt.EncryptString(String(text), &value, legacy), S_OK);
            ASSERT_EQ(value.GetType(), VT_ARRAY | VT_UI1);
            const std::vector<BYTE> bytes = bytes_of(value);
            EXPECT_EQ(bytes[0], legacy ? 0x02 : 0x01);
            // The encrypted text is as long as the UTF-8 text, after 41 bytes of form byte, nonce
            // and tag. The empty text gives 41 bytes and the third one, 6 characters in 10 UTF-8
            // bytes, gives 51.
            EXPECT_EQ(bytes.size(), 1 + 24 + 16 + text::to_utf8(text).size());

            BString form;
            ASSERT_EQ(m_encrypt.ToString(value.get(), &form), S_OK);
            const std::wstring printed(form.get());
            EXPECT_EQ(printed.substr(0, 4), legacy ? L"QL1:" : L"QE1:");
            for (const wchar_t c : printed.substr(4))
                EXPECT_TRUE(std::iswalnum(c) || c == L'-' || c == L'_') << static_cast<int>(c);

            Variant parsed;
            ASSERT_EQ(m_encrypt.FromString(String(printed), &parsed), S_OK);
            EXPECT_EQ(bytes_of(parsed), bytes);
            // DecryptString is not told which form it gets; the first byte of the value has to
            // decide.
            EXPECT_EQ(decrypted(parsed), text);
        }
    }
    Variant plain;
    ASSERT_EQ(m_encrypt.EncryptString(L"one form", &plain), S_OK);
    EXPECT_EQ(bytes_of(plain)[0], 0x01);
}

TEST_F(EncryptTest, KeyFileIsMadePrivateOnFirstUse)
{
    ASSERT_FALSE(std::filesystem::exists(m_key));
    Variant first;
    ASSERT_EQ(m_encrypt.EncryptString(L"x", &first), S_OK);
    struct stat status {};
    // lstat does not follow links, so the path itself must be a regular file. The mask 07777 takes
    // in the set-id and sticky bits too.
    ASSERT_EQ(lstat(m_key.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_size, 32);
    ASSERT_EQ(stat(m_key.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    std::ifstream in(m_key, std::ios::binary);
    const std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Variant second;
    ASSERT_EQ(m_encrypt.EncryptString(L"y", &second), S_OK);
    std::ifstream again(m_key, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), key);
    EXPECT_EQ(decrypted(first), L"x");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_key.parent_path()),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left beside it
}

TEST_F(EncryptTest, NoTwoEncryptionsAlike)
{
    std::set<std::wstring> forms;
    // Key and text are the same in every pass, so only a new nonce can make the results differ; a
    // repeated one would leave fewer than 20 entries in the set.
    for (int i = 0; i < 20; ++i) {
        Variant value;
        ASSERT_EQ(m_encrypt.EncryptString(L"same text", &value), S_OK);
        BString form;
        ASSERT_EQ(m_encrypt.ToString(value.get(), &form), S_OK);
        forms.insert(std::wstring(form.get()));
    }
    EXPECT_EQ(forms.size(), 20u);
}

TEST_F(EncryptTest, TamperingIsDetected)
{
    Variant value;
    ASSERT_EQ(m_encrypt.EncryptString(L"the script", &value), S_OK);
    const std::vector<BYTE> genuine = bytes_of(value);
    // Every byte: the form byte, the nonce, the tag and the encrypted text.
    for (std::size_t i = 0; i < genuine.size(); ++i) {
        // On the form byte 0x01 these flips give 0x00, 0x02 and 0x81. The second is the mark of
        // the legacy form, so a value of one form relabelled as the other must fail too, not only
        // unknown marks.
        for (const BYTE flip : {BYTE{0x01}, BYTE{0x03}, BYTE{0x80}}) {
            SCOPED_TRACE(testing::Message() << "byte " << i << " ^ " << int(flip));
            std::vector<BYTE> changed = genuine;
            changed[i] ^= flip;
            BString text;
            EXPECT_TRUE(FAILED(m_encrypt.DecryptString(value_of(changed).get(), &text)));
            EXPECT_EQ(text.get(), nullptr);
        }
    }
    std::vector<BYTE> cut = genuine;
    cut.pop_back();
    EXPECT_EQ(decrypted(value_of(cut), HRESULT_FROM_WIN32(ERROR_INVALID_DATA)), L"(null)");

    // A text form changed in one character still parses, but does not decrypt.
    BString form;
    ASSERT_EQ(m_encrypt.ToString(value.get(), &form), S_OK);
    std::wstring printed(form.get());
    // Index 10 is the seventh character after the prefix. Choosing A or B keeps the text within
    // the alphabet and guarantees a change, so parsing succeeds and the failure is left to
    // decryption.
    printed[10] = printed[10] == L'A' ? L'B' : L'A';
    Variant parsed;
    ASSERT_EQ(m_encrypt.FromString(String(printed), &parsed), S_OK);
    EXPECT_EQ(decrypted(parsed, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)), L"(null)");

    // Under another user's key.
    scoped_variable other(L"VORN_KEY_FILE", wide(m_folder.path() / "other.key").c_str());
    // The same Encrypt object has used the first key already, so it must look up the variable
    // again on each call.
    EXPECT_EQ(decrypted(value, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)), L"(null)");
}

TEST_F(EncryptTest, MalformedTextFormsAreRefused)
{
    Variant value;
    ASSERT_EQ(m_encrypt.EncryptString(L"abc", &value), S_OK);
    BString form;
    ASSERT_EQ(m_encrypt.ToString(value.get(), &form), S_OK);
    const std::wstring good(form.get());
    // The last rows rely on this remainder. Two characters carry 12 bits for one byte, so the last
    // one has four spare bits that must be zero, and B, with the value 1, sets one of them. With
    // one character fewer a single character is left over, which cannot hold a byte.
    ASSERT_EQ((good.size() - 4) % 4, 2u);  // 44 bytes: two characters past a full group

    struct row {
        const char* name;
        std::wstring text;
    };
    const std::vector<row> rows = {
        {"empty", L""},
        {"prefix only", L"QE1:"},
        {"unknown prefix", L"QX1:" + good.substr(4)},
        {"prefix in lower case", L"qe1:" + good.substr(4)},
        {"plain text", L"print('hello')"},
        {"character outside the alphabet", good.substr(0, 8) + L"*" + good.substr(9)},
        {"standard alphabet", good.substr(0, 8) + L"+" + good.substr(9)},
        {"padding", good + L"=="},
        {"trailing blank", good + L" "},
        {"one character too few", good.substr(0, good.size() - 1)},
        {"non-canonical last character", good.substr(0, good.size() - 1) + L"B"},
        {"too short for nonce and tag", L"QE1:AAAAAAAA"},
        {"beyond ASCII", good.substr(0, 8) + L"\u00E9" + good.substr(9)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starts out filled, so that a refusal has to clear the output and not just leave it
        // alone.
        Variant parsed(L"left over");
        EXPECT_EQ(m_encrypt.FromString(String(r.text), &parsed), E_INVALIDARG);
        EXPECT_EQ(parsed.GetType(), VT_EMPTY);
    }

    BString text;
    // DecryptString takes the byte array only: a string is refused even with the right prefix and
    // must go through FromString first.
    EXPECT_EQ(m_encrypt.DecryptString(Variant(L"QE1:abc").get(), &text), E_INVALIDARG);
    EXPECT_EQ(m_encrypt.ToString(Variant().get(), &text), E_INVALIDARG);
    EXPECT_EQ(m_encrypt.DecryptString(nullptr, &text), E_INVALIDARG);
}

TEST_F(EncryptTest, KeyFileThatIsNotPrivateIsRefused)
{
    Variant value;
    ASSERT_EQ(m_encrypt.EncryptString(L"made with the good key", &value), S_OK);
    const std::filesystem::path good = m_folder.path() / "good.key";
    std::filesystem::copy_file(m_key, good);
    ASSERT_EQ(chmod(good.c_str(), 0600), 0);

    struct row {
        const char* name;
        void (*damage)(const std::filesystem::path& key, const std::filesystem::path& good);
        HRESULT expected;
    };
    const std::vector<row> rows = {
        {"readable by the group", [](const auto& key, const auto&) { chmod(key.c_str(), 0640); }, E_ACCESSDENIED},
        {"writable by others", [](const auto& key, const auto&) { chmod(key.c_str(), 0602); }, E_ACCESSDENIED},
        {"a link to a private key",
         [](const auto& key, const auto& good) {
             // The target has mode 0600 and the right key, so being a link is the only ground for
             // refusal. The folder in the next row has mode 0700 for the same reason.
             std::filesystem::remove(key);
             std::filesystem::create_symlink(good, key);
         },
         E_ACCESSDENIED},
        {"a folder",
         [](const auto& key, const auto&) {
             std::filesystem::remove(key);
             std::filesystem::create_directory(key);
             chmod(key.c_str(), 0700);
         },
         E_ACCESSDENIED},
        {"too short",
         [](const auto& key, const auto&) { std::filesystem::resize_file(key, 31); },
         HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from a good key again. remove_all is needed because a row may leave a
        // folder at the path; on a link it removes the link and not the key behind it.
        std::filesystem::remove_all(m_key);
        std::filesystem::copy_file(good, m_key);
        ASSERT_EQ(chmod(m_key.c_str(), 0600), 0);
        r.damage(m_key, good);
        Variant encrypted;
        EXPECT_EQ(m_encrypt.EncryptString(L"x", &encrypted), r.expected);
        EXPECT_EQ(encrypted.GetType(), VT_EMPTY);
        EXPECT_EQ(decrypted(value, r.expected), L"(null)");
    }
}

TEST_F(EncryptTest, ConcurrentFirstUseEndsWithOneKey)
{
    constexpr int threads = 8;
    std::vector<Variant> values(threads);
    std::vector<HRESULT> results(threads, E_FAIL);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        // Each thread has its own Encrypt and writes only to its own element of vectors sized
        // beforehand, so no lock is needed. A thread that encrypted under a key later replaced
        // would show up as a value that does not decrypt.
        workers.emplace_back([&, i] {
            Encrypt encrypt;
            results[i] = encrypt.EncryptString(String(std::to_wstring(i)), &values[i]);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (int i = 0; i < threads; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(results[i], S_OK);
        EXPECT_EQ(decrypted(values[i]), std::to_wstring(i));  // all under the key that stayed
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_key.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(EncryptTest, PasswordTextLayoutAndCheck)
{
    BString stored;
    ASSERT_EQ(m_encrypt.HashPassword(L"Pa55word", &stored), S_OK);
    const std::wstring text(stored.get());
    ASSERT_EQ(text.size(), 60u);
    EXPECT_EQ(text.substr(0, 2), L"00");
    for (std::size_t i = 2; i < text.size(); ++i)
        EXPECT_TRUE(std::iswxdigit(text[i]) && !std::iswupper(text[i])) << i;

    bool match = false;
    EXPECT_EQ(m_encrypt.VerifyPassword(String(text), L"Pa55word", &match), S_OK);
    EXPECT_TRUE(match);
    EXPECT_EQ(m_encrypt.VerifyPassword(String(text), L"pa55word", &match), S_OK);
    EXPECT_FALSE(match);  // case counts
    EXPECT_EQ(m_encrypt.VerifyPassword(String(text), L"", &match), S_OK);
    EXPECT_FALSE(match);

    BString again;
    ASSERT_EQ(m_encrypt.HashPassword(L"Pa55word", &again), S_OK);
    EXPECT_NE(std::wstring(again.get()), text);  // a fresh salt each time

    for (const std::wstring& bad : {text.substr(1), L"11" + text.substr(2), text.substr(0, 59) + L"G",
                                    text.substr(0, 59) + L"A", std::wstring(L"QE1:abc")}) {
        // Set to true so that a malformed stored text has to reset it. Such a text gives
        // E_INVALIDARG, whereas a wrong password above gives S_OK with false.
        match = true;
        EXPECT_EQ(m_encrypt.VerifyPassword(String(bad), L"Pa55word", &match), E_INVALIDARG);
        EXPECT_FALSE(match);
    }
    // The password service's key file is not needed for passwords.
    EXPECT_FALSE(std::filesystem::exists(m_key));
}

}  // namespace
