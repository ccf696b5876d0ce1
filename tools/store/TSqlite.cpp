#include "TSqlite.h"

#include <sqlite3.h>

#include "EStoreError.h"

namespace store {

void CheckSqlite(sqlite3* db, int code, std::string_view what) {
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) {
        return;
    }
    std::string message =
        std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    int primary = code & 0xff;
    bool damaged = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
    throw EStoreError(damaged ? EStoreFault::Refused : EStoreFault::Unavailable, message);
}

void Execute(sqlite3* db, std::string_view sql) {
    char* error = nullptr;
    int code = sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &error);
    sqlite3_free(error);
    CheckSqlite(db, code, sql);
}

TStatement::TStatement(sqlite3* db, std::string_view sql) : FDb(db) {
    CheckSqlite(db, sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &FStatement, nullptr), sql);
}

TStatement::~TStatement() {
    sqlite3_finalize(FStatement);
}

TStatement& TStatement::Bind(int index, int64_t value) {
    CheckSqlite(FDb, sqlite3_bind_int64(FStatement, index, value), "bind");
    return *this;
}

TStatement& TStatement::Bind(int index, double value) {
    CheckSqlite(FDb, sqlite3_bind_double(FStatement, index, value), "bind");
    return *this;
}

TStatement& TStatement::Bind(int index, std::string_view text) {
    CheckSqlite(
        FDb, sqlite3_bind_text(FStatement, index, text.data(), int(text.size()), SQLITE_TRANSIENT),
        "bind");
    return *this;
}

TStatement& TStatement::BindBlob(int index, const std::vector<uint8_t>& blob) {
    CheckSqlite(
        FDb, sqlite3_bind_blob(FStatement, index, blob.data(), int(blob.size()), SQLITE_TRANSIENT),
        "bind");
    return *this;
}

TStatement& TStatement::BindNull(int index) {
    CheckSqlite(FDb, sqlite3_bind_null(FStatement, index), "bind");
    return *this;
}

bool TStatement::Step() {
    int code = sqlite3_step(FStatement);
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    // Reset first so the statement can be used again after the caller handles the error.
    std::string what = sqlite3_sql(FStatement);
    sqlite3_reset(FStatement);
    CheckSqlite(FDb, code, what);
    return false;
}

void TStatement::Run() {
    while (Step()) {
    }
    Reset();
}

void TStatement::Reset() {
    sqlite3_reset(FStatement);
    sqlite3_clear_bindings(FStatement);
}

int64_t TStatement::Int(int column) const {
    return sqlite3_column_int64(FStatement, column);
}

double TStatement::Real(int column) const {
    return sqlite3_column_double(FStatement, column);
}

std::string TStatement::Text(int column) const {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, column));
    return text ? std::string(text, size_t(sqlite3_column_bytes(FStatement, column)))
                : std::string();
}

std::vector<uint8_t> TStatement::Blob(int column) const {
    auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(FStatement, column));
    int size = sqlite3_column_bytes(FStatement, column);
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

bool TStatement::IsNull(int column) const {
    return sqlite3_column_type(FStatement, column) == SQLITE_NULL;
}

}  // namespace store
