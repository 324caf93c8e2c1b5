/*
 * Checks that errno texts stay English under an Italian messages setting, and that errno values
 * map to the expected Status kinds and keep the path in the message.
 */
#include "platform/status.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace zefora {
namespace {

// The system's error descriptions stay English when the messages locale
// asks for Italian (LANGUAGE=it over C.UTF-8, which glibc honours): the
// statuses end up in the run log and the report.
TEST(StatusTest, ErrnoTextIsEnglishInAnyMessagesLocale) {
  // Saves the messages locale and LANGUAGE so the process is restored for later tests.
  const std::string saved_locale = std::setlocale(LC_MESSAGES, nullptr);
  const char* saved_language = std::getenv("LANGUAGE");
  const std::optional<std::string> language =
      saved_language != nullptr ? std::optional<std::string>(saved_language) : std::nullopt;
  // glibc honours LANGUAGE only when the messages locale is not plain C, hence C.UTF-8 below.
  setenv("LANGUAGE", "it", 1);
  ASSERT_NE(std::setlocale(LC_MESSAGES, "C.UTF-8"), nullptr);
  const std::string missing = Status::FromErrno(ENOENT, "CU-ANA").message();
  // 100000 has no system description, so the fallback text with the number is expected.
  const std::string unknown = Status::FromErrno(100000, "CU-ANA").message();
  // The locale and LANGUAGE are restored before the checks run.
  std::setlocale(LC_MESSAGES, saved_locale.c_str());
  if (language) {
    setenv("LANGUAGE", language->c_str(), 1);
  } else {
    unsetenv("LANGUAGE");
  }
  EXPECT_EQ(missing, "CU-ANA: No such file or directory");
  EXPECT_EQ(unknown, "CU-ANA: Unknown error 100000");
}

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
    // Every message must keep the operation's text, here the path.
    EXPECT_NE(s.message().find("/x/y"), std::string::npos);
    EXPECT_FALSE(s.ok());
  }
  EXPECT_TRUE(Status::Ok().ok());
  EXPECT_EQ(Status::Ok().ToString(), "OK");
}

}  // namespace
}  // namespace zefora
