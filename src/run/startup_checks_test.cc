// The start-up checks: one copy per prefix, and a default printer.
#include "run/startup_checks.h"

#include <gtest/gtest.h>

#include "env/test_message_boxes.h"
#include "platform/instance_lock.h"
#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

class PrinterEnv : public EnvWrapper {
 public:
  PrinterEnv() : EnvWrapper(Env::Default()) {}
  std::string DefaultPrinterName() override { return printer; }
  std::string printer = "Ufficio";
};

class StartupChecksTest : public ::testing::Test {
 protected:
  StartupChecksTest() {
    host_.env = &env_;
    host_.boxes = &boxes_;
  }
  StartupResult Check(std::unique_ptr<HeldLock>* lock) {
    return StartupChecks(&host_, dir_.path(), "zefora", lock);
  }

  TempDir dir_;
  PrinterEnv env_;
  FakeMessageBoxes boxes_;
  Host host_;
};

TEST_F(StartupChecksTest, TakesTheInstanceLockWhenThereIsAPrinter) {
  std::unique_ptr<HeldLock> lock;
  EXPECT_EQ(Check(&lock), StartupResult::kGo);
  EXPECT_NE(lock, nullptr);
  EXPECT_TRUE(boxes_.shown.empty());

  // A second copy on the same prefix ends without a word.
  std::unique_ptr<HeldLock> second;
  EXPECT_EQ(Check(&second), StartupResult::kAlreadyRunning);
  EXPECT_TRUE(boxes_.shown.empty());

  // Once the first has ended, the next may start.
  lock.reset();
  EXPECT_EQ(Check(&second), StartupResult::kGo);
}

TEST_F(StartupChecksTest, NoDefaultPrinterShowsItsBoxAndStops) {
  env_.printer.clear();
  std::unique_ptr<HeldLock> lock;
  EXPECT_EQ(Check(&lock), StartupResult::kNoPrinter);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, "Non esiste nessuna Stampante Predefinita nel Sistema");
  EXPECT_EQ(boxes_.shown[0].style, kMbOk | kMbIconError);
  EXPECT_EQ(DefaultPrinterName(&host_), "");
  EXPECT_FALSE(DefaultPrinterCheck(&host_));
}

}  // namespace
}  // namespace zefora
