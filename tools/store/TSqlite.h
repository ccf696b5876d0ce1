#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// A statement with bound parameters only: values never become SQL text.
class TStatement {
  public:
    TStatement(sqlite3* db, std::string_view sql);
    ~TStatement();
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    TStatement& Bind(int index, int64_t value);
    TStatement& Bind(int index, double value);
    TStatement& Bind(int index, std::string_view text);
    TStatement& BindBlob(int index, const std::vector<uint8_t>& blob);
    TStatement& BindNull(int index);
    // True while there is a row to read; false when done.
    bool Step();
    // Steps to the end, for statements without rows.
    void Run();
    void Reset();

    int64_t Int(int column) const;
    double Real(int column) const;
    std::string Text(int column) const;
    std::vector<uint8_t> Blob(int column) const;
    bool IsNull(int column) const;

  private:
    sqlite3* FDb;
    sqlite3_stmt* FStatement = nullptr;
};

// Throws EStoreError for a result code that is not success: Refused when the file is damaged or
// not a database, Unavailable otherwise.
void CheckSqlite(sqlite3* db, int code, std::string_view what);

// Runs SQL without parameters (schema, pragmas, transactions).
void Execute(sqlite3* db, std::string_view sql);

}  // namespace store
