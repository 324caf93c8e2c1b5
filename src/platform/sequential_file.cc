#include "platform/sequential_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zefora {
namespace {

// Reads through a buffer of its own, so that a reader that takes one short
// record at a time makes one system call per buffer, not one per record.
class PosixSequentialFile : public SequentialFile {
 public:
  PosixSequentialFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixSequentialFile() override { close(fd_); }

  Status Read(size_t n, std::string* out) override {
    out->resize(n);
    size_t filled = 0;
    while (filled < n) {
      if (start_ == end_) {
        // A request as large as the buffer goes straight to the file.
        if (n - filled >= kBufferSize) {
          size_t got = 0;
          Status s = ReadFromFile(out->data() + filled, n - filled, &got);
          filled += got;
          if (!s.ok() || got == 0) {
            out->resize(filled);
            return s;
          }
          continue;
        }
        Status s = Refill();
        if (!s.ok() || start_ == end_) {
          out->resize(filled);
          return s;
        }
      }
      size_t take = std::min(n - filled, end_ - start_);
      std::memcpy(out->data() + filled, buffer_.get() + start_, take);
      start_ += take;
      filled += take;
    }
    return Status::Ok();
  }

  Status Skip(uint64_t n) override {
    const uint64_t buffered = end_ - start_;
    if (n <= buffered) {
      start_ += static_cast<size_t>(n);
      return Status::Ok();
    }
    start_ = end_ = 0;
    if (lseek(fd_, static_cast<off_t>(n - buffered), SEEK_CUR) < 0) {
      return Status::FromErrno(errno, "seek " + path_);
    }
    return Status::Ok();
  }

  const std::string& path() const override { return path_; }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;

  // One read() of at most `n` bytes (0 at the end of the file); a read
  // interrupted by a signal is asked again.
  Status ReadFromFile(char* into, size_t n, size_t* got) {
    *got = 0;
    while (true) {
      ssize_t r = read(fd_, into, n);
      if (r >= 0) {
        *got = static_cast<size_t>(r);
        return Status::Ok();
      }
      if (errno != EINTR) return Status::FromErrno(errno, "read " + path_);
    }
  }

  Status Refill() {
    if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
    start_ = end_ = 0;
    size_t got = 0;
    Status s = ReadFromFile(buffer_.get(), kBufferSize, &got);
    end_ = got;
    return s;
  }

  int fd_;
  std::string path_;
  std::unique_ptr<char[]> buffer_;
  size_t start_ = 0;  // the buffered bytes not handed out yet: [start_, end_)
  size_t end_ = 0;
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
