/*
 * Answers the two informational options and names a private runtime directory for Qt in the
 * environment. Neither function reports an error: a directory that cannot be made or fails the
 * check just leaves the variable as it was.
 */
#include "app/CommandLine.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace app {

namespace {

constexpr const char* HelpText =
    "Usage: omniKVTlink [--help | --version]\n"
    "\n"
    "The operator panel of a modular I/O system. It reads its configuration from the INI file\n"
    "named after the program beside it (omniKVTlink.INI), logs to data/omniKVTlink.LOG beside\n"
    "it, and uses the registry named by KVTSH_REGISTRY. It takes no other arguments.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "SIGTERM, SIGINT and SIGHUP end the panel the orderly way (exit code 0); a failed start or\n"
    "a second panel in the same installation ends it with exit code 1.\n";

}  // namespace

bool AnswerCommandLine(int argc, char** argv) {
    // The first known option wins: "--version --help" prints only the version, and unknown
    // arguments before it are skipped.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(HelpText, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("omniKVTlink %s\n", OMNI_VERSION);
            return true;
        }
    }
    return false;
}

void ProvideRuntimeDirectory() {
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    if (given != nullptr && *given != '\0') {
        return;
    }
    const char* temp = std::getenv("TMPDIR");
    std::string dir = temp != nullptr && *temp == '/' ? temp : "/tmp";
    // Stops at one character, so the path is never emptied; "/var/tmp//" becomes "/var/tmp".
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    const passwd* user = getpwuid(geteuid());
    dir += "/runtime-" + (user != nullptr ? std::string(user->pw_name) : std::to_string(geteuid()));
    // The result is not looked at, since a directory left by an earlier run makes this fail; the
    // check below decides.
    mkdir(dir.c_str(), 0700);
    struct stat info {};
    // lstat does not follow links, so a symbolic link under this name is refused even when its
    // target would pass.
    if (lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
        (info.st_mode & 07777) == 0700) {
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
}

}  // namespace app
