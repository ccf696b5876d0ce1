// Who may touch a registry: files another user could have planted or may write are refused, a
// user who may only read gets a read-only registry, and every refusal says why.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KVTSh.h"
#include "tests/support/TTempRegistry.h"

namespace fs = std::filesystem;

namespace {

// The refusal texts checked below contain this number, as in "uid 65534", so the two must change
// together.
constexpr uid_t NobodyUid = 65534;

// The buffer has room for two full paths and the words around them. A negative result is replaced
// by a fixed text, so the buffer is not read when the message did not fit.
std::string OpenError() {
    char text[2 * KVTSH_PATH_MAX + 256];
    return KVTShOpenError(text, sizeof text) >= 0 ? text : "(does not fit)";
}

// A valid registry at path, made by this process and closed again.
void MakeRegistry(const std::string& path) {
    ::setenv("KVTSH_REGISTRY", path.c_str(), 1);
    // The function returns void because gtest's ASSERT macros require it. The 42 written below is
    // the mark by which later tests recognise that they opened this very file.
    ASSERT_EQ(KVTShOpen("test"), 0);
    const int32_t value = 42;
    ASSERT_EQ(KVTShWriteVarName("AI_07", &value), 0);
    ASSERT_EQ(KVTShClose(), 0);
}

// Runs body as the user nobody in a child; returns its exit code (the failing step), or -1.
int AsNobody(const std::function<int()>& body) {
    // The child leaves through _exit, so the exit handlers and buffered output it inherited from
    // the test program are not run a second time.
    const pid_t pid = ::fork();
    if (pid == 0) {
        KVTShClose();  // the parent's registry, if it has one open: the child opens its own
        // The order matters: groups and gid go first, because after setuid the process no longer
        // has the right to change them. Code 99 keeps a failure here apart from the step numbers a
        // body returns.
        if (::setgroups(0, nullptr) != 0 || ::setgid(NobodyUid) != 0 || ::setuid(NobodyUid) != 0) {
            ::_exit(99);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code; -1 cannot be mistaken for a step, since exit
    // codes are 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// Giving files to another uid needs root, so this test has to run as root, and root is then the
// caller whose view of the file is checked.
TEST(Access, RegistriesAnotherUserCouldPlantOrWriteAreRefusedWithTheReason) {
    // Expected is the result of KVTShOpen; each text in Said must occur in the error message, and
    // the list is empty where the open succeeds.
    struct Case {
        const char* Name;
        mode_t DirMode;
        uid_t Owner;
        mode_t FileMode;
        bool Link;  // the name is a symbolic link to a good registry elsewhere
        int32_t Expected;
        std::vector<std::string> Said;
    };
    // Neighbouring cases differ in little, which shows what decides. In the sticky directory the
    // same 0660 file is refused when it belongs to another user and accepted when it is the
    // caller's own, and the other user's file is accepted again where only the directory's group
    // can get in.
    const Case cases[] = {
        {"another user's file in a shared sticky directory",
         01777,
         NobodyUid,
         0660,
         false,
         KVTSH_E_UNSAFE,
         {"uid 65534", "0660", "world-writable directory"}},
        {"own file in a shared sticky directory", 01777, 0, 0660, false, 0, {}},
        {"a file every user may write",
         0755,
         0,
         0666,
         false,
         KVTSH_E_UNSAFE,
         {"0666", "outside its group"}},
        {"a shared directory without the sticky bit",
         0777,
         0,
         0660,
         false,
         KVTSH_E_UNSAFE,
         {"0777", "replace"}},
        {"a symbolic link in a shared sticky directory",
         01777,
         0,
         0660,
         true,
         KVTSH_E_UNSAFE,
         {"symbolic link"}},
        {"another user's file in a directory only its group reaches",
         0750,
         NobodyUid,
         0660,
         false,
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempRegistry temp;
        const fs::path dir = temp.Dir() / "shared";
        fs::create_directory(dir);
        const std::string path = (dir / "registry").string();
        const std::string target = c.Link ? (temp.Dir() / "elsewhere").string() : path;
        // The registry is made before owner and modes are changed, because MakeRegistry opens it
        // through the same checks and would itself be refused in a 0777 directory.
        MakeRegistry(target);
        ASSERT_EQ(::chown(target.c_str(), c.Owner, c.Owner), 0);
        ASSERT_EQ(::chmod(target.c_str(), c.FileMode), 0);
        if (c.Link) {
            fs::create_symlink(target, path);
        }
        // The directory gets its mode last, when the file or the link is already in it.
        ASSERT_EQ(::chmod(dir.c_str(), c.DirMode), 0);
        ::setenv("KVTSH_REGISTRY", path.c_str(), 1);

        const int32_t result = KVTShOpen("test");
        EXPECT_EQ(result, c.Expected);
        if (result == 0) {
            int32_t value = 0;
            // Reading the mark proves that the open reached the prepared file and did not start a
            // new one.
            EXPECT_EQ(KVTShReadVarName("AI_07", &value), 0);
            EXPECT_EQ(value, 42);
            EXPECT_EQ(KVTShClose(), 0);
            continue;
        }
        EXPECT_EQ(KVTShClose(), KVTSH_E_NOT_OPEN) << "a refused registry is not open";
        const std::string why = OpenError();
        // For the link case this is the path the caller gave, not the target behind it.
        EXPECT_TRUE(Has(why, path)) << why;
        for (const std::string& part : c.Said) {
            EXPECT_TRUE(Has(why, part)) << why;
        }
    }
}

TEST(Access, AUserWhoMayOnlyReadGetsReadsAndErrorsForWrites) {
    TTempRegistry temp;
    MakeRegistry(temp.Path());
    // Others may enter the directory and read the file but write neither, which is what leaves the
    // child with a read-only registry.
    ASSERT_EQ(::chmod(temp.Dir().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0644), 0);
    ASSERT_EQ(KVTShOpen("driver"), 0);
    // The lease is held by this process while the child runs, so the child can check that a reader
    // sees a driver present.
    ASSERT_EQ(KVTShAcquireDriver(), 0);

    // The driver keeps changing AI_08 while the reader waits for a change.
    std::atomic<bool> readerDone{false};
    std::thread driver([&readerDone] {
        // The bound ends the thread after 399 writes, about ten seconds, even if the flag is never
        // set. Each value differs from the one before, so each write counts as a change.
        for (int32_t value = 1; !readerDone.load() && value < 400; ++value) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            KVTShWriteVarName("AI_08", &value);
        }
    });

    // Numbering starts at 1 because the child's exit code 0 means that all steps passed.
    enum : int {
        FailedOpen = 1,
        FailedReason,
        FailedRead,
        FailedWrite,
        FailedCreate,
        FailedLease,
        FailedDriverSeen,
        FailedWait,
        FailedClose
    };
    const int step = AsNobody([] {
        if (KVTShOpen("monitor") != 0) {
            // The braces turn the enumerator into an int, so that every return in the lambda has
            // the same type, as its deduced return type requires.
            return int{FailedOpen};
        }
        // The open succeeded, yet the text still has to explain why the registry is read-only.
        const std::string why = OpenError();
        if (!Has(why, "read-only") || !Has(why, "EACCES")) {
            return int{FailedReason};
        }
        int32_t value = 0;
        if (KVTShReadVarName("AI_07", &value) != 0 || value != 42) {
            return int{FailedRead};
        }
        value = 1;
        // Writing by name and by identifier are separate calls, so both must be refused.
        if (KVTShWriteVarName("AI_07", &value) != KVTSH_E_READ_ONLY ||
            KVTShWriteVar(0, &value) != KVTSH_E_READ_ONLY) {
            return int{FailedWrite};
        }
        if (KVTShCreateVar("Extra", KVTSH_KIND_BYTE) != KVTSH_E_READ_ONLY) {
            return int{FailedCreate};
        }
        if (KVTShAcquireDriver() != KVTSH_E_READ_ONLY) {
            return int{FailedLease};
        }
        if (KVTShDriverState() != KVTSH_DRIVER_PRESENT) {
            return int{FailedDriverSeen};
        }
        // A read-only mapping cannot announce a wait, yet the wait must see the driver's writes.
        uint32_t seen = 0, now = 0;
        int32_t changed[8];
        // With a timeout of 0 this only fetches the current sequence, the starting point for the
        // real wait.
        KVTShWaitChange(0, 0, &seen);
        // The driver writes every 25 ms, so 5 seconds leave ample room on a slow machine. AI_08 is
        // the one variable being changed, so it must be the first in the list.
        if (KVTShWaitChange(seen, 5000, &now) != 0 ||
            KVTShChangedSince(seen, changed, 8, &now) < 1 ||
            changed[0] != KVTShGetIdentVarName("AI_08")) {
            return int{FailedWait};
        }
        return KVTShClose() == 0 ? 0 : int{FailedClose};
    });
    // The flag is set before the join, or the join would wait for the remaining writes. The thread
    // is joined before the result is checked.
    readerDone.store(true);
    driver.join();
    EXPECT_EQ(step, 0);
    int32_t value = 0;
    EXPECT_EQ(KVTShReadVarName("AI_07", &value), 0);
    EXPECT_EQ(value, 42) << "the reader's writes must not land";
    EXPECT_EQ(KVTShClose(), 0);
}

TEST(Access, AUserWhoMayNotReadIsToldTheFileAndTheSystemError) {
    // The modes are seen by the user nobody, who is neither owner nor in the group, so the last
    // digit decides: 0600 hides the file, 0700 closes the directory whatever the file allows, and
    // 0755 without a file leaves no right to create one.
    const struct {
        const char* Name;
        mode_t DirMode;
        mode_t FileMode;
        bool Remove;
        const char* Said;
    } cases[] = {
        {"file only its owner may read", 0755, 0600, false, "cannot open: EACCES"},
        {"directory the user may not enter", 0700, 0644, false, "EACCES"},
        {"no file, and no right to make one", 0755, 0644, true, "cannot create one: EACCES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempRegistry temp;
        MakeRegistry(temp.Path());
        ASSERT_EQ(::chmod(temp.Path().c_str(), c.FileMode), 0);
        ASSERT_EQ(::chmod(temp.Dir().c_str(), c.DirMode), 0);
        if (c.Remove) {
            fs::remove(temp.Path());
        }
        const std::string path = temp.Path();
        const std::string said = c.Said;
        // The child inherits the environment set by MakeRegistry and so opens the same path. Exit
        // code 1 means the open gave another result than KVTSH_E_IO, 2 that the message lacks the
        // path or the reason.
        EXPECT_EQ(AsNobody([&] {
                      if (KVTShOpen("monitor") != KVTSH_E_IO) {
                          return 1;
                      }
                      const std::string why = OpenError();
                      return Has(why, path) && Has(why, said) ? 0 : 2;
                  }),
                  0);
    }
}

TEST(Access, EveryDirectoryOnThePathMustBeRootsOrTheCallersAndClosedToOthers) {
    // Under the test's own directory: a/b/registry, and what each case makes of it.
    struct Case {
        const char* Name;
        // Runs on a finished registry at a/b/registry and may change owners or add links; the path
        // it returns is the one opened, which need not be the direct one.
        std::function<std::string(const fs::path& top)> Plant;  // returns the registry's path
        const char* Offender;  // the directory the refusal names, below top; null: accepted
        const char* Said;
    };
    const auto owned = [](const fs::path& dir, uid_t uid, gid_t gid, mode_t mode) {
        EXPECT_EQ(::chown(dir.c_str(), uid, gid), 0);
        EXPECT_EQ(::chmod(dir.c_str(), mode), 0);
    };
    const Case cases[] = {
        {"another user's directory above the registry's",
         [&](const fs::path& top) {
             // Mode 0755 keeps others out, but the directory's owner can still rename b and put
             // another in its place, so ownership alone is enough for a refusal.
             owned(top / "a", NobodyUid, NobodyUid, 0755);
             return (top / "a/b/registry").string();
         },
         "a", "uid 65534"},
        {"another user's directory holding the registry",
         [&](const fs::path& top) {
             owned(top / "a/b", NobodyUid, NobodyUid, 0755);
             return (top / "a/b/registry").string();
         },
         "a/b", "uid 65534"},
        {"a directory above it its group may write",
         [&](const fs::path& top) {
             // The group is not the caller's own, and the group write bit lets its members replace
             // b.
             owned(top / "a", 0, NobodyUid, 0775);
             return (top / "a/b/registry").string();
         },
         "a", "lets its group"},
        {"a directory above it every user may write",
         [&](const fs::path& top) {
             owned(top / "a", 0, 0, 0777);
             return (top / "a/b/registry").string();
         },
         "a", "lets every user"},
        {"a shared sticky directory above it, as /tmp",
         [&](const fs::path& top) {
             // In a sticky directory only the owner of an entry, the owner of the directory or
             // root may rename it, and b belongs to root.
             owned(top / "a", 0, 0, 01777);
             return (top / "a/b/registry").string();
         },
         nullptr, ""},
        {"the package's directory, its group's registry",
         [&](const fs::path& top) {
             owned(top / "a/b", 0, NobodyUid, 02770);
             // The registry was created before the directory got its group, so it has to be given
             // that group by hand.
             EXPECT_EQ(::chown((top / "a/b/registry").c_str(), 0, NobodyUid), 0);
             return (top / "a/b/registry").string();
         },
         nullptr, ""},
        {"a group's directory holding a registry not of that group",
         [&](const fs::path& top) {
             // The same directory as in the case before, but the registry keeps the group it was
             // created with, and that alone turns acceptance into refusal.
             owned(top / "a/b", 0, NobodyUid, 02770);
             return (top / "a/b/registry").string();
         },
         "a/b", "not of the group gid 65534"},
        {"a link through another user's directory",
         [&](const fs::path& top) {
             fs::create_directory(top / "n");
             // The target is sound; the fault lies in the directory that holds the link, so the
             // path as written must be checked too.
             fs::create_directory_symlink(top / "a/b", top / "n/link");
             owned(top / "n", NobodyUid, NobodyUid, 0755);
             return (top / "n/link/registry").string();
         },
         "n", "uid 65534"},
        {"a link to a directory under another user's",
         [&](const fs::path& top) {
             // The reverse case: the link sits in a sound directory, and the fault shows only when
             // the path behind it is followed.
             fs::create_directory_symlink(top / "a/b", top / "link");
             owned(top / "a", NobodyUid, NobodyUid, 0755);
             return (top / "link/registry").string();
         },
         "a", "uid 65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempRegistry temp;
        const fs::path top = temp.Dir();
        fs::create_directories(top / "a/b");
        // Made before Plant runs, since a registry could not be created under most of the
        // directories Plant leaves behind.
        MakeRegistry((top / "a/b/registry").string());
        const std::string path = c.Plant(top);
        ::setenv("KVTSH_REGISTRY", path.c_str(), 1);

        const int32_t result = KVTShOpen("test");
        if (c.Offender == nullptr) {
            EXPECT_EQ(result, 0) << OpenError();
            int32_t value = 0;
            EXPECT_EQ(KVTShReadVarName("AI_07", &value), 0);
            EXPECT_EQ(value, 42);
            EXPECT_EQ(KVTShClose(), 0);
            continue;
        }
        EXPECT_EQ(result, KVTSH_E_UNSAFE);
        const std::string why = OpenError();
        // The blank after the path makes the match exact: without it, a message about a/b would
        // also pass where a is expected.
        EXPECT_TRUE(Has(why, "the directory " + (top / c.Offender).string() + " ")) << why;
        EXPECT_TRUE(Has(why, c.Said)) << why;
        if (!Has(c.Said, "not of the group")) {  // the one fault a new file would mend
            fs::remove(path);
            // With the file gone, only the directory can be the cause of this second refusal.
            EXPECT_EQ(KVTShOpen("test"), KVTSH_E_UNSAFE) << "nor is one created there";
            EXPECT_FALSE(fs::exists(path));
        }
    }
}
