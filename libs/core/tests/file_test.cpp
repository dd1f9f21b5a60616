// Paths, files, record locks and directory operations on a real temporary folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/file/File.h"
#include "core/file/FileSystem.h"
#include "core/file/Path.h"

namespace mrv {
namespace {

// Exercises the path, file and directory functions against the real file system. Each FileTest
// case gets its own new folder in SetUp, builds its paths with At, and loses the folder with all
// its contents in TearDown. WriteFile and ReadAll go through the File class themselves, so a fault
// there also shows up in the directory and copy tests. The Path tests need no folder and work on
// strings alone. Most error variables start at or keep a value from an earlier call, so a later
// check for 0 shows that success resets them.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/mrv_file_XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_root = dir;
    }
    // Entries can't be removed from a folder without write permission, so the owner's rights are
    // restored before the tree is deleted.
    void TearDown() override
    {
        ::chmod(m_root.c_str(), 0700);
        DeleteDirectoryTree(m_root);
    }

    Path At(const char* name) const { return Path::Join(m_root, name); }

    // The ASSERT macros return from the function they stand in, which is why this helper returns
    // void. A failure here ends the helper but not the calling test.
    void WriteFile(const Path& path, const std::string& bytes)
    {
        File f(path, O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_TRUE(f.IsOpen());
        ASSERT_EQ(f.Write(bytes.data(), bytes.size()), bytes.size());
    }

    std::string ReadAll(const Path& path)
    {
        File f(path, O_RDONLY);
        // The string gets its full length before the read fills it, so a read that comes up short
        // leaves NUL bytes at the end.
        std::string s(size_t(f.GetSize()), '\0');
        f.Read(s.data(), s.size());
        return s;
    }

    Path m_root;
};

TEST(Path, JoinAndSplit)
{
    // Join adds a slash unless the left side is empty or already ends in a slash or backslash. A
    // colon does not count as such an ending, so "a:" becomes "a:/x".
    EXPECT_EQ(Path::Join("", "x"), "x");
    EXPECT_EQ(Path::Join("a/", "x"), "a/x");
    EXPECT_EQ(Path::Join("a\\", "x"), "a\\x");
    EXPECT_EQ(Path::Join("a:", "x"), "a:/x");
    EXPECT_EQ(Path::Join("a", "x"), "a/x");
    Path p("/base");
    p.Append("dir").Append(std::string("file"));
    EXPECT_EQ(p, "/base/dir/file");

    // Both functions cut at the last slash, backslash or colon and drop that character. A trailing
    // separator therefore leaves an empty file name and "a/b" as the parent of "a/b/", and a root
    // entry such as "/a" has an empty parent.
    EXPECT_EQ(GetParentPath("/a/b"), "/a");
    EXPECT_EQ(GetParentPath("a/b/"), "a/b");
    EXPECT_EQ(GetParentPath("c:x"), "c");
    EXPECT_EQ(GetParentPath("/a"), "");
    EXPECT_EQ(GetParentPath("a"), "");
    EXPECT_EQ(GetParentPath(""), "");
    EXPECT_EQ(GetFileName("/x"), "x");
    EXPECT_EQ(GetFileName("x"), "x");
    EXPECT_EQ(GetFileName("a/"), "");
    EXPECT_EQ(GetFileName("a\\b:c"), "c");
}

TEST(Path, InlineRoomAndHeap)
{
    // 259 characters are the most shown to fit in the object itself; the 260th moves the text to
    // the heap.
    const std::string s259(259, 'p');
    Path inlinePath(s259);
    EXPECT_TRUE(inlinePath.IsInline());
    Path grown(s259);
    grown += "q";
    EXPECT_FALSE(grown.IsInline());
    EXPECT_EQ(grown.str(), s259 + "q");
    Path copy(grown);
    EXPECT_EQ(copy, grown);
    Path moved(std::move(grown));
    EXPECT_EQ(moved.str(), s259 + "q");
    // Appending a path's own text to itself.
    Path self("ab");
    // The source is the path's own buffer, which the append may move or write over, so the text
    // and its length must survive that: "ab" becomes "abab".
    self += self.c_str();
    EXPECT_EQ(self, "abab");
    Path big(std::string(1000, 'z'));
    // Here the source is the last ten characters of the very heap block being assigned to.
    // Releasing or overwriting it before the copy would lose them.
    big = big.c_str() + 990;
    EXPECT_EQ(big, "zzzzzzzzzz");
}

TEST_F(FileTest, OpenReadWriteSizeClose)
{
    int32_t error = -1;
    File missing(At("nope"), O_RDONLY, &error);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(error, ENOENT);
    // Closing a file that never opened reports failure.
    EXPECT_FALSE(missing.Close());

    File f(At("data"), O_RDWR | O_CREAT, &error);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(error, 0);
    struct stat st;
    ASSERT_EQ(::stat(At("data").c_str(), &st), 0);
    // A newly created file is readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(f.Write("hello", 5, &error), 5u);
    EXPECT_EQ(f.GetSize(&error), 5);
    ::lseek(f.Descriptor(), 1, SEEK_SET);
    char buffer[8] = {};
    // GetSize must not move the read position. It was set to 1 above, so the next read starts at
    // the "e" of "hello".
    EXPECT_EQ(f.GetSize(), 5);  // the offset survives
    // The third argument is an offset into the buffer, not into the file: four bytes land at
    // buffer + 2.
    EXPECT_EQ(f.Read(buffer, 4, 2, &error), 4u);
    EXPECT_EQ(std::string(buffer + 2, 4), "ello");
    EXPECT_TRUE(f.Close(&error));
    EXPECT_FALSE(f.IsOpen());

    File readOnly(At("data"), O_RDONLY);
    EXPECT_EQ(readOnly.Write("x", 1, &error), 0u);
    EXPECT_EQ(error, EBADF);
}

TEST_F(FileTest, ReadLine)
{
    // Both "\r\n" and "\n" end a line and are stripped. A blank line and the end of the file both
    // give an empty string, so the result alone does not tell them apart.
    WriteFile(At("lines"), std::string("ab\r\ncd\n\nef"));
    File f(At("lines"), O_RDONLY);
    EXPECT_EQ(f.ReadLine(), "ab");
    EXPECT_EQ(f.ReadLine(), "cd");
    EXPECT_EQ(f.ReadLine(), "");
    EXPECT_EQ(f.ReadLine(), "ef");
    EXPECT_EQ(f.ReadLine(), "");

    WriteFile(At("long"), std::string(1500, 'L'));
    File g(At("long"), O_RDONLY);
    // One call returns at most 1024 characters and the next goes on where it stopped: 1024 + 476 =
    // 1500, with nothing dropped.
    EXPECT_EQ(g.ReadLine().size(), 1024u);
    EXPECT_EQ(g.ReadLine().size(), 476u);
}

TEST_F(FileTest, LockedBytesBetweenProcesses)
{
    File f(At("lock"), O_RDWR | O_CREAT);
    ASSERT_TRUE(f.IsOpen());
    ASSERT_TRUE(f.TryLock(2));
    EXPECT_TRUE(f.TryLock(2));  // held by this open already
    // Another descriptor of the file opened and closed here keeps the lock (it belongs to
    // the open file, not to the process).
    {
        // Even in the same process a second open of the file sees byte 2 as locked by someone
        // else. Byte 3 is free, since each byte is locked on its own.
        File other(At("lock"), O_RDWR);
        EXPECT_TRUE(other.IsLocked(2));
        EXPECT_FALSE(other.IsLocked(3));
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // The child opens the file anew, because the descriptor it inherits shares the parent's
        // open file and with it the lock.
        File c(At("lock"), O_RDWR);
        int32_t error = 0;
        const bool locked = c.TryLock(2, &error);
        const bool sawLock = c.IsLocked(2);
        const bool freeByte = c.TryLock(3);
        // _exit ends the child without running destructors or TearDown, which would delete the
        // folder the parent still uses. Either error code may report a lock held elsewhere.
        _exit(!locked && (error == EAGAIN || error == EACCES) && sawLock && freeByte ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FileTest, CreateDirectories)
{
    int32_t error = -1;
    const Path deep = Path::Join(m_root, "a/b/c");
    EXPECT_TRUE(CreateDirectories(deep, &error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(IsDirectory(At("a")));
    EXPECT_TRUE(IsDirectory(deep));
    EXPECT_TRUE(CreateDirectories(deep, &error));  // already there

    WriteFile(At("file"), "x");
    // "file" is a regular file, so nothing can be made below it.
    EXPECT_FALSE(CreateDirectories(Path::Join(m_root, "file/sub"), &error));
    EXPECT_EQ(error, ENOTDIR);

    // An existing directory we may not write still counts.
    ASSERT_TRUE(CreateDirectories(At("ro")));
    ::chmod(At("ro").c_str(), 0500);
    EXPECT_TRUE(CreateDirectories(At("ro"), &error));
    ::chmod(At("ro").c_str(), 0700);

    // A single relative component is only tested, never made.
    EXPECT_FALSE(CreateDirectories("mrv_relative_never_made", &error));
    EXPECT_FALSE(IsAccessible("mrv_relative_never_made"));
}

TEST_F(FileTest, TestsAndRemoval)
{
    ASSERT_TRUE(CreateDirectories(Path::Join(m_root, "t/x/y")));
    WriteFile(Path::Join(m_root, "t/x/y/f1"), "1");
    WriteFile(Path::Join(m_root, "t/f2"), "2");
    ASSERT_EQ(::symlink("/etc", Path::Join(m_root, "t/link").c_str()), 0);
    EXPECT_TRUE(IsRegularFile(Path::Join(m_root, "t/f2")));
    EXPECT_FALSE(IsRegularFile(At("t")));
    EXPECT_FALSE(IsEmptyDirectory(At("t")));

    int32_t error = -1;
    EXPECT_FALSE(RemoveEmptyDirectory(At("t"), &error));
    EXPECT_EQ(error, ENOTEMPTY);
    EXPECT_TRUE(DeleteDirectoryTree(At("t"), &error));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(IsAccessible(At("t")));
    EXPECT_TRUE(IsDirectory("/etc"));  // the link was removed, not followed

    // A link to a directory as the tree itself: the link goes, its target keeps its files.
    ASSERT_TRUE(CreateDirectories(At("target")));
    WriteFile(Path::Join(At("target"), "keep"), "k");
    ASSERT_EQ(::symlink(At("target").c_str(), At("tree").c_str()), 0);
    EXPECT_TRUE(DeleteDirectoryTree(At("tree"), &error));
    EXPECT_EQ(error, 0);
    struct stat gone;
    // lstat looks at the link itself. A call that follows links would answer for the target, which
    // still exists.
    EXPECT_NE(::lstat(At("tree").c_str(), &gone), 0);
    EXPECT_TRUE(IsRegularFile(Path::Join(At("target"), "keep")));

    // Something that exists but is no directory is reported as ENOENT, the same as a missing path.
    EXPECT_FALSE(DeleteDirectoryTree("/dev/null", &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(RemoveFile(At("absent"), &error));
    EXPECT_EQ(error, ENOENT);
    WriteFile(At("g"), "g");
    EXPECT_TRUE(RemoveFile(At("g"), &error));
    EXPECT_FALSE(IsAccessible(At("g")));

    ASSERT_TRUE(CreateDirectories(At("d")));
    WriteFile(Path::Join(At("d"), "inner"), "x");
    // Only the contents go and the folder stays, so it can be removed as an empty one below.
    DeleteDirectoryContents(At("d"), &error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(IsEmptyDirectory(At("d")));
    EXPECT_TRUE(RemoveEmptyDirectory(At("d"), &error));
    DeleteDirectoryContents(At("d"), &error);
    EXPECT_EQ(error, ENOENT);
}

TEST_F(FileTest, CopyAndMove)
{
    WriteFile(At("src"), "short");
    WriteFile(At("dst"), "a much longer old target");
    int32_t error = 0;
    EXPECT_FALSE(CopyFile(At("src"), At("dst"), false, &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(ReadAll(At("dst")), "a much longer old target");
    // The old target has 24 bytes and the new text 5; without truncation the tail of the old text
    // would remain.
    EXPECT_TRUE(CopyFile(At("src"), At("dst"), true, &error));
    EXPECT_EQ(ReadAll(At("dst")), "short");
    std::string big(100000, '\0');
    // The pattern holds zero bytes, so a copy that treated the data as text would stop early.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
    WriteFile(At("big"), big);
    EXPECT_TRUE(CopyFile(At("big"), At("big2"), false));
    EXPECT_EQ(ReadAll(At("big2")), big);
    EXPECT_FALSE(CopyFile(At("absent"), At("x"), true, &error));
    EXPECT_EQ(error, ENOENT);

    EXPECT_TRUE(MoveFile(At("big2"), At("moved"), &error));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(IsAccessible(At("big2")));
    EXPECT_EQ(ReadAll(At("moved")), big);
    EXPECT_FALSE(MoveFile(At("absent"), At("y"), &error));
    EXPECT_EQ(error, ENOENT);
    // Across file systems (/dev/shm is a tmpfs of its own) the fallback copies and deletes.
    const Path shm = Path("/dev/shm/mrv_move_test_") += std::to_string(::getpid()).c_str();
    if (IsDirectory("/dev/shm")) {
        WriteFile(shm, "across");
        EXPECT_TRUE(MoveFile(shm, At("across")));
        EXPECT_EQ(ReadAll(At("across")), "across");
        EXPECT_FALSE(IsAccessible(shm));
    }
    EXPECT_TRUE(ExcludeFromBackup(m_root));
}

}  // namespace
}  // namespace mrv
