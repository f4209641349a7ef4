// The one place that talks to SQLite: a connection, prepared statements with bound values,
// and write scopes that nest inside a caller's transaction. Every SQL text handed to these
// is the layer's own; caller texts only ever reach SQLite as bound values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace data_access {

using blob_bytes = std::vector<std::uint8_t>;

class sqlite_statement;

class sqlite_connection {
public:
    // Opens (or, with `create`, makes) the file: busy timeout 5 s, WAL journal. E_FAIL with
    // nothing held when it cannot; HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) when `create` finds
    // a file, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when an open finds none.
    static HRESULT open(const std::wstring& path, bool create, std::unique_ptr<sqlite_connection>& connection);
    ~sqlite_connection();
    sqlite_connection(const sqlite_connection&) = delete;
    sqlite_connection& operator=(const sqlite_connection&) = delete;

    // Runs statements that take no values. E_ABORT while the user transaction is lost.
    HRESULT exec(const char* sql);
    // Prepares one statement; E_FAIL when SQLite refuses it, E_ABORT while the user
    // transaction is lost.
    HRESULT prepare(std::string_view sql, sqlite_statement& statement);
    // The connection's own prepared form of `sql`, reset and without values: for the
    // statements run once per row. Valid until the next call with the same text; a caller
    // finishes with it before it asks again.
    HRESULT prepare_cached(const std::string& sql, sqlite_statement*& statement);
    std::int64_t last_insert_rowid() const;
    // How many statements this connection has prepared since it opened; a cached one counts
    // once however often it is used.
    std::uint64_t statements_prepared() const noexcept { return m_prepared; }
    int changes() const;

    const std::wstring& path() const noexcept { return m_path; }
    bool in_user_transaction() const noexcept { return m_user_transaction; }
    void set_user_transaction(bool open) noexcept { m_user_transaction = open; }
    // Whether SQLite holds a transaction open on the connection.
    bool transaction_open() const noexcept;
    // A user transaction that SQLite rolled back on its own (a failed statement can take the
    // whole transaction with it). Until the user ends it, nothing runs: a write would
    // otherwise land on its own, outside the transaction its caller believes open.
    bool transaction_lost() const noexcept { return m_user_transaction && !transaction_open(); }

private:
    sqlite_connection(sqlite3* db, std::wstring path) noexcept : m_db(db), m_path(std::move(path)) {}

    sqlite3* m_db;
    std::wstring m_path;
    std::map<std::string, std::unique_ptr<sqlite_statement>> m_cache;
    bool m_user_transaction = false;
    std::uint64_t m_prepared = 0;
};

// A prepared statement. Parameters count from 1, columns from 0.
class sqlite_statement {
public:
    sqlite_statement() = default;
    ~sqlite_statement();
    sqlite_statement(const sqlite_statement&) = delete;
    sqlite_statement& operator=(const sqlite_statement&) = delete;

    void bind(int index, std::wstring_view text);
    void bind(int index, std::int64_t value);
    void bind_blob(int index, const blob_bytes& bytes);
    void bind_null(int index);
    // S_OK with a row, S_FALSE at the end, a failure otherwise: HRESULT_FROM_WIN32
    // (ERROR_BUSY) while another connection holds the file past the busy timeout,
    // E_INVALIDARG for a broken constraint, E_FAIL for anything else.
    HRESULT step();
    // Steps to the end.
    HRESULT run();
    // Ends the statement's run, so that it holds nothing of the database.
    void reset();

    bool is_null(int column) const;
    bool is_integer(int column) const;
    std::int64_t integer(int column) const;
    std::wstring text(int column) const;
    blob_bytes blob(int column) const;

private:
    friend class sqlite_connection;
    sqlite3_stmt* m_statement = nullptr;
    sqlite3* m_db = nullptr;
};

// A cached statement for one use: reset when the use ends, so it holds nothing afterwards.
class cached_statement {
public:
    explicit cached_statement(sqlite_connection& connection) : m_connection(connection) {}
    ~cached_statement()
    {
        if (m_statement != nullptr)
            m_statement->reset();
    }
    cached_statement(const cached_statement&) = delete;
    cached_statement& operator=(const cached_statement&) = delete;

    HRESULT prepare(const std::string& sql) { return m_connection.prepare_cached(sql, m_statement); }
    sqlite_statement* operator->() const noexcept { return m_statement; }
    const sqlite_statement& operator*() const noexcept { return *m_statement; }

private:
    sqlite_connection& m_connection;
    sqlite_statement* m_statement = nullptr;
};

// A write that either happens whole or not at all, inside the caller's transaction when one
// is open (a savepoint). Undone at destruction unless committed.
class write_scope {
public:
    explicit write_scope(sqlite_connection& connection);
    ~write_scope();
    write_scope(const write_scope&) = delete;
    write_scope& operator=(const write_scope&) = delete;

    HRESULT started() const noexcept { return m_started; }
    HRESULT commit();

private:
    sqlite_connection& m_connection;
    HRESULT m_started;
    bool m_done = false;
};

// A name as SQL: double-quoted, inner double quotes doubled.
std::string quote_identifier(std::wstring_view name);

}  // namespace data_access
