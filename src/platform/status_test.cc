#include "platform/status.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace zefora {
namespace {

TEST(StatusTest, ErrnoMapsToKinds) {
  struct Case {
    int err;
    Status::Code code;
  };
  const Case cases[] = {
      {ENOENT, Status::Code::kNotFound},  {EEXIST, Status::Code::kAlreadyExists},
      {EACCES, Status::Code::kPermission}, {EROFS, Status::Code::kPermission},
      {EWOULDBLOCK, Status::Code::kBusy}, {EIO, Status::Code::kIoError},
  };
  for (const Case& c : cases) {
    Status s = Status::FromErrno(c.err, "/x/y");
    EXPECT_EQ(s.code(), c.code) << c.err;
    EXPECT_NE(s.message().find("/x/y"), std::string::npos);
    EXPECT_FALSE(s.ok());
  }
  EXPECT_TRUE(Status::Ok().ok());
  EXPECT_EQ(Status::Ok().ToString(), "OK");
}

}  // namespace
}  // namespace zefora
