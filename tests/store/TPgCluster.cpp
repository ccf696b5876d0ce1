#include "TPgCluster.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

constexpr const char* Bin = "/usr/lib/postgresql/15/bin/";

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

}  // namespace

TPgCluster::TPgCluster(bool durable) : FData(FDir / "data"), FDurable(durable) {
    if (geteuid() == 0) {
        passwd* nobody = getpwnam("nobody");
        if (!nobody || chown(FDir.Path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            throw std::runtime_error("cannot hand the cluster's directory to nobody");
        }
    }
    if (Run(std::string(Bin) + "initdb -D " + Quoted(FData) +
            " -A trust -U postgres --no-sync -E UTF8 --locale=C") != 0) {
        throw std::runtime_error("initdb failed; see " + FDir / "initdb.log");
    }
    Start();
}

TPgCluster::~TPgCluster() {
    if (FRunning) {
        Run(std::string(Bin) + "pg_ctl -D " + Quoted(FData) + " -m immediate -w stop");
    }
}

int TPgCluster::Run(const std::string& command) const {
    // As nobody when root: the server and its tools refuse to run as root.
    std::string line = geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " +
                                            std::string("sh -c ") + Quoted(command)
                                      : command;
    line += " >>" + Quoted(FDir / "initdb.log") + " 2>&1";
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TPgCluster::Start() {
    std::string options =
        "-c listen_addresses='' -k " + FDir.Path() + " -p 5432" + (FDurable ? "" : " -c fsync=off");
    if (Run(std::string(Bin) + "pg_ctl -D " + Quoted(FData) + " -l " + Quoted(FDir / "server.log") +
            " -o " + Quoted(options) + " -w -t 60 start") != 0) {
        throw std::runtime_error("pg_ctl start failed; see " + FDir / "server.log");
    }
    FRunning = true;
}

void TPgCluster::Stop() {
    Run(std::string(Bin) + "pg_ctl -D " + Quoted(FData) + " -m fast -w -t 60 stop");
    FRunning = false;
}

std::string TPgCluster::Url(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + FDir.Path() + "&port=5432&user=postgres";
}

std::string TPgCluster::Sql(const std::string& sql) const {
    std::string command = "/usr/bin/psql -X -q -t -A -h " + FDir.Path() +
                          " -p 5432 -U postgres -d postgres -c " + Quoted(sql) + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    while (out && fgets(buffer, sizeof buffer, out)) {
        text += buffer;
    }
    if (out) {
        pclose(out);
    }
    return text;
}
