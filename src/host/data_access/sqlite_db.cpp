#include "host/data_access/sqlite_db.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "platform/text.h"
#include "platform/win_error.h"

namespace data_access {

namespace {

constexpr int busy_timeout_ms = 5000;

HRESULT result_of(int code)
{
    switch (code & 0xFF) {
    case SQLITE_OK:
        return S_OK;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return HRESULT_FROM_WIN32(ERROR_BUSY);
    case SQLITE_CONSTRAINT:
        return E_INVALIDARG;
    case SQLITE_NOMEM:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

}  // namespace

HRESULT sqlite_connection::open(const std::wstring& path, bool create, std::unique_ptr<sqlite_connection>& connection)
{
    connection.reset();
    std::error_code error;
    const bool exists = std::filesystem::exists(std::filesystem::path(text::to_utf8(path)), error);
    if (create && exists)
        return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    if (!create && !exists)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(text::to_utf8(path).c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return E_FAIL;
    }
    sqlite3_busy_timeout(db, busy_timeout_ms);
    sqlite3_extended_result_codes(db, 1);
    connection.reset(new sqlite_connection(db, path));
    if (FAILED(connection->exec("PRAGMA journal_mode=WAL"))) {
        connection.reset();
        return E_FAIL;
    }
    return S_OK;
}

sqlite_connection::~sqlite_connection()
{
    // Every statement goes before the connection that made it.
    m_cache.clear();
    sqlite3_close(m_db);
}

bool sqlite_connection::transaction_open() const noexcept { return sqlite3_get_autocommit(m_db) == 0; }

HRESULT sqlite_connection::prepare_cached(const std::string& sql, sqlite_statement*& statement)
{
    statement = nullptr;
    if (transaction_lost())
        return E_ABORT;
    auto found = m_cache.find(sql);
    if (found == m_cache.end()) {
        auto made = std::make_unique<sqlite_statement>();
        if (FAILED(prepare(sql, *made)))
            return E_FAIL;
        found = m_cache.emplace(sql, std::move(made)).first;
    }
    sqlite3_reset(found->second->m_statement);
    sqlite3_clear_bindings(found->second->m_statement);
    statement = found->second.get();
    return S_OK;
}

HRESULT sqlite_connection::exec(const char* sql)
{
    if (transaction_lost())
        return E_ABORT;
    return result_of(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr));
}

HRESULT sqlite_connection::prepare(std::string_view sql, sqlite_statement& statement)
{
    sqlite3_finalize(statement.m_statement);
    statement.m_statement = nullptr;
    statement.m_db = m_db;
    if (transaction_lost())
        return E_ABORT;
    ++m_prepared;
    const int code = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &statement.m_statement, nullptr);
    return code == SQLITE_OK ? S_OK : E_FAIL;
}

std::int64_t sqlite_connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(m_db); }

int sqlite_connection::changes() const { return sqlite3_changes(m_db); }

sqlite_statement::~sqlite_statement() { sqlite3_finalize(m_statement); }

void sqlite_statement::bind(int index, std::wstring_view value)
{
    const std::string utf8 = text::to_utf8(value);
    sqlite3_bind_text(m_statement, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void sqlite_statement::bind(int index, std::int64_t value) { sqlite3_bind_int64(m_statement, index, value); }

void sqlite_statement::bind_blob(int index, const blob_bytes& bytes)
{
    // A zero-length blob, not a null one: an empty stream is a value.
    sqlite3_bind_blob(m_statement, index, bytes.empty() ? "" : static_cast<const void*>(bytes.data()),
                      static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

void sqlite_statement::bind_null(int index) { sqlite3_bind_null(m_statement, index); }

HRESULT sqlite_statement::step()
{
    if (m_statement == nullptr)
        return E_UNEXPECTED;
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return S_OK;
    if (code == SQLITE_DONE)
        return S_FALSE;
    return result_of(code);
}

void sqlite_statement::reset() { sqlite3_reset(m_statement); }

HRESULT sqlite_statement::run()
{
    HRESULT hr = S_OK;
    while ((hr = step()) == S_OK) {
    }
    return FAILED(hr) ? hr : S_OK;
}

bool sqlite_statement::is_null(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }

bool sqlite_statement::is_integer(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_INTEGER; }

std::int64_t sqlite_statement::integer(int column) const { return sqlite3_column_int64(m_statement, column); }

std::wstring sqlite_statement::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return bytes ? text::from_utf8(std::string_view(bytes, static_cast<std::size_t>(size))) : std::wstring();
}

blob_bytes sqlite_statement::blob(int column) const
{
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return bytes ? blob_bytes(bytes, bytes + size) : blob_bytes();
}

namespace {

HRESULT run_cached(sqlite_connection& connection, const std::string& sql)
{
    sqlite_statement* statement = nullptr;
    if (FAILED(connection.prepare_cached(sql, statement)))
        return connection.exec(sql.c_str());
    const HRESULT hr = statement->run();
    // Reset at once: a savepoint statement left active would keep its transaction busy.
    statement->reset();
    return hr;
}

}  // namespace

write_scope::write_scope(sqlite_connection& connection) : m_connection(connection)
{
    m_started = run_cached(m_connection, "SAVEPOINT gdb_write");
}

write_scope::~write_scope()
{
    if (SUCCEEDED(m_started) && !m_done) {
        run_cached(m_connection, "ROLLBACK TO gdb_write");
        run_cached(m_connection, "RELEASE gdb_write");
    }
}

HRESULT write_scope::commit()
{
    if (FAILED(m_started))
        return m_started;
    const HRESULT hr = run_cached(m_connection, "RELEASE gdb_write");
    if (SUCCEEDED(hr))
        m_done = true;
    return hr;
}

std::string quote_identifier(std::wstring_view name)
{
    std::string quoted = "\"";
    for (char c : text::to_utf8(name)) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace data_access
