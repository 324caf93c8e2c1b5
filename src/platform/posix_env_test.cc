/*
 * Exercises the Linux Env in a fresh temporary folder for each test. It covers atomic writes and
 * their modes, appends, copies, folders and file information, and flock locks across descriptors
 * and processes. It also checks that links are refused where run files and lock files belong, the
 * modes given under different umasks, ResolvePath, and the process, time, environment and printer
 * queries. The fixture gives every test Env::Default and a TempDir.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

class PosixEnvTest : public ::testing::Test {
 protected:
  // A test goes no further when dir_ has no path.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // The result is returned even when ReadFile fails (ReadFile clears it first), so the caller's
  // own comparison fails as well.
  std::string Read(const std::string& path) {
    std::string contents;
    EXPECT_TRUE(env_->ReadFile(path, &contents).ok()) << path;
    return contents;
  }

  Env* env_ = Env::Default();
  TempDir dir_;
};

TEST_F(PosixEnvTest, AtomicWriteReplacesAndKeepsMode) {
  std::string path = dir_.Sub("a.ini");
  // The content holds CR LF and a NUL byte. The length 9 is given so that the string is not cut at
  // the NUL, and the file must come back byte for byte.
  ASSERT_TRUE(env_->WriteFileAtomic(path, std::string("one\r\n\0two", 9)).ok());
  EXPECT_EQ(Read(path), std::string("one\r\n\0two", 9));

  // For a file that is already there, WriteFileAtomic gives the replacement the file's own mode
  // rather than 0666 less the umask, so 0640 survives the rename.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(env_->WriteFileAtomic(path, "new").ok());
  EXPECT_EQ(Read(path), "new");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // No temporary file is left beside it.
  std::vector<std::string> names;
  // ReplaceFile writes through a hidden ".a.ini.tmp-XXXXXX" beside the target, and ListDir lists
  // hidden names, so a leftover temporary file would show up here.
  ASSERT_TRUE(env_->ListDir(dir_.path(), &names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"a.ini"});
}

TEST_F(PosixEnvTest, AtomicWriteRefusesReadOnlyFileAndFollowsLinks) {
  std::string path = dir_.Sub("ro.ini");
  ASSERT_TRUE(env_->WriteFileAtomic(path, "old").ok());
  // SetReadOnly clears every write bit, and WriteFileAtomic refuses a file that has none, leaving
  // the old content.
  ASSERT_TRUE(env_->SetReadOnly(path, true).ok());
  Status s = env_->WriteFileAtomic(path, "new");
  EXPECT_EQ(s.code(), Status::Code::kPermission) << s.ToString();
  EXPECT_EQ(Read(path), "old");
  ASSERT_TRUE(env_->SetReadOnly(path, false).ok());

  std::string link = dir_.Sub("link.ini");
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  // ResolveForWrite follows the link, so the file it points to is replaced while the link itself
  // stays a link.
  ASSERT_TRUE(env_->WriteFileAtomic(link, "through link").ok());
  EXPECT_EQ(Read(path), "through link");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(PosixEnvTest, AppendCreatesThenAppends) {
  std::string path = dir_.Sub("log.txt");
  // The first call creates the file (O_CREAT) and the second adds at its end (O_APPEND).
  ASSERT_TRUE(env_->AppendFile(path, "a\r\n").ok());
  ASSERT_TRUE(env_->AppendFile(path, "b\r\n").ok());
  EXPECT_EQ(Read(path), "a\r\nb\r\n");
}

TEST_F(PosixEnvTest, CopyOverwritesUnlessAskedOrReadOnly) {
  std::string from = dir_.Sub("from");
  std::string to = dir_.Sub("to");
  ASSERT_TRUE(env_->WriteFileAtomic(from, "data").ok());
  ASSERT_TRUE(env_->WriteFileAtomic(to, "old").ok());

  // Without overwrite, an existing target gives AlreadyExists before the source is read.
  EXPECT_TRUE(env_->CopyFile(from, to, false).IsAlreadyExists());
  EXPECT_EQ(Read(to), "old");
  ASSERT_TRUE(env_->CopyFile(from, to, true).ok());
  EXPECT_EQ(Read(to), "data");

  ASSERT_TRUE(env_->SetReadOnly(to, true).ok());
  // A read-only target is refused even when overwrite is asked for.
  EXPECT_EQ(env_->CopyFile(from, to, true).code(), Status::Code::kPermission);
  // The missing source fails at the first stat of CopyFile, and the test expects NotFound for that
  // failure.
  EXPECT_TRUE(env_->CopyFile(dir_.Sub("missing"), dir_.Sub("x"), true).IsNotFound());
}

TEST_F(PosixEnvTest, FoldersAndInfo) {
  std::string sub = dir_.Sub("Sub");
  ASSERT_TRUE(env_->CreateDir(sub).ok());
  // mkdir on a folder that exists fails, and the test expects AlreadyExists.
  EXPECT_TRUE(env_->CreateDir(sub).IsAlreadyExists());
  ASSERT_TRUE(env_->WriteFileAtomic(sub + "/f", "12345").ok());

  FileInfo info;
  ASSERT_TRUE(env_->GetFileInfo(sub, &info).ok());
  EXPECT_TRUE(info.is_directory);
  ASSERT_TRUE(env_->GetFileInfo(sub + "/f", &info).ok());
  EXPECT_FALSE(info.is_directory);
  EXPECT_EQ(info.size, 5u);
  EXPECT_FALSE(info.read_only);
  EXPECT_EQ(info.links, 1u);
  // A hard link gives the file a second name, so links reads 2 until that name is removed.
  ASSERT_EQ(::link((sub + "/f").c_str(), (sub + "/h").c_str()), 0);
  ASSERT_TRUE(env_->GetFileInfo(sub + "/f", &info).ok());
  EXPECT_EQ(info.links, 2u) << "the names of the file";
  ASSERT_TRUE(env_->RemoveFile(sub + "/h").ok());
  EXPECT_TRUE(env_->GetFileInfo(sub + "/none", &info).IsNotFound());

  ASSERT_TRUE(env_->RenameFile(sub + "/f", sub + "/g").ok());
  std::vector<std::string> names;
  ASSERT_TRUE(env_->ListDir(sub, &names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"g"});
  ASSERT_TRUE(env_->RemoveFile(sub + "/g").ok());
  EXPECT_TRUE(env_->RemoveFile(sub + "/g").IsNotFound());
}

TEST_F(PosixEnvTest, SecondLockOnSameFileIsBusy) {
  std::string path = dir_.Sub("run.lock");
  std::unique_ptr<HeldLock> first;
  // Without create the open has no O_CREAT, so a lock file that is not there yet gives NotFound
  // and no holder.
  EXPECT_TRUE(env_->TryLockFile(path, false, &first).IsNotFound());
  ASSERT_TRUE(env_->TryLockFile(path, true, &first).ok());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->path(), path);

  // A second open file description in this process.
  std::unique_ptr<HeldLock> second;
  // flock belongs to the open file description, so a second open of the same file is refused even
  // within one process; LOCK_NB turns the wait into Busy.
  Status s = env_->TryLockFile(path, true, &second);
  EXPECT_TRUE(s.IsBusy()) << s.ToString();
  EXPECT_EQ(second, nullptr);

  // Another process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child exits 0 only when it could open the file and its own non-blocking flock was refused.
  if (child == 0) {
    int fd = open(path.c_str(), O_RDWR);
    _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 ? 0 : 1);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "child could take the lock";

  // The lock's identity matches the path; its content can be replaced.
  FileInfo by_path;
  ASSERT_TRUE(env_->GetFileInfo(path, &by_path).ok());
  EXPECT_EQ(first->info().inode, by_path.inode);
  EXPECT_EQ(first->info().device, by_path.device);
  EXPECT_EQ(first->info().links, 1u) << "it has its name";
  // The 14-byte content comes first so that the 6-byte "pid 42" must cut the file: pwrite writes
  // from offset 0, then ftruncate runs because size_ is 14, which is more than 6.
  ASSERT_TRUE(first->WriteContents("longer content", /*flush=*/true).ok());
  ASSERT_TRUE(first->WriteContents("pid 42", /*flush=*/false).ok());
  EXPECT_EQ(Read(path), "pid 42");
  std::string through_lock;
  ASSERT_TRUE(first->ReadContents(&through_lock).ok());
  EXPECT_EQ(through_lock, "pid 42");

  // Dropping the holder closes its descriptor and gives back the flock; the file stays, so a new
  // lock without create can open it.
  first.reset();
  ASSERT_TRUE(env_->TryLockFile(path, false, &second).ok());
  EXPECT_EQ(Read(path), "pid 42");  // the file stays
  // A shorter content over what an earlier holder left is cut to its length.
  ASSERT_TRUE(second->WriteContents("7", /*flush=*/false).ok());
  EXPECT_EQ(Read(path), "7");
}

// A link where a lock file belongs is refused, dangling or not, and
// nothing is created or locked where it points.
TEST_F(PosixEnvTest, LockFileLinksAreNotFollowed) {
  const std::string outside = dir_.Sub("outside");
  ASSERT_TRUE(env_->CreateDir(outside).ok());
  ASSERT_TRUE(env_->WriteFileAtomic(outside + "/existing", "kept").ok());
  struct Case {
    const char* link;
    std::string target;
  } cases[] = {{"dangling.lock", outside + "/created"}, {"existing.lock", outside + "/existing"}};
  for (const Case& c : cases) {
    // Each link is tried with and without create. O_NOFOLLOW makes the open fail with ELOOP, and
    // TryLockFile turns that into Permission.
    ASSERT_TRUE(env_->CreateSymlink(c.target, dir_.Sub(c.link)).ok());
    for (bool create : {true, false}) {
      std::unique_ptr<HeldLock> lock;
      Status s = env_->TryLockFile(dir_.Sub(c.link), create, &lock);
      EXPECT_EQ(s.code(), Status::Code::kPermission) << c.link << ": " << s.ToString();
      EXPECT_NE(s.message().find("symbolic link"), std::string::npos) << s.message();
      EXPECT_EQ(lock, nullptr);
    }
  }
  // Nothing was created where the dangling link leads, and the existing file kept its content.
  FileInfo info;
  EXPECT_TRUE(env_->GetFileInfo(outside + "/created", &info).IsNotFound());
  EXPECT_EQ(Read(outside + "/existing"), "kept");
}

// The calls that write the files of a run (logs, reject files, the record
// manager's companion files) refuse a link where the file belongs, whether
// it leads to a file or to nowhere, and write nothing where it leads.
TEST_F(PosixEnvTest, WritesOfRunFilesDoNotFollowLinks) {
  const std::string outside = dir_.Sub("outside");
  ASSERT_TRUE(env_->CreateDir(outside).ok());
  using Write = std::function<Status(const std::string&)>;
  // Each of these calls opens with O_NOFOLLOW. On a link, OpenFailure reads the link and returns
  // Permission.
  const std::pair<const char*, Write> writes[] = {
      {"append", [this](const std::string& p) { return env_->AppendFile(p, "line\n"); }},
      {"append with mode", [this](const std::string& p) { return env_->AppendFileWithMode(p, "line\n", 0640); }},
      {"sync", [this](const std::string& p) { return env_->SyncFile(p); }},
      {"truncate", [this](const std::string& p) { return env_->TruncateFile(p, 0); }},
      {"lockable", [this](const std::string& p) {
         // OpenLockableFile hands back a descriptor only on success, and it is closed here so that
         // no descriptor leaks.
         int fd = -1;
         Status s = env_->OpenLockableFile(p, &fd);
         if (fd >= 0) close(fd);
         return s;
       }},
  };
  int n = 0;
  for (const auto& [what, write] : writes) {
    for (bool dangling : {false, true}) {
      // n gives every case its own target and link, so no case sees another case's files.
      const std::string target = outside + "/" + std::to_string(++n);
      if (!dangling) {
        ASSERT_TRUE(env_->WriteFileAtomic(target, "kept").ok());
      }
      const std::string link = dir_.Sub("link" + std::to_string(n));
      ASSERT_TRUE(env_->CreateSymlink(target, link).ok());
      Status s = write(link);
      EXPECT_EQ(s.code(), Status::Code::kPermission) << what << ": " << s.ToString();
      // OpenFailure builds "a symbolic link to <target>" from readlink, so the exact target must
      // appear in the message.
      EXPECT_NE(s.message().find("symbolic link to " + target), std::string::npos) << s.message();
      FileInfo info;
      if (dangling) {
        EXPECT_TRUE(env_->GetFileInfo(target, &info).IsNotFound()) << what << ": created through the link";
      } else {
        EXPECT_EQ(Read(target), "kept") << what;
      }
    }
  }
}

TEST_F(PosixEnvTest, PrivateFilesAndFoldersTakeTheirModeWhateverTheUmask) {
  struct Case {
    mode_t umask;
    unsigned file, folder;
  } cases[] = {{0, 0640, 0750}, {022, 0640, 0750}, {077, 0600, 0700}};
  int n = 0;
  for (const Case& c : cases) {
    // umask is shared by the whole process, so the old one is put back before any ASSERT can leave
    // the loop.
    const mode_t old = umask(c.umask);
    const std::string folder = dir_.Sub("private" + std::to_string(++n));
    // With umask 0 or 022, the private file and both folders come out 0640 and 0750. With 077 the
    // umask still removes the group bits, giving 0600 and 0700. The plain append always gets 0666
    // less the umask.
    Status made = CreateDirs(env_, folder + "/inner", kPrivateFolderMode);
    Status appended = env_->AppendFileWithMode(folder + "/inner/f", "x", kPrivateFileMode);
    Status plain = env_->AppendFile(folder + "/plain", "x");
    umask(old);
    ASSERT_TRUE(made.ok() && appended.ok() && plain.ok());
    struct stat st;
    ASSERT_EQ(stat((folder + "/inner/f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.file) << "umask " << c.umask;
    ASSERT_EQ(stat((folder + "/inner").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.folder) << "umask " << c.umask;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.folder) << "umask " << c.umask;
    ASSERT_EQ(stat((folder + "/plain").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~c.umask) << "umask " << c.umask;
  }
  // A file that is there keeps its rights.
  const std::string kept = dir_.Sub("kept");
  ASSERT_TRUE(env_->AppendFile(kept, "x").ok());
  ASSERT_EQ(chmod(kept.c_str(), 0604), 0);
  // The mode of AppendFileWithMode applies only when O_CREAT makes the file, so an existing 0604
  // file keeps its rights.
  ASSERT_TRUE(env_->AppendFileWithMode(kept, "y", kPrivateFileMode).ok());
  struct stat st;
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
}

TEST_F(PosixEnvTest, ResolvePathFollowsLinksAsFarAsThePathExists) {
  std::string root;
  // The folder is resolved first, so the expected paths contain no link of their own.
  ASSERT_TRUE(env_->RealPath(dir_.path(), &root).ok());
  ASSERT_TRUE(CreateDirs(env_, root + "/a/b").ok());
  ASSERT_TRUE(env_->CreateSymlink(root + "/a", root + "/abs").ok());        // absolute
  ASSERT_TRUE(env_->CreateSymlink("a/b", root + "/rel").ok());              // relative
  ASSERT_TRUE(env_->CreateSymlink("../elsewhere/x", root + "/a/dangling").ok());
  ASSERT_TRUE(env_->CreateSymlink("rel", root + "/chain").ok());
  // loop1 and loop2 point at each other. Resolving through them goes past kMaxLinks (40) and gives
  // Invalid.
  ASSERT_TRUE(env_->CreateSymlink("loop2", root + "/loop1").ok());
  ASSERT_TRUE(env_->CreateSymlink("loop1", root + "/loop2").ok());
  struct Case {
    std::string path;
    std::string resolved;
  } cases[] = {
      {root + "/a/b", root + "/a/b"},
      {root + "/abs/b/new/file", root + "/a/b/new/file"},
      {root + "/rel", root + "/a/b"},
      {root + "/chain/../b", root + "/a/b"},
      {root + "/a/dangling", root + "/elsewhere/x"},
      {root + "/a/dangling/below", root + "/elsewhere/x/below"},
      {root + "/missing/../a", root + "/a"},
      {root + "/./a//b/", root + "/a/b"},
  };
  // abs/b/new/file: the link is replaced by its absolute target and the missing new/file is kept
  // as written. chain/../b: chain leads to rel, which leads to a/b, then ".." goes up to a.
  // missing/../a: once a name is missing, ".." still goes up in the text.
  for (const Case& c : cases) {
    std::string resolved;
    ASSERT_TRUE(env_->ResolvePath(c.path, &resolved).ok()) << c.path;
    EXPECT_EQ(resolved, c.resolved) << c.path;
  }
  std::string resolved;
  EXPECT_EQ(env_->ResolvePath(root + "/loop1/x", &resolved).code(), Status::Code::kInvalid);
}

TEST_F(PosixEnvTest, ProcessTimeAndEnvironment) {
  EXPECT_EQ(env_->ProcessId(), static_cast<int>(getpid()));
  uint64_t t1 = env_->TickCountMs();
  env_->SleepMs(20);
  uint64_t t2 = env_->TickCountMs();
  // TickCountMs truncates nanoseconds to milliseconds, so 19 leaves room for that truncation after
  // a sleep of 20 ms.
  EXPECT_GE(t2 - t1, 19u);

  std::string date, time;
  env_->LocalDateTime(&date, &time);
  // The date is formatted as %Y%m%d and the time as %H%M%S, eight and six characters.
  EXPECT_EQ(date.size(), 8u);
  EXPECT_EQ(time.size(), 6u);
  EXPECT_TRUE(std::all_of(date.begin(), date.end(), ::isdigit));

  // A variable set to empty is still present: GetEnvVar gives "" for it and nullopt only once it
  // is unset.
  setenv("ZEFORA_TEST_VAR", "", 1);
  EXPECT_EQ(env_->GetEnvVar("ZEFORA_TEST_VAR"), std::optional<std::string>(""));
  unsetenv("ZEFORA_TEST_VAR");
  EXPECT_EQ(env_->GetEnvVar("ZEFORA_TEST_VAR"), std::nullopt);

  // ExecutablePath reads /proc/self/exe, so it names the running test binary.
  std::string exe = env_->ExecutablePath();
  EXPECT_NE(exe.find("zefora_platform_tests"), std::string::npos) << exe;

  std::string cwd;
  ASSERT_TRUE(env_->GetCurrentDir(&cwd).ok());
  EXPECT_EQ(cwd.front(), '/');
}

TEST_F(PosixEnvTest, PrinterFromEnvironmentComesFirst) {
  // LPDEST is checked before PRINTER and before any CUPS query, so setting it decides the answer.
  // The saved value is put back afterwards.
  const char* saved = getenv("LPDEST");
  std::string saved_value = saved != nullptr ? saved : "";
  setenv("LPDEST", "Ufficio_Laser", 1);
  EXPECT_EQ(env_->DefaultPrinterName(), "Ufficio_Laser");
  if (saved != nullptr) {
    setenv("LPDEST", saved_value.c_str(), 1);
  } else {
    unsetenv("LPDEST");
  }
}

}  // namespace
}  // namespace zefora
