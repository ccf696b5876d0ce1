#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace store {

// One query's rows, as text.
class TPgResult {
  public:
    explicit TPgResult(pg_result* result) : FResult(result) {}
    ~TPgResult();
    TPgResult(TPgResult&& other) noexcept : FResult(other.FResult) { other.FResult = nullptr; }
    TPgResult(const TPgResult&) = delete;
    TPgResult& operator=(const TPgResult&) = delete;

    int Rows() const;
    bool IsNull(int row, int column) const;
    std::string Text(int row, int column) const;
    int64_t Int(int row, int column) const;
    double Real(int row, int column) const;

  private:
    pg_result* FResult;
};

// A connection to PostgreSQL through libpq. Every value travels as a bound parameter; SQL text
// is only ever the program's own.
class TPgConnection {
  public:
    // Throws EStoreError(Unavailable) when the server cannot be reached; the message names the
    // server without any password the URL holds.
    explicit TPgConnection(const std::string& url);
    ~TPgConnection();
    TPgConnection(const TPgConnection&) = delete;
    TPgConnection& operator=(const TPgConnection&) = delete;

    using TParams = std::vector<std::optional<std::string>>;
    // Throws EStoreError(Unavailable) for a failed statement or a lost connection.
    TPgResult Exec(const std::string& sql, const TParams& params = {});
    // The program's own SQL without parameters, several statements at once (the schema).
    void Script(const std::string& sql);
    bool Alive() const;

  private:
    pg_conn* FConn = nullptr;
};

// The URL with its password hidden, for messages.
std::string Shown(const std::string& url);

}  // namespace store
