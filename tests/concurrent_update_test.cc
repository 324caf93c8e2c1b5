// Two workstations updating one payee at once, on SQLite and on the test
// PostgreSQL server (scripts/test-postgres.sh; skipped without it): this
// process saves a payee through the record save of the keys layer, on the
// demo procedure with its vector tables, while another workstation (a child
// process with a record manager of its own) rewrites the same payee between
// this line's read and its save, committing at once or holding the payee in
// an open unit of work for a moment, as another import's group does.
//
// Whatever the order, each field ends with one writer's value: the fields
// this line changed with this line's, the others with what the other
// workstation wrote; an amount both changed is never a mix of the bytes of
// the two, and the display name is derived again from the fields it is made
// of.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys/keys_installation.h"
#include "pg_test_database.h"

namespace zefora {
namespace {

using keys_testing::KeyProcedure;
using keys_testing::KeysInstallation;
using e2e::Store;

// Payee fields of the demo procedure (1-based positions, lengths).
constexpr int kDisplayName = 18, kDisplayNameLength = 40;
constexpr int kSurname = 127, kSurnameLength = 41;
constexpr int kFirstName = 168, kFirstNameLength = 18;
constexpr int kAmount = 487;  // IMP_487, a double with two decimals
constexpr int kAmountDec = 3;

std::string Padded(std::string text, int length) {
  text.resize(static_cast<size_t>(length), ' ');
  return text;
}

std::string At(const std::string& record, int position, int length) {
  return record.substr(static_cast<size_t>(position - 1), static_cast<size_t>(length));
}

double AmountIn(const std::string& record) {
  double value = 0;
  if (record.size() >= kAmount - 1 + sizeof value) std::memcpy(&value, record.data() + kAmount - 1, sizeof value);
  return value;
}

void PutAmount(std::string* record, double value) { std::memcpy(record->data() + kAmount - 1, &value, sizeof value); }

// The demo procedure with the vector tables that the build compiles.
KeyProcedure DemoWithVectorTables() {
  KeyProcedure p = keys_testing::DemoProcedure();
  for (const char* name : {"VET_CER.TAB", "ILI_CER.TAB"}) {
    p.files[name] = keys_testing::ReadWhole(std::string(ZEFORA_DEMO_PROC_DIR) + "/" + name);
  }
  return p;
}

class ConcurrentUpdateTest : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    std::string recman_ini;
    if (GetParam() == Store::kPostgres) {
      if (e2e::PgConnInfo() == nullptr) {
        GTEST_SKIP() << "ZEFORA_TEST_PG_CONNINFO is not set: no PostgreSQL server to test against "
                        "(start one with: source scripts/test-postgres.sh start)";
      }
      pg_ = std::make_unique<e2e::PgTestDatabase>("zefora_concurrent_update");
      ASSERT_TRUE(pg_->ok()) << "cannot create a database on " << e2e::PgConnInfo();
      recman_ini = e2e::PostgresRecManIni(pg_->name());
    }
    const KeyProcedure procedure = DemoWithVectorTables();
    payee_ = procedure.payee;
    run_ = std::make_unique<KeysInstallation>(procedure, recman_ini);
    if (!run_->skip_reason.empty()) GTEST_SKIP() << run_->skip_reason;
    run_->areas.SetKeyPadre(4, payee_);
    run_->frm.ClearColTabDb();
    run_->frm.AddColTabDb("004");
    run_->frm.BufState(ClsFrm::kExistingRecords);
  }

  // The payee read into its area as an import line reads it.
  void ReadPayee() {
    KeysInstallation& k = *run_;
    k.areas.ClearArea(4);
    k.areas.ClearBtrRecIdx(4);
    k.areas.ResetAreaUpd(4);
    k.current.TabCorrente = 4;
    k.buffers.PrepareBuffers();  // makes the payee's record when missing
    ASSERT_TRUE(k.areas.HasBtrRecIdx(4));
  }

  // The payee as stored: surname, first name, amount, as a save by this
  // process leaves it.
  void StorePayee(const std::string& surname, const std::string& first_name, double amount) {
    ReadPayee();
    ClsRs* payee = run_->set.Area(4);
    payee->CampoString(2 * (kSurname - 1), kSurnameLength, false, surname);
    payee->CampoString(2 * (kFirstName - 1), kFirstNameLength, false, first_name);
    payee->CampoDouble(2 * (kAmount - 1), kAmountDec, false, amount);
    run_->current.TabCorrente = 4;
    ASSERT_TRUE(run_->save.UpdateRecord());
  }

  std::string Stored() {
    auto other = run_->ReadAsOtherWorkstation(4, payee_);
    return other->manager != nullptr && other->opened == 0 && other->read == 0 ? other->Record() : std::string();
  }

  std::unique_ptr<e2e::PgTestDatabase> pg_;
  std::unique_ptr<KeysInstallation> run_;
  std::string payee_;
};

INSTANTIATE_TEST_SUITE_P(Stores, ConcurrentUpdateTest, ::testing::Values(Store::kSqlite, Store::kPostgres),
                         [](const auto& info) { return info.param == Store::kSqlite ? "SQLite" : "PostgreSQL"; });

// Another workstation in a child process: it reads the payee, gives it the
// first name CARLA (display name derived with it) and the amount 1000.00,
// and writes it; with `hold_ms` inside a unit of work that it commits
// `hold_ms` milliseconds after the write. `answer()` is 'y' once the write
// is done (committed or not), another letter for the step that failed.
class OtherWorkstation {
 public:
  OtherWorkstation(KeysInstallation* k, const std::string& payee, int hold_ms) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      _exit(Run(k, payee, hold_ms, fds[1]));
    }
    close(fds[1]);
    if (read(fds[0], &answer_, 1) != 1) answer_ = '?';
    close(fds[0]);
  }
  ~OtherWorkstation() { Wait(); }

  char answer() const { return answer_; }
  // The child's exit status once it has committed and ended.
  int Wait() {
    if (pid_ <= 0) return exit_status_;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return exit_status_;
  }

 private:
  static int Run(KeysInstallation* k, const std::string& payee, int hold_ms, int answer_fd) {
    auto tell = [answer_fd](char c) { return write(answer_fd, &c, 1) == 1; };
    auto fail = [&tell](char step) {
      tell(step);
      return 1;
    };
    auto record = k->ReadAsOtherWorkstation(4, payee);
    if (record->manager == nullptr || record->opened != 0 || record->read != 0) return fail('r');
    record->data.replace(kFirstName - 1, kFirstNameLength, Padded("CARLA", kFirstNameLength));
    record->data.replace(kDisplayName - 1, kDisplayNameLength, Padded("BIANCHI CARLA", kDisplayNameLength));
    PutAmount(&record->data, 1000.0);
    if (hold_ms > 0 && record->manager->BeginWork() != 0) return fail('b');
    if (record->Update() != 0) return fail('u');
    if (!tell('y')) return 1;
    if (hold_ms == 0) return 0;
    usleep(static_cast<useconds_t>(hold_ms) * 1000);
    return record->manager->CommitWork() == 0 ? 0 : 2;
  }

  pid_t pid_ = -1;
  char answer_ = '?';
  int exit_status_ = -1;
};

TEST_P(ConcurrentUpdateTest, EachFieldEndsWithOneWritersValue) {
  struct Case {
    const char* name;
    int hold_ms;  // how long the other workstation holds the payee uncommitted
  };
  const Case cases[] = {
      {"the other workstation committed before this save", 0},
      {"the other workstation holds the payee until its group commits", 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StorePayee("BIANCHI", "ANNA", 100.0);
    // This line changes the surname and the amount.
    ReadPayee();
    ClsRs* payee = run_->set.Area(4);
    payee->CampoString(2 * (kSurname - 1), kSurnameLength, false, "ROSSI");
    payee->CampoDouble(2 * (kAmount - 1), kAmountDec, false, 100.5);

    OtherWorkstation other(run_.get(), payee_, c.hold_ms);
    ASSERT_EQ(other.answer(), 'y');
    run_->current.TabCorrente = 4;
    EXPECT_TRUE(run_->save.UpdateRecord());
    EXPECT_EQ(other.Wait(), 0);

    const std::string stored = Stored();
    ASSERT_FALSE(stored.empty());
    // Written last, this line's amount is the one stored, whole (a merge by
    // bytes made 996.00 of 100.50 and 1000.00).
    EXPECT_EQ(AmountIn(stored), 100.5);
    EXPECT_EQ(At(stored, kSurname, kSurnameLength), Padded("ROSSI", kSurnameLength));
    EXPECT_EQ(At(stored, kFirstName, kFirstNameLength), Padded("CARLA", kFirstNameLength));
    EXPECT_EQ(At(stored, kDisplayName, kDisplayNameLength), Padded("ROSSI CARLA", kDisplayNameLength));
    // What was written is the area's new image.
    EXPECT_EQ(run_->areas.GetRecord(4), stored);
  }
  EXPECT_EQ(run_->TakeBoxes(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zefora
