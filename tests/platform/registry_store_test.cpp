/*
 * Tests the registry store as a file: its exact text, how it is shared between processes, how
 * batches save, and what happens when reading or saving fails. Changes go through the Reg* calls
 * and are saved at once, or at the end of the outermost registry_batch. The tests then read the
 * file directly, or reset the store and open the file again so that the answers come from disk and
 * not from memory. Several tests replace the file behind an open store or fork, relying on the
 * store to notice that the file has changed.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "platform/file_call_faults.h"
#include "platform/registry_fixture.h"

namespace {

// Gives each test a store backed by registry.txt in a temporary folder of its own. The base SetUp
// has to run first, because its reset would otherwise discard the store just opened.
class RegistryFile : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // The folder's path stays empty if it could not be made, and the file would then land in
        // the current directory.
        ASSERT_FALSE(m_folder.path().empty());
        m_file = m_folder.path() / "registry.txt";
        // The file does not exist yet. Opening still succeeds, and the first change creates it.
        ASSERT_EQ(registry_store_open(m_file), ERROR_SUCCESS);
    }

    // Runs `body` in a child process, whose exit status is the number of failed checks.
    static int in_child(const std::function<int()>& body)
    {
        // The child leaves through _exit, so it neither goes on with the remaining tests nor runs
        // destructors, one of which would delete the folder the parent still uses.
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(body());
        int status = 0;
        // A failed fork, a failed wait or a child killed by a signal gives -1, which no real exit
        // status can equal.
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    temp_folder m_folder;
    std::filesystem::path m_file;
};

TEST_F(RegistryFile, FileFormIsDeterministicText)
{
    m_now = 133485408000000000;
    HKEY server = create(HKEY_CLASSES_ROOT, L"CLSID\\{0E771440-2E3B-4D88-B0BD-51F9684DAF9E}\\InprocServer32");
    ASSERT_EQ(set_text(server, nullptr, L"/opt/lib/module.so"), ERROR_SUCCESS);
    ASSERT_EQ(set_text(server, L"ThreadingModel", L"Free"), ERROR_SUCCESS);
    // One tick later, so the two roots carry different times. The expected text shows that
    // creating a key also stamps the parent it was added to.
    m_now += 1;
    // The name holds the characters that are awkward in a header line. The percent sign and the
    // newline are written as %25 and %0A, while the bracket stays, since the header ends at the
    // last one on the line.
    HKEY odd = create(HKEY_CURRENT_USER, L"100%\nsure]");
    ASSERT_EQ(set_text(odd, L"say \"hi\"\\", L"tab\there\u00E9\x01"), ERROR_SUCCESS);
    ASSERT_EQ(set_text(odd, L"Path", L"%TEMP%", REG_EXPAND_SZ), ERROR_SUCCESS);
    ASSERT_EQ(set_dword(odd, L"Count", 42), ERROR_SUCCESS);
    const ULONGLONG big = 0x0102030405060708;
    ASSERT_EQ(RegSetValueExW(odd, L"Big", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&big), 8), ERROR_SUCCESS);
    // The length is given explicitly because the list contains terminators: a, NUL, b, NUL and the
    // closing NUL make 5 units.
    const std::wstring list(L"a\0b\0\0", 5);
    ASSERT_EQ(RegSetValueExW(odd, L"List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                  5 * sizeof(wchar_t)),
        ERROR_SUCCESS);
    const BYTE bytes[] = {0x00, 0xAB};
    ASSERT_EQ(RegSetValueExW(odd, L"Raw", 0, REG_BINARY, bytes, 2), ERROR_SUCCESS);
    // No terminator: not the clean form of its type, so written as bytes.
    ASSERT_EQ(RegSetValueExW(odd, L"Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"ab"),
                  2 * sizeof(wchar_t)),
        ERROR_SUCCESS);

    // Values are sorted by name without regard to case, so "say" comes before "Unterminated"
    // although a lower-case s has the higher code. The unnamed value, written as @, comes first.
    // "Unterminated" was passed as two wchar_t units but is stored as two UTF-16 units, which
    // gives the four bytes 61,00,62,00.
    const std::string expected =
        "vorn registry 1\n"
        "\n"
        "[HKEY_CLASSES_ROOT]\ntime=133485408000000000\n\n"
        "[HKEY_CLASSES_ROOT\\CLSID]\ntime=133485408000000000\n\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{0E771440-2E3B-4D88-B0BD-51F9684DAF9E}]\ntime=133485408000000000\n\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{0E771440-2E3B-4D88-B0BD-51F9684DAF9E}\\InprocServer32]\n"
        "time=133485408000000000\n"
        "@=sz:\"/opt/lib/module.so\"\n"
        "\"ThreadingModel\"=sz:\"Free\"\n"
        "\n"
        "[HKEY_CURRENT_USER]\ntime=133485408000000001\n\n"
        "[HKEY_CURRENT_USER\\100%25%0Asure]]\n"
        "time=133485408000000001\n"
        "\"Big\"=qword:0102030405060708\n"
        "\"Count\"=dword:0000002a\n"
        "\"List\"=multi_sz:\"a\",\"b\"\n"
        "\"Path\"=expand_sz:\"%TEMP%\"\n"
        "\"Raw\"=hex:00,ab\n"
        "\"say \\\"hi\\\"\\\\\"=sz:\"tab\\there\xC3\xA9\\x01\"\n"
        "\"Unterminated\"=hex(1):61,00,62,00\n"
        "\n"
        "[HKEY_LOCAL_MACHINE]\ntime=0\n\n";
    EXPECT_EQ(read_file(m_file), expected);
    EXPECT_EQ(registry_dump(HKEY_CURRENT_USER, nullptr), expected.substr(expected.find("[HKEY_CURRENT_USER]"),
        expected.find("[HKEY_LOCAL_MACHINE]") - expected.find("[HKEY_CURRENT_USER]")));

    // A fresh store reads back exactly what was written.
    registry_store_reset();
    ASSERT_EQ(registry_store_open(m_file), ERROR_SUCCESS);
    HKEY again = open(HKEY_CURRENT_USER, L"100%\nsure]");
    EXPECT_EQ(query_text(again, L"SAY \"HI\"\\"), L"tab\there\u00E9\x01");
    // Adding a value and deleting it again leaves HKEY_LOCAL_MACHINE as empty as before but with a
    // new time. Its section is the last one, so the last "time=0" in the expected text is the only
    // part that has to differ.
    HKEY writable = open(HKEY_LOCAL_MACHINE, nullptr, KEY_ALL_ACCESS);
    ASSERT_EQ(set_dword(writable, L"x", 1), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(writable, L"x"), ERROR_SUCCESS);
    const auto tail = expected.rfind("time=0");
    EXPECT_EQ(read_file(m_file), expected.substr(0, tail) + "time=" + std::to_string(m_now) + "\n\n");
}

// The stored form of "Free" and its terminator is 10 bytes of UTF-16LE; callers see 5 wide units.
TEST_F(RegistryFile, FreeIsTenBytesInTheStoredForm)
{
    // Replaces the file behind the open store. The next call has to notice this and read the new
    // content, as there is no second open.
    write_file(m_file,
        "vorn registry 1\n"
        "[HKEY_CLASSES_ROOT\\CLSID]\n"
        "\"ThreadingModel\"=hex(1):46,00,72,00,65,00,65,00,00,00\n"
        "\"Odd\"=hex(1):46,00,72\n");
    HKEY key = open(HKEY_CLASSES_ROOT, L"CLSID");
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"ThreadingModel", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // Four letters and the terminator are 5 units. With a 4-byte wchar_t the caller sees 20 bytes
    // for the 10 that are stored.
    EXPECT_EQ(size, 5 * sizeof(wchar_t));
    EXPECT_EQ(query_text(key, L"ThreadingModel"), L"Free");
    EXPECT_NE(registry_dump(HKEY_CLASSES_ROOT, L"CLSID").find("\"ThreadingModel\"=sz:\"Free\"\n"), std::string::npos);

    // An odd stored byte stays visible as an odd caller size.
    char odd[16] = {};
    size = sizeof odd;
    ASSERT_EQ(RegQueryValueExW(key, L"Odd", nullptr, nullptr, reinterpret_cast<BYTE*>(odd), &size), ERROR_SUCCESS);
    // The stored bytes 46,00,72 are one whole unit and one byte left over. The unit widens to a
    // full wchar_t holding F, and the remaining byte 72, the letter r, follows unchanged.
    EXPECT_EQ(size, sizeof(wchar_t) + 1);
    EXPECT_EQ(reinterpret_cast<const wchar_t*>(odd)[0], L'F');
    EXPECT_EQ(odd[sizeof(wchar_t)], 'r');
}

TEST_F(RegistryFile, AnotherProcessSeesTheChanges)
{
    HKEY shared = create(HKEY_CURRENT_USER, L"Software\\Shared");
    ASSERT_EQ(set_text(shared, L"FromParent", L"p"), ERROR_SUCCESS);
    // Opened before the fork, so that the parent holds a handle to a key which the child then
    // deletes.
    HKEY doomed = create(shared, L"Doomed");
    const auto file = m_file;
    const int failures = in_child([file] {
        // The child inherits the parent's store in memory. Resetting it makes the child load the
        // file itself, as an unrelated process would.
        registry_store_reset();
        int failed = registry_store_open(file) != ERROR_SUCCESS;
        HKEY key = nullptr;
        failed += RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\shared", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS;
        failed += query_text(key, L"FromParent") != L"p";
        failed += set_text(key, L"FromChild", L"c") != ERROR_SUCCESS;
        failed += RegDeleteKeyW(key, L"Doomed") != ERROR_SUCCESS;
        return failed;
    });
    EXPECT_EQ(failures, 0);
    // The parent's handles follow the reload: one key changed, the other is gone.
    EXPECT_EQ(query_text(shared, L"FromChild"), L"c");
    EXPECT_EQ(set_dword(doomed, L"V", 1), ERROR_KEY_DELETED);
    // And its own change goes on top of the child's, not over it.
    ASSERT_EQ(set_dword(shared, L"Later", 2), ERROR_SUCCESS);
    // Forgets everything in memory, so the values found below must have been in the file.
    registry_store_reset();
    ASSERT_EQ(registry_store_open(m_file), ERROR_SUCCESS);
    HKEY fresh = open(HKEY_CURRENT_USER, L"Software\\Shared");
    EXPECT_EQ(query_text(fresh, L"FromChild"), L"c");
    EXPECT_EQ(query_text(fresh, L"FromParent"), L"p");
}

TEST_F(RegistryFile, ProcessesWritingAtOnceLoseNothing)
{
    constexpr int writers = 3;
    constexpr int values_each = 40;
    const auto file = m_file;
    pid_t pids[writers];
    for (int w = 0; w < writers; ++w) {
        // Each child ends with _exit inside the loop body. If it fell through, it would go on to
        // fork writers of its own.
        pids[w] = ::fork();
        if (pids[w] == 0) {
            registry_store_reset();
            int failed = registry_store_open(file) != ERROR_SUCCESS;
            // The second writer makes its changes in one batch, saved at its end.
            std::optional<registry_batch> batch;
            // Only the second writer batches, so single saves and one large save compete for the
            // same file.
            if (w == 1)
                batch.emplace();
            for (int i = 0; i < values_each; ++i) {
                HKEY key = nullptr;
                failed += RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Counters", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr)
                    != ERROR_SUCCESS;
                // Names such as "1.7" combine writer and index, so no two writes share a name. The
                // final count must be 3 * 40 = 120, and a save that overwrote another process's
                // changes would lower it.
                failed += set_dword(key, (std::to_wstring(w) + L"." + std::to_wstring(i)).c_str(), 1) != ERROR_SUCCESS;
                RegCloseKey(key);
            }
            if (batch)
                failed += batch->commit() != ERROR_SUCCESS;
            ::_exit(failed);
        }
        ASSERT_GT(pids[w], 0);
    }
    for (const pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY key = open(HKEY_LOCAL_MACHINE, L"Counters");
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                  nullptr, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(values, static_cast<DWORD>(writers * values_each));
    // The lock file lies beside the store, named after it with ".lock" added, and is still there
    // once all writers have finished.
    EXPECT_TRUE(std::filesystem::exists(m_file.string() + ".lock"));
}

TEST_F(RegistryFile, BatchSavesItsChangesOnceAtItsEnd)
{
    create(HKEY_CURRENT_USER, L"Before");
    const std::string before = read_file(m_file);
    // Created after the save of "Before", so the count starts at 0 and covers just the batches
    // below.
    save_counter counter(m_file);
    {
        registry_batch batch;
        HKEY a = create(HKEY_CURRENT_USER, L"A");
        ASSERT_EQ(set_dword(a, L"V", 1), ERROR_SUCCESS);
        {
            // Committing a nested batch reports success but writes nothing. Its changes wait for
            // the outer commit, as the unchanged file and the count of 0 show below.
            registry_batch inner;
            ASSERT_EQ(set_text(create(a, L"B"), nullptr, L"b"), ERROR_SUCCESS);
            EXPECT_EQ(inner.commit(), ERROR_SUCCESS) << "the outermost batch saves";
        }
        ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Before"), ERROR_SUCCESS);
        EXPECT_EQ(query_text(open(a, L"B"), nullptr), L"b") << "the batch's own thread sees its changes";
        EXPECT_EQ(read_file(m_file), before) << "nothing saved yet";
        EXPECT_EQ(counter.saves(), 0);
        EXPECT_EQ(batch.commit(), ERROR_SUCCESS);
        // Neither this second commit nor the destructor at the end of the block may save again,
        // which is why the count is checked after the block.
        EXPECT_EQ(batch.commit(), ERROR_SUCCESS) << "it ends once";
    }
    EXPECT_EQ(counter.saves(), 1);
    {
        registry_batch reading;
        open(HKEY_CURRENT_USER, L"A");
    }
    EXPECT_EQ(counter.saves(), 1) << "a batch without a change saves nothing";

    // The file holds every change.
    registry_store_reset();
    ASSERT_EQ(registry_store_open(m_file), ERROR_SUCCESS);
    EXPECT_EQ(query_text(open(HKEY_CURRENT_USER, L"A\\B"), nullptr), L"b");
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Before", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

// The lock file's name fits, the temporary's does not: each change inside the batch works,
// the one save at its end fails.
TEST_F(RegistryFile, BatchThatCannotBeSavedLeavesTheOldFileAndUndoesEveryChange)
{
    // File names are commonly limited to 255 bytes. With 250 characters, adding ".lock" gives
    // exactly 255 and fits, while the longer temporary name does not.
    const auto cramped = m_folder.path() / std::string(250, 'r');
    const std::string original = "vorn registry 1\n[HKEY_CURRENT_USER\\A]\ntime=7\n[HKEY_CURRENT_USER\\C]\ntime=7\n";
    write_file(cramped, original);
    ASSERT_EQ(registry_store_open(cramped), ERROR_SUCCESS);
    // Opened before the batch, so this handle must survive the undo, unlike the one for B, whose
    // key first appears inside the batch.
    HKEY a = open(HKEY_CURRENT_USER, L"A", KEY_ALL_ACCESS);
    HKEY b = nullptr;
    {
        registry_batch batch;
        EXPECT_EQ(set_dword(a, L"V", 1), ERROR_SUCCESS);
        b = create(a, L"B");
        EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"C"), ERROR_SUCCESS);
        EXPECT_EQ(batch.commit(), ERROR_CANTWRITE);
    }
    EXPECT_EQ(read_file(cramped), original);
    EXPECT_EQ(RegQueryValueExW(a, L"V", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    // The time is restored together with the values. The test clock stands at 1000, so a change
    // that was kept would show here.
    EXPECT_EQ(last_write(a), 7u);
    EXPECT_EQ(set_dword(b, L"W", 1), ERROR_KEY_DELETED) << "the key made in the batch is gone";
    // The helper itself expects success, so this line checks that the key deleted in the batch is
    // back.
    open(HKEY_CURRENT_USER, L"C");
    // Later changes are saved one by one again, here failing as before.
    EXPECT_EQ(set_dword(a, L"V", 1), ERROR_CANTWRITE);
}

TEST_F(RegistryFile, CorruptFilesAreRefusedAndLeftAsTheyAre)
{
    // Ends inside key A, so a line appended by a row belongs to that key. It already has a time
    // and an unnamed value, which makes "time=6" or a second @ line a duplicate.
    const std::string good = "vorn registry 1\n[HKEY_CURRENT_USER]\n[HKEY_CURRENT_USER\\A]\ntime=5\n@=dword:00000001\n";
    // Each text breaks one rule of the format. The repeated key is spelled "a" against "A", so
    // duplicates are found without regard to case, and 18446744073709551616 is 2^64, one more than
    // a 64-bit time can hold.
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"no first line", "[HKEY_CURRENT_USER]\n"},
        {"unknown version", "vorn registry 2\n"},
        {"unknown root", "vorn registry 1\n[HKEY_USERS]\n"},
        {"unterminated header", "vorn registry 1\n[HKEY_CURRENT_USER\n"},
        {"key before its parent", "vorn registry 1\n[HKEY_CURRENT_USER\\A\\B]\n"},
        {"key given twice", good + "[HKEY_CURRENT_USER\\a]\n"},
        {"empty key name", "vorn registry 1\n[HKEY_CURRENT_USER\\]\n"},
        {"bad percent escape", "vorn registry 1\n[HKEY_CURRENT_USER\\a%4]\n"},
        {"percent escape that is not UTF-8", "vorn registry 1\n[HKEY_CURRENT_USER\\a%C3]\n"},
        {"value outside a key", "vorn registry 1\n@=dword:00000001\n"},
        {"value given twice", good + "@=dword:00000002\n"},
        {"short dword", good + "\"D\"=dword:0001\n"},
        {"long qword", good + "\"Q\"=qword:00000000000000001\n"},
        {"bad hex byte", good + "\"H\"=hex:0g\n"},
        {"hex without comma", good + "\"H\"=hex:0102\n"},
        {"bad type", good + "\"H\"=hex(xyz):01\n"},
        {"unknown form", good + "\"S\"=string:\"x\"\n"},
        {"unterminated text", good + "\"S\"=sz:\"x\n"},
        {"unknown escape", good + "\"S\"=sz:\"\\q\"\n"},
        {"text after the value", good + "\"S\"=sz:\"x\" y\n"},
        {"empty multi_sz item", good + "\"M\"=multi_sz:\"a\",\"\"\n"},
        {"quoted empty name", good + "\"\"=sz:\"x\"\n"},
        {"second time", good + "time=6\n"},
        {"bad time", "vorn registry 1\n[HKEY_CURRENT_USER]\ntime=-1\n"},
        {"time too large", "vorn registry 1\n[HKEY_CURRENT_USER]\ntime=18446744073709551616\n"},
        {"not UTF-8", good + "\"S\"=sz:\"\xC3\x28\"\n"},
        {"stray line", good + "junk\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(m_file, row.text);
        EXPECT_EQ(registry_store_open(m_file), ERROR_REGISTRY_CORRUPT);
        HKEY key = nullptr;
        // After the refused open, creating, writing and opening all report corruption instead of
        // acting on an empty store. Otherwise the next save would replace the user's damaged file,
        // whose bytes are compared at the end of the loop.
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"New", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(set_dword(HKEY_CURRENT_USER, L"V", 1), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"A", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(registry_dump(HKEY_CURRENT_USER, nullptr), "");
        EXPECT_EQ(read_file(m_file), row.text);
    }
    // Once the file is replaced by a sound one, the store works again.
    write_file(m_file, good);
    HKEY key = open(HKEY_CURRENT_USER, L"A");
    DWORD value = 0;
    DWORD size = sizeof value;
    ASSERT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(last_write(key), 5u);
}

TEST_F(RegistryFile, MissingFileIsAnEmptyStoreAndAFailedSaveChangesNothing)
{
    EXPECT_FALSE(std::filesystem::exists(m_file));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // Looking for a key must not create the file. Only a change does.
    EXPECT_FALSE(std::filesystem::exists(m_file));
    create(HKEY_CURRENT_USER, L"A");
    EXPECT_TRUE(std::filesystem::exists(m_file));

    // A missing folder looks like a missing file when opening, so the error appears at the first
    // save.
    const auto nowhere = m_folder.path() / "missing-folder" / "registry.txt";
    ASSERT_EQ(registry_store_open(nowhere), ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"A", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_CANTWRITE);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);

    // A save that fails (here the temporary's name is too long while the lock file's is
    // not) undoes the change: keys, values and the handles on them stay as they were.
    const auto cramped = m_folder.path() / std::string(250, 'r');
    const std::string original = "vorn registry 1\n[HKEY_CURRENT_USER\\A]\ntime=7\n";
    write_file(cramped, original);
    ASSERT_EQ(registry_store_open(cramped), ERROR_SUCCESS);
    HKEY a = open(HKEY_CURRENT_USER, L"A", KEY_ALL_ACCESS);
    // The failed deletion is undone, so the handle still refers to a live key and the calls below
    // can go on using it.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"A"), ERROR_CANTWRITE);
    EXPECT_EQ(set_dword(a, L"V", 1), ERROR_CANTWRITE);
    EXPECT_EQ(RegQueryValueExW(a, L"V", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    HKEY b = nullptr;
    EXPECT_EQ(RegCreateKeyExW(a, L"B", 0, nullptr, 0, KEY_WRITE, nullptr, &b, nullptr), ERROR_CANTWRITE);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(RegOpenKeyExW(a, L"B", 0, KEY_READ, &b), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(last_write(a), 7u);
    EXPECT_EQ(read_file(cramped), original);
}

// The system taking fewer bytes than asked, a failing flush and a rename that the target
// refuses: each save either writes the whole new file, flushed once before its rename (once
// for a whole batch), or fails, is undone and leaves what was at the path as it was.
TEST_F(RegistryFile, SavesThroughShortWritesAndRefusedFlushesAndRenames)
{
    const std::string original = "vorn registry 1\n[HKEY_CURRENT_USER\\A]\ntime=7\n\"Old\"=sz:\"kept\"\n";
    // Writes to the predefined root directly, so no key has to be opened and the single change
    // causes a single save.
    const auto one_change = [] { return set_dword(HKEY_CURRENT_USER, L"V", 1); };
    // The results of the single changes are ignored because nothing is saved until the commit,
    // whose status is the one under test.
    const auto batch_of_three = [] {
        registry_batch batch;
        set_dword(HKEY_CURRENT_USER, L"V", 1);
        set_dword(HKEY_CURRENT_USER, L"W", 2);
        set_dword(HKEY_CURRENT_USER, L"X", 3);
        return static_cast<LSTATUS>(batch.commit());
    };
    constexpr std::size_t any = std::numeric_limits<std::size_t>::max();
    // In the rows, write_limit caps the bytes one write takes, and 0 or false switches the other
    // faults off. With limit 9 and the second write failing with ENOSPC, the first 9 bytes go out
    // and then the save stops. A run of writes appears once in the sequence: at 7 bytes each, the
    // 16-byte first line alone needs three, yet a single "write" is listed.
    const struct {
        const char* name;
        std::function<LSTATUS()> operation;
        std::size_t write_limit;
        int failing_write;
        int write_error;
        int fsync_error;
        bool target_becomes_folder;
        LSTATUS expected;
        std::vector<std::string> sequence;
    } rows[] = {
        {"every write takes a little", one_change, 7, 0, 0, 0, false, ERROR_SUCCESS, {"write", "fsync", "rename"}},
        {"a batch of three changes", batch_of_three, any, 0, 0, 0, false, ERROR_SUCCESS, {"write", "fsync", "rename"}},
        {"a short write, then the disk is full", one_change, 9, 2, ENOSPC, 0, false, ERROR_CANTWRITE, {"write"}},
        {"a write takes nothing", one_change, 0, 0, 0, 0, false, ERROR_CANTWRITE, {"write"}},
        {"the flush fails", one_change, any, 0, 0, EIO, false, ERROR_CANTWRITE, {"write", "fsync"}},
        {"the flush of a batch fails", batch_of_three, any, 0, 0, EIO, false, ERROR_CANTWRITE, {"write", "fsync"}},
        {"the target became a folder with a file in it", one_change, any, 0, 0, 0, true, ERROR_CANTWRITE,
         {"write", "fsync", "rename"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(m_file, original);
        ASSERT_EQ(registry_store_open(m_file), ERROR_SUCCESS);
        platform_test::file_call_plan plan;
        plan.write_limit = row.write_limit;
        plan.failing_write = row.failing_write;
        plan.write_error = row.write_error;
        plan.fsync_error = row.fsync_error;
        if (row.target_becomes_folder) {
            // Runs after the flush and just before the rename, when the new content is complete. A
            // file cannot be renamed over a folder, so the save fails at its last step.
            plan.before_rename = [this] {
                std::filesystem::remove(m_file);
                std::filesystem::create_directory(m_file);
                write_file(m_file / "inside", "x");
            };
        }
        {
            // The faults last for this block only, so the checks after it read and write files
            // normally.
            platform_test::file_call_faults faults(plan);
            EXPECT_EQ(row.operation(), row.expected);
            EXPECT_EQ(faults.sequence(), row.sequence);
        }
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"registry.txt", "registry.txt.lock"})) << "no temporary file left";
        if (row.target_becomes_folder) {
            EXPECT_EQ(read_file(m_file / "inside"), "x");
            // The folder has to go, since the next row writes a plain file at the same path.
            std::filesystem::remove_all(m_file);
            continue;
        }
        // What the file holds, read by a store that starts from it.
        if (row.expected != ERROR_SUCCESS) {
            EXPECT_EQ(read_file(m_file), original);
        }
        // Starts again from the file. "Old" must be there in either case, while V must exist
        // exactly when the save was reported as successful.
        registry_store_reset();
        ASSERT_EQ(registry_store_open(m_file), ERROR_SUCCESS);
        EXPECT_EQ(query_text(open(HKEY_CURRENT_USER, L"A"), L"Old"), L"kept");
        const bool saved = row.expected == ERROR_SUCCESS;
        EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, L"V", nullptr, nullptr, nullptr, nullptr),
            saved ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    }
}

}  // namespace
