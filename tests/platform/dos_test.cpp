// DOS file services: name resolution, error codes, handles, directories and
// the conventional-memory budget, on real files in temporary directories.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"

using namespace platform;
using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

namespace {

// Keeps the working directory and the drive settings of one test to itself.
struct dos_env : ::testing::Test {
    std::string saved_cwd;
    void SetUp() override {
        saved_cwd = std::filesystem::current_path();
        start_directory();
        for (char l = 'A'; l <= 'Z'; ++l) {
            std::string v = std::string("DOOR_DRIVE_") + l;
            unsetenv(v.c_str());
        }
        unsetenv("DOOR_DOS_MEMORY");
        dos_memory_reset();
    }
    void TearDown() override {
        std::filesystem::current_path(saved_cwd);
        unsetenv("DOOR_DRIVE_C");
        unsetenv("DOOR_DRIVE_D");
        unsetenv("DOOR_DOS_MEMORY");
        dos_memory_reset();
    }
};

std::string resolved(const std::string& name, std::uint16_t* err_out = nullptr) {
    std::string path;
    std::uint16_t err = 0;
    bool ok = resolve_name(name, path, err);
    if (err_out) *err_out = err;
    return ok ? path : "<error " + std::to_string(err) + ">";
}

}  // namespace

TEST_F(dos_env, DriveMappingAndLetterCaseOfExistingComponents) {
    temp_dir t;
    std::filesystem::create_directories(t.file("pcb/Main"));
    write_file(t.file("pcb/Main/users"), "u");
    setenv("DOOR_DRIVE_C", (t.path + "/").c_str(), 1);

    struct { const char* name; std::string want; } cases[] = {
        {"C:\\PCB\\MAIN\\USERS", t.file("pcb/Main/users")},
        {"c:/pcb/main/Users", t.file("pcb/Main/users")},
        {"C:\\PCB\\\\MAIN\\", t.file("pcb/Main")},
        {"C:\\PCB\\MAIN\\NEW.TXT", t.file("pcb/Main/NEW.TXT")},  // a new file keeps its name
        {"C:\\", t.path},
    };
    for (const auto& c : cases) EXPECT_EQ(resolved(c.name), c.want) << c.name;

    std::uint16_t err;
    EXPECT_EQ(resolved("D:\\PCB\\USERS", &err), "<error 3>");
    EXPECT_EQ(resolved("C:\\NOWHERE\\USERS", &err), "<error 3>");
    EXPECT_EQ(resolved(t.file("pcb/MAIN/USERS")), t.file("pcb/Main/users"));  // host path
}

// A match found in another letter case is remembered for the next name
// through the same directory, but never trusted once it has gone: renamed to
// another case, removed, or (for names relative to the current directory)
// left behind by a change of directory.
TEST_F(dos_env, ARememberedMatchFollowsTheDirectoryAsItIsNow) {
    temp_dir t;
    std::filesystem::create_directories(t.file("Main"));
    write_file(t.file("Main/users"), "u");
    EXPECT_EQ(resolved(t.path + "/MAIN/USERS"), t.file("Main/users"));
    EXPECT_EQ(resolved(t.path + "/MAIN/USERS"), t.file("Main/users"));  // from what was remembered

    std::filesystem::rename(t.file("Main"), t.file("mAIN"));
    EXPECT_EQ(resolved(t.path + "/MAIN/USERS"), t.file("mAIN/users"));

    std::filesystem::remove_all(t.file("mAIN"));
    std::uint16_t err = 0;
    EXPECT_EQ(resolved(t.path + "/MAIN/USERS", &err), "<error 3>");

    // The same relative name from two directories: in the second, a match
    // that comes first in byte order stands beside the one found in the first.
    std::filesystem::create_directories(t.file("one/Sub"));
    std::filesystem::create_directories(t.file("two/Sub"));
    std::filesystem::create_directories(t.file("two/SUb"));
    std::filesystem::current_path(t.file("one"));
    EXPECT_EQ(std::filesystem::canonical(resolved("SUB")), std::filesystem::canonical(t.file("one/Sub")));
    std::filesystem::current_path(t.file("two"));
    EXPECT_EQ(std::filesystem::canonical(resolved("SUB")), std::filesystem::canonical(t.file("two/SUb")));
}

TEST_F(dos_env, BackslashNamesTheRootOfTheCurrentDrive) {
    temp_dir t;
    std::filesystem::create_directories(t.file("pcb/node1"));
    setenv("DOOR_DRIVE_C", t.path.c_str(), 1);

    // Not under any mapped drive: the directory the door started in.
    EXPECT_EQ(resolved("\\1.TXT"), start_directory() + "/1.TXT");

    std::uint16_t err;
    ASSERT_TRUE(change_directory("C:\\PCB\\NODE1", err)) << err;
    EXPECT_EQ(current_directory(), "C:\\pcb\\node1");
    EXPECT_EQ(resolved("\\1.TXT"), t.path + "/1.TXT");
    EXPECT_EQ(resolved("C:$DOOR.RES"), "./$DOOR.RES");  // drive-relative on the current drive

    // A second drive mapped inside the first: the deeper mapping holds the directory.
    setenv("DOOR_DRIVE_D", t.file("pcb").c_str(), 1);
    EXPECT_EQ(current_directory(), "D:\\node1");

    EXPECT_FALSE(change_directory("C:\\NOPE", err));
    EXPECT_EQ(err, DOS_PATH_NOT_FOUND);
}

TEST_F(dos_env, OpenCreateAndTheirErrorCodes) {
    temp_dir t;
    setenv("DOOR_DRIVE_C", t.path.c_str(), 1);
    std::uint16_t err = 0;

    EXPECT_EQ(file_open("C:\\MISSING.DAT", 0, err), -1);
    EXPECT_EQ(err, DOS_FILE_NOT_FOUND);
    EXPECT_EQ(file_open("C:\\NODIR\\MISSING.DAT", 0, err), -1);
    EXPECT_EQ(err, DOS_PATH_NOT_FOUND);
    EXPECT_EQ(file_create("C:\\NODIR\\NEW.DAT", err), -1);
    EXPECT_EQ(err, DOS_PATH_NOT_FOUND);
    EXPECT_EQ(file_open("Q:\\X", 0, err), -1);
    EXPECT_EQ(err, DOS_PATH_NOT_FOUND);

    int h = file_create("C:\\New.Dat", err);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(fcntl(h, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(file_write(h, "HELLO WORLD", 11, err), 11);
    EXPECT_EQ(file_write(h, "", 0, err), 0);  // writes nothing, cuts nothing
    file_close(h);
    EXPECT_EQ(read_file(t.file("New.Dat")), "HELLO WORLD");

    // Two handles on one file at once: deny-none sharing.
    int a = file_open("c:\\NEW.DAT", 2, err);
    int b = file_open("C:\\new.dat", 0, err);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_TRUE(fcntl(a, F_GETFD) & FD_CLOEXEC);
    std::uint32_t pos = 0;
    ASSERT_TRUE(file_seek(a, 5, 0, pos, err));
    EXPECT_EQ(pos, 5u);
    ASSERT_TRUE(file_truncate(a, err));
    ASSERT_TRUE(file_seek(b, 0, 2, pos, err));
    EXPECT_EQ(pos, 5u);
    EXPECT_FALSE(file_seek(b, -10, 1, pos, err));
    EXPECT_EQ(err, DOS_GENERAL_FAILURE);
    char buf[16] = {};
    ASSERT_TRUE(file_seek(b, 0, 0, pos, err));
    EXPECT_EQ(file_read(b, buf, sizeof buf, err), 5);
    EXPECT_EQ(std::string(buf), "HELLO");
    EXPECT_EQ(file_read(b, buf, sizeof buf, err), 0);
    file_close(a);
    file_close(b);
    EXPECT_EQ(file_read(b, buf, 1, err), -1);
    EXPECT_EQ(err, DOS_INVALID_HANDLE);

    // Create truncates an existing file found under another letter case.
    h = file_create("C:\\NEW.DAT", err);
    file_close(h);
    EXPECT_EQ(read_file(t.file("New.Dat")), "");
    EXPECT_FALSE(std::filesystem::exists(t.file("NEW.DAT")));
}

// What a name is decides before anything is opened: a FIFO never blocks the
// open (the alarm ends the test if it did), a device is never read, a
// directory or socket is refused, and a create leaves each as it was.
TEST_F(dos_env, OnlyRegularFilesAreOpenedOrCreated) {
    temp_dir t;
    setenv("DOOR_DRIVE_C", t.path.c_str(), 1);
    std::filesystem::create_directory(t.file("SUB"));
    ASSERT_EQ(mkfifo(t.file("PIPE").c_str(), 0644), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, t.file("SOCK").c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    write_file(t.file("LINK.TGT"), "file");
    ASSERT_EQ(symlink(t.file("SUB").c_str(), t.file("DIRLINK").c_str()), 0);
    ASSERT_EQ(symlink(t.file("LINK.TGT").c_str(), t.file("FILELINK").c_str()), 0);

    struct { const char* name; std::uint16_t want; } cases[] = {
        {"C:\\SUB", DOS_IS_DIRECTORY},   {"C:\\sub\\", DOS_IS_DIRECTORY}, {"C:\\DIRLINK", DOS_IS_DIRECTORY},
        {"C:\\PIPE", DOS_IS_PIPE},       {"C:\\SOCK", DOS_IS_SOCKET},     {"/dev/null", DOS_IS_DEVICE},
        {"/dev/zero", DOS_IS_DEVICE},    {"C:\\FILELINK", DOS_OK},
    };
    alarm(10);
    for (const auto& c : cases) {
        for (int access : {0, 2}) {
            std::uint16_t err = 0;
            int h = file_open(c.name, access, err);
            EXPECT_EQ(err, c.want) << c.name << " access " << access;
            EXPECT_EQ(h >= 0, c.want == DOS_OK) << c.name;
            file_close(h);
        }
        std::uint16_t err = 0;
        int h = file_create(c.name, err);
        EXPECT_EQ(err, c.want) << c.name << " create";
        file_close(h);
        EXPECT_TRUE(dos_not_a_file(c.want) || c.want == DOS_OK);
    }
    alarm(0);
    struct stat st;
    ASSERT_EQ(stat(t.file("PIPE").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_directory(t.file("SUB")));
    EXPECT_EQ(read_file(t.file("LINK.TGT")), "");  // the link's file was created anew
    close(sock);
}

// ".." climbs one component and never above the root of its drive, as on
// DOS: a mapped drive's directory, or for a name without a drive the root
// of the current drive. A host path keeps the host's "..".
TEST_F(dos_env, DotDotStopsAtTheRootOfItsDrive) {
    temp_dir t;
    std::filesystem::create_directories(t.file("pcb/node1"));
    std::filesystem::create_directories(t.file("OTHER/PCB"));
    setenv("DOOR_DRIVE_C", t.path.c_str(), 1);

    struct { const char* name; std::string want; } on_drive[] = {
        {"C:\\..\\OTHER\\PCB\\PCBOARD.SYS", t.file("OTHER/PCB/PCBOARD.SYS")},
        {"C:\\PCB\\..\\..\\..\\USERS", t.file("USERS")},
        {"C:\\PCB\\NODE1\\..\\USERS", t.file("pcb/USERS")},
        {"C:\\PCB\\.\\NODE1\\.\\X", t.file("pcb/node1/X")},
        {"C:..\\X", t.file("X")},  // C: is not the current drive: its root
        {"C:\\..", t.path},
    };
    for (const auto& c : on_drive) EXPECT_EQ(resolved(c.name), c.want) << c.name;

    // From C:\PCB\NODE1, relative names climb the two levels to C:\ and no more.
    std::uint16_t err;
    ASSERT_TRUE(change_directory("C:\\PCB\\NODE1", err)) << err;
    struct { const char* name; std::string want; } from_node[] = {
        {"..\\X", "./../X"},
        {"..\\..\\..\\..\\X", "./../../X"},
        {"C:..\\..\\..\\X", "./../../X"},
        {"\\..\\X", t.file("X")},
        {"..\\NODE1\\..\\..\\OTHER", "./../../OTHER"},
    };
    for (const auto& c : from_node) EXPECT_EQ(resolved(c.name), c.want) << c.name;

    // In the start directory, outside every drive, a name without a drive
    // stays there; so does one beginning with "\".
    std::filesystem::current_path(start_directory());
    EXPECT_EQ(resolved("..\\..\\X"), "./X");
    EXPECT_EQ(resolved("\\..\\X"), start_directory() + "/X");
    EXPECT_EQ(resolved(t.file("pcb/../OTHER")), t.file("pcb/../OTHER"));  // a host path
}

TEST_F(dos_env, ErrnoToDosCodes) {
    struct { int e; std::uint16_t code; } cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 260}, {EMFILE, 4}, {ENFILE, 4},
        {EACCES, 5}, {EPERM, 5}, {EROFS, 5}, {EISDIR, 5}, {EBADF, 6},
        {ENOSPC, 29}, {EDQUOT, 29}, {EIO, 31}, {EINVAL, 31}, {ENOTCONN, 59}, {ETIMEDOUT, 59}, {ECONNRESET, 59},
    };
    for (const auto& c : cases) EXPECT_EQ(dos_error_of(c.e), c.code) << std::strerror(c.e);
}

TEST_F(dos_env, PermissionDeniedIsAccessDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens every file";
    temp_dir t;
    write_file(t.file("ro.dat"), "x");
    chmod(t.file("ro.dat").c_str(), 0444);
    std::uint16_t err;
    EXPECT_EQ(file_open(t.file("ro.dat"), 2, err), -1);
    EXPECT_EQ(err, DOS_ACCESS_DENIED);
}

TEST_F(dos_env, DeleteRenameAndFindFirst) {
    temp_dir t;
    setenv("DOOR_DRIVE_C", t.path.c_str(), 1);
    write_file(t.file("event.sys"), "@echo off\r\n");
    write_file(t.file("EVENT.OLD"), "old");
    std::uint16_t err;

    find_result f {};
    ASSERT_TRUE(find_first("C:\\EVENT.SYS", f));
    EXPECT_EQ(f.size, 11u);
    EXPECT_FALSE(f.directory);
    EXPECT_GE(f.year, 2000);
    ASSERT_TRUE(find_first("C:\\", f));
    EXPECT_TRUE(f.directory);
    EXPECT_FALSE(find_first("C:\\NONE", f));

    EXPECT_FALSE(file_rename("C:\\EVENT.SYS", "C:\\event.old", err));  // never over an existing file
    EXPECT_EQ(err, DOS_ACCESS_DENIED);
    ASSERT_TRUE(file_rename("C:\\EVENT.SYS", "C:\\EVENT.BAT", err));
    EXPECT_EQ(read_file(t.file("EVENT.BAT")), "@echo off\r\n");
    EXPECT_FALSE(file_rename("C:\\EVENT.SYS", "C:\\EVENT.BAT", err));
    EXPECT_EQ(err, DOS_FILE_NOT_FOUND);

    ASSERT_TRUE(file_delete("C:\\event.bat", err));
    EXPECT_FALSE(std::filesystem::exists(t.file("EVENT.BAT")));
    EXPECT_FALSE(file_delete("C:\\event.bat", err));
    EXPECT_EQ(err, DOS_FILE_NOT_FOUND);
}

TEST_F(dos_env, MemoryBudgetInParagraphs) {
    struct { const char* setting; std::uint32_t total; } budgets[] = {
        {nullptr, 655360}, {"", 655360}, {"abc", 655360}, {"-5", 655360}, {"100008", 100000}, {"15", 0},
    };
    for (const auto& b : budgets) {
        if (b.setting) setenv("DOOR_DOS_MEMORY", b.setting, 1); else unsetenv("DOOR_DOS_MEMORY");
        dos_memory_reset();
        EXPECT_EQ(dos_largest_free(), b.total) << (b.setting ? b.setting : "unset");
    }

    setenv("DOOR_DOS_MEMORY", "65536", 1);
    dos_memory_reset();
    void* a = dos_alloc(65520);  // 4095 paragraphs
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(dos_largest_free(), 16u);
    const auto* bytes = static_cast<const unsigned char*>(a);
    for (int i = 0; i < 65520; ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(dos_alloc(17), nullptr);
    void* b = dos_alloc(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(dos_largest_free(), 0u);
    dos_free(a);
    EXPECT_EQ(dos_largest_free(), 65520u);
    int not_ours;
    dos_free(&not_ours);  // refused quietly
    EXPECT_EQ(dos_largest_free(), 65520u);
    dos_free(b);
    EXPECT_EQ(dos_largest_free(), 65536u);
}

TEST_F(dos_env, Environment) {
    setenv("DOOR_DRIVE_D", "/srv", 1);
    EXPECT_EQ(env("DOOR_DRIVE_D"), "/srv");
    EXPECT_TRUE(env_set("DOOR_DRIVE_D"));
    setenv("DOOR_DRIVE_D", "", 1);
    EXPECT_TRUE(env_set("DOOR_DRIVE_D"));
    EXPECT_EQ(env("DOOR_DRIVE_D"), "");
    unsetenv("DOOR_DRIVE_D");
    EXPECT_FALSE(env_set("DOOR_DRIVE_D"));
    EXPECT_EQ(env("DOOR_DRIVE_D"), "");
}
