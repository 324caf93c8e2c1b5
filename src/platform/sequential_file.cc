#include "platform/sequential_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zefora {
namespace {

class PosixSequentialFile : public SequentialFile {
 public:
  PosixSequentialFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixSequentialFile() override { close(fd_); }

  Status Read(size_t n, std::string* out) override {
    out->resize(n);
    size_t filled = 0;
    while (filled < n) {
      ssize_t got = read(fd_, out->data() + filled, n - filled);
      if (got < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        out->resize(filled);
        return Status::FromErrno(err, "read " + path_);
      }
      if (got == 0) break;
      filled += static_cast<size_t>(got);
    }
    out->resize(filled);
    return Status::Ok();
  }

  Status Skip(uint64_t n) override {
    if (lseek(fd_, static_cast<off_t>(n), SEEK_CUR) < 0) return Status::FromErrno(errno, "seek " + path_);
    return Status::Ok();
  }

  const std::string& path() const override { return path_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

Status OpenSequentialFile(const std::string& path, std::unique_ptr<SequentialFile>* file) {
  file->reset();
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status::FromErrno(errno, "open " + path);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return Status::FromErrno(err, "stat " + path);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return Status::Invalid("open " + path + ": is a folder");
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  *file = std::make_unique<PosixSequentialFile>(fd, path);
  return Status::Ok();
}

}  // namespace zefora
