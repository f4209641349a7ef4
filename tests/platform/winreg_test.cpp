/*
 * Exercises the registry functions on handles from the RegistryTest fixture, whose helpers create
 * and open keys and read and write values. The tests cover path parsing, case-insensitive lookup,
 * value sizes in bytes, enumeration order, write times, access rights and the life of handles.
 * Many run a table of rows, and in some of them a row depends on what earlier rows left behind, so
 * the order matters. Write times are compared with m_now, which the tests set by hand to get exact
 * numbers.
 */
#include "platform/winreg.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry_fixture.h"

namespace {

using WinReg = RegistryTest;

TEST_F(WinReg, KeysMatchWhateverTheCaseAndKeepTheirOwn)
{
    // The last component starts with a non-ASCII capital, so the lookup below succeeds only if
    // case folding reaches beyond ASCII.
    HKEY app = create(HKEY_CURRENT_USER, L"Software\\MyApp\\\u00C4rger");
    ASSERT_EQ(set_text(app, L"Mode", L"on"), ERROR_SUCCESS);

    HKEY again = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\myapp\\\u00E4RGER", 0, nullptr, 0, KEY_READ, nullptr,
                  &again, &disposition),
        ERROR_SUCCESS);
    // Opened rather than created: the differently spelled path leads to the same key, and its
    // value is found under another case as well.
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(query_text(again, L"MODE"), L"on");

    HKEY software = open(HKEY_CURRENT_USER, L"software");
    wchar_t name[32];
    DWORD chars = 32;
    ASSERT_EQ(RegEnumKeyExW(software, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // Enumeration gives back the spelling used at creation, not that of the later lookup.
    EXPECT_EQ(std::wstring(name, chars), L"MyApp");

    // The three predefined keys are separate trees.
    HKEY other = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\MyApp", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
    // A failed open leaves the caller's handle null.
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Software", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
}

TEST_F(WinReg, CreateMakesTheMissingKeysOnTheWay)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    // None of the three levels exists yet; the one call has to make them all, and the disposition
    // speaks for the last one.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{X}\\InprocServer32", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                  nullptr, &key, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    HKEY middle = open(HKEY_CLASSES_ROOT, L"CLSID\\{X}");
    DWORD subkeys = 0;
    ASSERT_EQ(RegQueryInfoKeyW(middle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr),
        ERROR_SUCCESS);
    // The intermediate key is a real key that can be opened and counts InprocServer32 as its one
    // subkey.
    EXPECT_EQ(subkeys, 1u);
    // An empty path opens the key itself.
    HKEY same = open(key, L"", KEY_ALL_ACCESS);
    // A null value name and an empty one both mean the key's default value: it is written here
    // with null through one handle and read with "" through the other.
    ASSERT_EQ(set_text(same, nullptr, L"lib.so"), ERROR_SUCCESS);
    EXPECT_EQ(query_text(key, L""), L"lib.so");
}

TEST_F(WinReg, MalformedPathsAreRefused)
{
    // One trailing separator is tolerated, while a leading or doubled one is a bad path. A
    // component may have up to 255 characters; with 256 the error is a different one,
    // ERROR_INVALID_PARAMETER.
    const struct {
        const char* name;
        std::wstring path;
        LSTATUS expected;
    } rows[] = {
        {"trailing separator", L"A\\B\\", ERROR_SUCCESS},
        {"leading separator", L"\\A", ERROR_BAD_PATHNAME},
        {"empty component", L"A\\\\B", ERROR_BAD_PATHNAME},
        {"255 characters", std::wstring(255, L'n'), ERROR_SUCCESS},
        {"256 characters", std::wstring(256, L'n'), ERROR_INVALID_PARAMETER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, row.path.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &key,
                      nullptr),
            row.expected);
        // The handle is filled in exactly when the call succeeds.
        EXPECT_EQ(key != nullptr, row.expected == ERROR_SUCCESS);
    }
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, nullptr, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
        ERROR_INVALID_PARAMETER);
    // Here the path is fine and the options argument, 1 instead of 0, is what gets refused.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"V", 0, nullptr, 1, KEY_READ, nullptr, &key, nullptr),
        ERROR_INVALID_PARAMETER);
}

TEST_F(WinReg, DeleteIsRefusedWhileTheKeyHasSubkeys)
{
    create(HKEY_CLASSES_ROOT, L"Prog.Id\\CLSID");
    // Deletion is not recursive: the parent can go only after its subkey has been removed, as the
    // next calls show.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Prog.Id"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"prog.id\\clsid"), ERROR_SUCCESS);
    // The subkey was already removed under its lower-case spelling, so this name no longer finds
    // it.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Prog.Id\\CLSID"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Prog.Id"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Prog.Id", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);

    // An empty name deletes the handle's own key; a predefined key is never deleted.
    HKEY own = create(HKEY_CLASSES_ROOT, L"Own");
    EXPECT_EQ(RegDeleteKeyW(own, L""), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Own", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L""), ERROR_ACCESS_DENIED);
    // Null is not treated like the empty name: it is an invalid argument, whereas "" names the
    // predefined key and is denied.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, nullptr), ERROR_INVALID_PARAMETER);
}

// Strings are handed over in wchar_t units: "Free" and its terminator are 5 units.
TEST_F(WinReg, StringSizesCountWideUnits)
{
    HKEY key = create(HKEY_CLASSES_ROOT, L"CLSID\\{X}\\InprocServer32");
    ASSERT_EQ(set_text(key, L"ThreadingModel", L"Free"), ERROR_SUCCESS);
    // Sizes passed to the API are in bytes, so with a 4-byte wchar_t this is 20.
    constexpr DWORD free_size = 5 * sizeof(wchar_t);

    DWORD type = 0;
    DWORD size = 0;
    // Without a data buffer the call only reports type and size, which lets a caller allocate
    // before the second call.
    ASSERT_EQ(RegQueryValueExW(key, L"ThreadingModel", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, free_size);

    wchar_t buffer[8];
    // The filler makes any write past the returned data visible.
    std::wmemset(buffer, L'#', 8);
    // One byte too few, 19 for 20: the call must fail and still report the full size needed.
    size = free_size - 1;
    EXPECT_EQ(RegQueryValueExW(key, L"ThreadingModel", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, free_size);
    size = free_size;
    ASSERT_EQ(RegQueryValueExW(key, L"ThreadingModel", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(size, free_size);
    EXPECT_EQ(std::wstring(buffer, 5), std::wstring(L"Free", 5));
    // The unit after the terminator keeps its filler, so nothing was written beyond the 20 bytes.
    EXPECT_EQ(buffer[5], L'#');

    // A character above U+FFFF is one unit for the caller (a pair only in the stored form).
    const std::wstring wide = L"a" + std::wstring(1, static_cast<wchar_t>(0x1F600));
    ASSERT_EQ(set_text(key, L"Wide", wide), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueExW(key, L"Wide", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // The units are "a", the single wide character and the terminator. Counting the stored pair
    // would give 4 instead.
    EXPECT_EQ(size, 3 * sizeof(wchar_t));
    EXPECT_EQ(query_text(key, L"Wide"), wide);

    // A byte count that is not whole wide units is refused, and changes nothing.
    EXPECT_EQ(RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"Both"), 10),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(query_text(key, L"ThreadingModel"), L"Free");
    EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A data buffer without a size pointer is refused, since the call could not know how much room
    // there is.
    EXPECT_EQ(RegQueryValueExW(key, L"Wide", nullptr, &type, reinterpret_cast<BYTE*>(buffer), nullptr),
        ERROR_INVALID_PARAMETER);
}

TEST_F(WinReg, OtherTypesKeepTheirBytesExactly)
{
    HKEY key = create(HKEY_CURRENT_USER, L"Values");
    // Types other than strings are stored as raw bytes without a check against their type: a
    // REG_DWORD of one byte and an unknown type number both come back unchanged.
    const struct {
        const wchar_t* name;
        DWORD type;
        // The rows pass explicit lengths, as a std::string built from the bare literal would end
        // at its first zero byte.
        std::string bytes;
    } rows[] = {
        {L"binary, odd length", REG_BINARY, std::string("\x01\x00\xFF", 3)},
        {L"dword", REG_DWORD, std::string("\x2A\x00\x00\x00", 4)},
        {L"short dword", REG_DWORD, std::string("\x2A", 1)},
        {L"qword", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {L"none, empty", REG_NONE, std::string()},
        {L"type 0x12345", 0x12345, std::string("zz")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.name)));
        ASSERT_EQ(RegSetValueExW(key, row.name, 0, row.type, reinterpret_cast<const BYTE*>(row.bytes.data()),
                      static_cast<DWORD>(row.bytes.size())),
            ERROR_SUCCESS);
        char buffer[16] = {};
        DWORD type = 0;
        // The size must be reset for each row, because the query overwrites it with the length of
        // the value it found.
        DWORD size = sizeof buffer;
        ASSERT_EQ(RegQueryValueExW(key, row.name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_SUCCESS);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(std::string(buffer, size), row.bytes);
    }
    // Null data is an error when the size is not zero; the empty REG_NONE row above shows that
    // zero bytes are a valid value.
    EXPECT_EQ(RegSetValueExW(key, L"null data", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
}

TEST_F(WinReg, MultiStringsRoundTrip)
{
    HKEY key = create(HKEY_CURRENT_USER, L"Values");
    // The nine units are "one" and "two" with a terminator each, 4 + 4, plus the null that ends
    // the list. The explicit count is needed to keep them all.
    const std::wstring list(L"one\0two\0\0", 9);
    ASSERT_EQ(RegSetValueExW(key, L"List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                  static_cast<DWORD>(list.size() * sizeof(wchar_t))),
        ERROR_SUCCESS);
    wchar_t buffer[16];
    DWORD size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(key, L"List", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(buffer, size / sizeof(wchar_t)), list);
}

TEST_F(WinReg, EnumerationFollowsTheNameBufferRules)
{
    HKEY parent = create(HKEY_CURRENT_USER, L"Parent");
    create(parent, L"Child");
    wchar_t name[8];
    std::wmemset(name, L'#', 8);
    DWORD chars = 5;  // "Child" without room for its terminator
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // On failure the count stays as the caller passed it; unlike the value queries, it does not
    // report the room required.
    EXPECT_EQ(chars, 5u);
    // On input the count includes the terminator, here 6, and on output it leaves it out, giving
    // 5.
    chars = 6;
    wchar_t class_text[4] = L"xyz";
    DWORD class_chars = 4;
    FILETIME written{};
    ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &chars, nullptr, class_text, &class_chars, &written), ERROR_SUCCESS);
    EXPECT_EQ(chars, 5u);
    EXPECT_EQ(std::wstring(name, 6), std::wstring(L"Child", 6));
    // No class text is kept for a key, so a class buffer comes back as an empty string, replacing
    // the "xyz" put there before.
    EXPECT_EQ(class_chars, 0u);
    EXPECT_EQ(class_text[0], L'\0');
    EXPECT_EQ(RegEnumKeyExW(parent, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // The name buffer is mandatory even though index 0 exists.
    EXPECT_EQ(RegEnumKeyExW(parent, 0, nullptr, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);

    ASSERT_EQ(set_text(parent, L"Path", L"/opt"), ERROR_SUCCESS);
    // A null name sets the default value. It is written second yet enumerates first, as its empty
    // name sorts before "Path".
    ASSERT_EQ(set_dword(parent, nullptr, 7), ERROR_SUCCESS);
    const struct {
        std::wstring name;
        DWORD type;
        DWORD size;
    } expected[] = {{L"", REG_DWORD, 4}, {L"Path", REG_SZ, 5 * sizeof(wchar_t)}};
    for (DWORD i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The previous call replaced the count with the length of its name, 0 for the default
        // value, so the full room has to be stated again.
        chars = 8;
        DWORD type = 0;
        DWORD size = 0;
        ASSERT_EQ(RegEnumValueW(parent, i, name, &chars, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(std::wstring(name, chars), expected[i].name);
        EXPECT_EQ(type, expected[i].type);
        EXPECT_EQ(size, expected[i].size);
    }
    // Four bytes hold one wide unit of "/opt", which needs five with its terminator; the call
    // fails and reports the whole size.
    BYTE small[4];
    DWORD size = sizeof small;
    chars = 8;
    EXPECT_EQ(RegEnumValueW(parent, 1, name, &chars, nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5 * sizeof(wchar_t));
    EXPECT_EQ(RegEnumValueW(parent, 2, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

// Sorted by the upper-case form: "AB" before "A_B", as '_' sorts after the capitals.
TEST_F(WinReg, SubkeysEnumerateSortedWithTheirLastWriteTimes)
{
    // Lower-case order would swap the first two names, because '_' sorts before the small letters;
    // this set of names therefore tells the two foldings apart.
    HKEY versions = create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\R-core\\R64");
    const struct {
        const wchar_t* name;
        ULONGLONG time;
    } created[] = {{L"gamma", 20}, {L"a_b", 10}, {L"Beta", 20}, {L"aB", 5}};
    for (const auto& c : created) {
        // Times are set in no particular order and even run backwards, so sorting by time or by
        // creation would not give the expected list.
        m_now = c.time;
        create(versions, c.name);
    }
    const struct {
        std::wstring name;
        ULONGLONG time;
    } expected[] = {{L"aB", 5}, {L"a_b", 10}, {L"Beta", 20}, {L"gamma", 20}};
    for (DWORD i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        wchar_t name[16];
        DWORD chars = 16;
        FILETIME written{};
        ASSERT_EQ(RegEnumKeyExW(versions, i, name, &chars, nullptr, nullptr, nullptr, &written), ERROR_SUCCESS);
        EXPECT_EQ(std::wstring(name, chars), expected[i].name);
        EXPECT_EQ(ticks(written), expected[i].time);
    }
    // The parent takes the time of the latest change, not the highest time seen: the final
    // creation was at 5, after others at 10 and 20.
    EXPECT_EQ(last_write(versions), 5u);  // its last subkey creation
}

TEST_F(WinReg, LastWriteTimeFollowsEveryChange)
{
    m_now = 100;
    HKEY parent = create(HKEY_CURRENT_USER, L"Parent");
    // Creating Parent was a change to the root at 100. Later changes inside Parent must not reach
    // the root, so its time is checked against 100 after each row.
    HKEY root = HKEY_CURRENT_USER;
    EXPECT_EQ(last_write(root), 100u);
    EXPECT_EQ(last_write(parent), 100u);

    // The rows run in order on the same key: the value is set, replaced under another case and
    // deleted, so the last row finds it missing. Child likewise has to exist before it can be
    // deleted.
    const struct {
        const char* name;
        std::function<LSTATUS()> change;
        bool parent_changes;
    } rows[] = {
        {"create a subkey", [&] { return create(parent, L"Child") ? ERROR_SUCCESS : ERROR_GEN_FAILURE; }, true},
        {"set a value", [&] { return set_dword(parent, L"V", 1); }, true},
        {"replace a value", [&] { return set_dword(parent, L"v", 2); }, true},
        {"delete a value", [&] { return RegDeleteValueW(parent, L"V"); }, true},
        {"delete a subkey", [&] { return RegDeleteKeyW(parent, L"Child"); }, true},
        {"open the key", [&] { return open(root, L"Parent") ? ERROR_SUCCESS : ERROR_GEN_FAILURE; }, false},
        {"create it again", [&] { return create(root, L"Parent") ? ERROR_SUCCESS : ERROR_GEN_FAILURE; }, false},
        {"delete a missing value", [&] { return RegDeleteValueW(parent, L"V") == ERROR_FILE_NOT_FOUND
                                                    ? ERROR_SUCCESS : ERROR_GEN_FAILURE; }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ULONGLONG before = last_write(parent);
        // The clock moves before each row, so an update cannot be mistaken for the old time. The
        // five changing rows end at 150, and the other three must leave it there while the clock
        // goes on to 180.
        m_now += 10;
        ASSERT_EQ(row.change(), ERROR_SUCCESS);
        EXPECT_EQ(last_write(parent), row.parent_changes ? m_now : before);
        EXPECT_EQ(last_write(root), 100u);
    }
}

TEST_F(WinReg, KeyInformationCountsAndLongestLengths)
{
    HKEY key = create(HKEY_CURRENT_USER, L"Info");
    create(key, L"Short");
    create(key, L"LongerName");
    ASSERT_EQ(set_text(key, L"ThreadingModel", L"Apartment"), ERROR_SUCCESS);
    const BYTE bytes[3] = {1, 2, 3};
    ASSERT_EQ(RegSetValueExW(key, L"B", 0, REG_BINARY, bytes, 3), ERROR_SUCCESS);

    wchar_t class_text[4] = L"xyz";
    // max_class and security start at 9, so the zeros expected below must have been written by the
    // call.
    DWORD class_chars = 4, subkeys = 0, max_subkey = 0, max_class = 9, values = 0, max_name = 0, max_data = 0,
          security = 9;
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKeyW(key, class_text, &class_chars, nullptr, &subkeys, &max_subkey, &max_class, &values,
                  &max_name, &max_data, &security, &written),
        ERROR_SUCCESS);
    EXPECT_EQ(class_chars, 0u);
    EXPECT_EQ(subkeys, 2u);
    // "LongerName" has 10 characters; name lengths are counted without a terminator.
    EXPECT_EQ(max_subkey, 10u);
    EXPECT_EQ(max_class, 0u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(max_name, 14u);
    // The longest data is "Apartment", 9 characters and a terminator, in bytes; the three-byte
    // binary value is shorter.
    EXPECT_EQ(max_data, 10 * sizeof(wchar_t));
    EXPECT_EQ(security, 0u);
    EXPECT_EQ(ticks(written), m_now);
    // Every output is optional, so a call that asks for nothing still succeeds.
    EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr),
        ERROR_SUCCESS);
}

TEST_F(WinReg, HandlesGrantOnlyTheAccessAskedFor)
{
    // Sub must exist beforehand: creating an existing key is only an open, which a read handle may
    // do, while creating New needs write access.
    create(HKEY_CURRENT_USER, L"Settings\\Sub");
    const BYTE one[4] = {1, 0, 0, 0};
    // Row order matters for V. The first row is denied, so the read query finds no value, and only
    // the last row sets it. The query through a set-value handle answers ERROR_ACCESS_DENIED
    // although V is missing, so rights are checked before the value is looked up.
    const struct {
        const char* name;
        REGSAM access;
        std::function<LSTATUS(HKEY)> op;
        LSTATUS expected;
    } rows[] = {
        {"set through read", KEY_READ, [&](HKEY k) { return RegSetValueExW(k, L"V", 0, REG_DWORD, one, 4); },
            ERROR_ACCESS_DENIED},
        {"delete value through read", KEY_READ, [](HKEY k) { return RegDeleteValueW(k, L"V"); }, ERROR_ACCESS_DENIED},
        {"create new subkey through read", KEY_READ,
            [](HKEY k) {
                HKEY sub = nullptr;
                return RegCreateKeyExW(k, L"New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr);
            },
            ERROR_ACCESS_DENIED},
        {"create existing subkey through read", KEY_READ,
            [](HKEY k) {
                HKEY sub = nullptr;
                return RegCreateKeyExW(k, L"Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr);
            },
            ERROR_SUCCESS},
        {"query through read", KEY_READ,
            [](HKEY k) { return RegQueryValueExW(k, L"V", nullptr, nullptr, nullptr, nullptr); },
            ERROR_FILE_NOT_FOUND},
        {"query through set-value only", KEY_SET_VALUE,
            [](HKEY k) { return RegQueryValueExW(k, L"V", nullptr, nullptr, nullptr, nullptr); }, ERROR_ACCESS_DENIED},
        {"enumerate through query only", KEY_QUERY_VALUE,
            [](HKEY k) {
                wchar_t name[8];
                DWORD chars = 8;
                return RegEnumKeyExW(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
            },
            ERROR_ACCESS_DENIED},
        {"set through write with the 64-bit view", KEY_WRITE | KEY_WOW64_64KEY,
            [&](HKEY k) { return RegSetValueExW(k, L"V", 0, REG_DWORD, one, 4); }, ERROR_SUCCESS},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HKEY key = open(HKEY_CURRENT_USER, L"Settings", row.access);
        EXPECT_EQ(row.op(key), row.expected);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    HKEY check = open(HKEY_CURRENT_USER, L"Settings");
    HKEY absent = nullptr;
    // Checks that the denied creation did not leave a key behind.
    EXPECT_EQ(RegOpenKeyExW(check, L"New", 0, KEY_READ, &absent), ERROR_FILE_NOT_FOUND);
}

TEST_F(WinReg, HandleOfADeletedKeyAnswersKeyDeleted)
{
    HKEY first = create(HKEY_CURRENT_USER, L"Doomed");
    HKEY second = open(HKEY_CURRENT_USER, L"DOOMED", KEY_ALL_ACCESS);
    // The key is deleted through its parent while two handles to it are open; open handles do not
    // prevent deletion.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Doomed"), ERROR_SUCCESS);
    // The handles must stay tied to the deleted key rather than to its path, or they would start
    // working on this new one.
    create(HKEY_CURRENT_USER, L"Doomed");  // a new key of the same name is another key

    const struct {
        const char* name;
        std::function<LSTATUS(HKEY)> op;
    } rows[] = {
        {"set", [](HKEY k) { return set_dword(k, L"V", 1); }},
        {"query", [](HKEY k) { return RegQueryValueExW(k, L"V", nullptr, nullptr, nullptr, nullptr); }},
        {"delete value", [](HKEY k) { return RegDeleteValueW(k, L"V"); }},
        {"enumerate", [](HKEY k) {
             wchar_t name[8];
             DWORD chars = 8;
             return RegEnumKeyExW(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
         }},
        {"information", [](HKEY k) {
             return RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr);
         }},
        {"open below", [](HKEY k) {
             HKEY sub = nullptr;
             // Even a null path, which would just open the key again, has to fail once the key is
             // deleted.
             return RegOpenKeyExW(k, nullptr, 0, KEY_READ, &sub);
         }},
        {"create below", [](HKEY k) {
             HKEY sub = nullptr;
             return RegCreateKeyExW(k, L"Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr);
         }},
        {"delete itself", [](HKEY k) { return RegDeleteKeyW(k, L""); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.op(first), ERROR_KEY_DELETED);
        EXPECT_EQ(row.op(second), ERROR_KEY_DELETED);
    }
    // Closing is the one operation that still works, so a caller can always give the handles back.
    EXPECT_EQ(RegCloseKey(first), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(second), ERROR_SUCCESS);
}

TEST_F(WinReg, UnknownAndClosedHandlesAreInvalid)
{
    HKEY key = create(HKEY_CURRENT_USER, L"Short-lived");
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Covers a handle that was valid until it was closed, null, and a value that was not obtained
    // from any call.
    const HKEY bad[] = {key, nullptr, reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x12345678))};
    for (const HKEY h : bad) {
        SCOPED_TRACE(reinterpret_cast<ULONG_PTR>(h));
        EXPECT_EQ(set_dword(h, L"V", 1), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueExW(h, L"V", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
    }
    // Closing a predefined key reports success but has no effect, as the write that follows shows.
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
    EXPECT_EQ(set_dword(HKEY_CLASSES_ROOT, L"StillUsable", 1), ERROR_SUCCESS);
    // Only the low 32 bits are compared, since the handle is pointer-sized and its upper half may
    // differ.
    EXPECT_EQ(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(HKEY_LOCAL_MACHINE)), 0x80000002u);
}

TEST_F(WinReg, ThreadsWritingAtOnceLoseNothing)
{
    constexpr int threads = 4;
    constexpr int values_each = 100;
    HKEY key = create(HKEY_CURRENT_USER, L"Busy");
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([key, t] {
            for (int i = 0; i < values_each; ++i) {
                // Each thread asks for its own subkey again in every round: the first call creates
                // it, the other 99 open it. That mixes creation, writing and closing across
                // threads, with all subkeys under the same parent.
                HKEY sub = create(key, (L"K" + std::to_wstring(t)).c_str());
                set_dword(sub, std::to_wstring(i).c_str(), static_cast<DWORD>(i));
                RegCloseKey(sub);
            }
        });
    }
    // The counts are read only after all threads have finished, so they are final: 4 subkeys with
    // 100 values each.
    for (auto& w : workers)
        w.join();
    DWORD subkeys = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(subkeys, static_cast<DWORD>(threads));
    for (int t = 0; t < threads; ++t) {
        HKEY sub = open(key, (L"K" + std::to_wstring(t)).c_str());
        DWORD values = 0;
        ASSERT_EQ(RegQueryInfoKeyW(sub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                      nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
        EXPECT_EQ(values, static_cast<DWORD>(values_each));
    }
}

}  // namespace
