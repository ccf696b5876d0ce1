#pragma once

#include <string>

#include "tests/support/TTempDir.h"

// A PostgreSQL 15 cluster of the test's own: initdb in a temporary directory, the server on a
// socket in that directory only (no TCP port), run as "nobody" when the test runs as root
// (the server refuses root). Stopped and removed with the object.
class TPgCluster {
  public:
    // Tests run without fsync (they crash no server); measurements pass true.
    explicit TPgCluster(bool durable = false);
    ~TPgCluster();
    TPgCluster(const TPgCluster&) = delete;
    TPgCluster& operator=(const TPgCluster&) = delete;

    void Start();
    // Fast shutdown: the server refuses new connections and ends the open ones.
    void Stop();
    std::string Url(const std::string& database = "postgres") const;
    // Runs SQL through psql; its output, rows as "a|b" lines.
    std::string Sql(const std::string& sql) const;
    const TTempDir& Dir() const { return FDir; }

  private:
    int Run(const std::string& command) const;

    TTempDir FDir;
    std::string FData;
    bool FDurable;
    bool FRunning = false;
};
