#include "TPostgres.h"

#include <libpq-fe.h>

#include <cstdlib>

#include "EStoreError.h"

namespace store {

std::string Shown(const std::string& url) {
    size_t scheme = url.find("://");
    size_t at = url.find('@');
    if (scheme == std::string::npos || at == std::string::npos) {
        return url;
    }
    size_t colon = url.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) {
        return url;
    }
    return url.substr(0, colon) + ":***" + url.substr(at);
}

TPgResult::~TPgResult() {
    PQclear(FResult);
}

int TPgResult::Rows() const {
    return PQntuples(FResult);
}

bool TPgResult::IsNull(int row, int column) const {
    return PQgetisnull(FResult, row, column);
}

std::string TPgResult::Text(int row, int column) const {
    return std::string(PQgetvalue(FResult, row, column), size_t(PQgetlength(FResult, row, column)));
}

int64_t TPgResult::Int(int row, int column) const {
    return std::strtoll(PQgetvalue(FResult, row, column), nullptr, 10);
}

double TPgResult::Real(int row, int column) const {
    return std::strtod(PQgetvalue(FResult, row, column), nullptr);
}

TPgConnection::TPgConnection(const std::string& url) {
    // A server that is unreachable or gone silent is noticed within seconds, not at the
    // system's TCP time-outs; the URL's own settings, given after these, win.
    const char* keys[] = {"connect_timeout",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "tcp_user_timeout",
                          "dbname",
                          nullptr};
    const char* values[] = {"5", "10", "5", "3", "15000", url.c_str(), nullptr};
    FConn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(FConn) != CONNECTION_OK) {
        std::string why = PQerrorMessage(FConn);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) {
            why.pop_back();
        }
        PQfinish(FConn);
        FConn = nullptr;
        throw EStoreError(EStoreFault::Unavailable, Shown(url) + ": " + why);
    }
    // Our notices (IF NOT EXISTS) are no news for the log.
    PQsetNoticeProcessor(
        FConn, [](void*, const char*) {}, nullptr);
}

TPgConnection::~TPgConnection() {
    PQfinish(FConn);
}

bool TPgConnection::Alive() const {
    return FConn && PQstatus(FConn) == CONNECTION_OK;
}

void TPgConnection::Script(const std::string& sql) {
    pg_result* result = PQexec(FConn, sql.c_str());
    ExecStatusType status = PQresultStatus(result);
    std::string why = PQresultErrorMessage(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) {
            why.pop_back();
        }
        throw EStoreError(EStoreFault::Unavailable, "PostgreSQL: " + why);
    }
}

TPgResult TPgConnection::Exec(const std::string& sql, const TParams& params) {
    std::vector<const char*> values;
    for (const auto& param : params) {
        values.push_back(param ? param->c_str() : nullptr);
    }
    pg_result* result = PQexecParams(FConn, sql.c_str(), int(values.size()), nullptr, values.data(),
                                     nullptr, nullptr, 0);
    ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::string why = PQresultErrorMessage(result);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) {
            why.pop_back();
        }
        PQclear(result);
        throw EStoreError(EStoreFault::Unavailable, "PostgreSQL: " + why);
    }
    return TPgResult(result);
}

}  // namespace store
