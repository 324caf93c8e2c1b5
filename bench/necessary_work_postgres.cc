// zefora-bench-necessary-work-postgres: the PostgreSQL twin of
// zefora-bench-necessary-work-sqlite (see there for what a line must do and
// what is left out), sending the lines through libpq's pipeline mode.
//
//   zefora-bench-necessary-work-postgres CONNINFO SCHEMA INPUT_FOLDER IMPORTED_CONNINFO
//
// CONNINFO names a database where SCHEMA holds an empty copy of the archive
// files' tables and indexes (pg_dump --schema-only of the import's); the keys
// are checked afterwards against SCHEMA in IMPORTED_CONNINFO, the database the
// import of INPUT_FOLDER left.
//
// Each line is one prepared statement that does the line's whole work on the
// server (the look-ups by key 3, the numbering, the inserts, the status
// record's read and rewrite), since no answer is needed before the next
// line; 1 000 lines are sent without waiting, then one sync, then their
// answers are read: one transaction a group. Prints, per phase,
// "phase NAME LINES CPU_SECONDS WALL_SECONDS SERVER_CPU_SECONDS" (the server
// figure is its session's process's time on a core, read from /proc when the
// server runs on this machine, else -1), then the check and "keys equal" or "keys differ".
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "necessary_records.h"

namespace zefora::bench {
namespace {

constexpr size_t kLinesPerGroup = 1000;

// CPU seconds of the server process of `conn` (its time on a core, to the
// nanosecond, from /proc/PID/schedstat), or -1 when the server is elsewhere.
double ServerCpuSeconds(PGconn* conn) {
  std::ifstream schedstat("/proc/" + std::to_string(PQbackendPID(conn)) + "/schedstat");
  double nanoseconds = -1;
  if (!(schedstat >> nanoseconds)) return -1;
  return nanoseconds / 1e9;
}

bool Ok(PGresult* result, const char* what) {
  const ExecStatusType s = PQresultStatus(result);
  const bool ok = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "necessary work: %s: %s", what, PQresultErrorMessage(result));
  PQclear(result);
  return ok;
}

// The statements of a line; $n are bytea parameters sent in binary.
std::vector<std::pair<std::string, std::string>> Statements(const std::string& schema) {
  const std::string A = schema + ".f1_anagsost_dat", P = schema + ".f2_anagperc_dat",
                    S = schema + ".f3_statocu_dat", C = schema + ".f4_certif_dat";
  auto ascii = [](const std::string& e) { return "convert_to(" + e + ", 'SQL_ASCII')"; };
  auto number = [](const std::string& e) { return "convert_from(" + e + ", 'SQL_ASCII')::int"; };
  // A new agent: $1 record, $2 key 2, $3 key 3, $4 status record.
  const std::string agent =
      "WITH x AS (SELECT " + ascii("lpad((coalesce((SELECT " + number("k1") + " FROM " + A +
      " WHERE k1 < '\\x39393939'::bytea ORDER BY k1 DESC LIMIT 1), 0) + 1)::text, 4, '0')") +
      " AS k1 WHERE NOT EXISTS (SELECT 1 FROM " + A + " WHERE k3 = $3)), "
      "i AS (INSERT INTO " + A + " (ver, ilin, rec, k1, k2, k3) SELECT 1, 1, overlay($1 placing x.k1 from 2 for 4), "
      "x.k1, $2, $3 FROM x RETURNING k1) "
      "INSERT INTO " + S + " (ver, ilin, rec, k1) SELECT 1, 88, overlay($4 placing i.k1 from 2 for 4), "
      "i.k1 || '\\x303838303030'::bytea FROM i";
  // A new payee: $1 record, $2 key 2, $3 key 3.
  const std::string payee =
      "INSERT INTO " + P + " (ver, ilin, rec, k1, k2, k3) SELECT 1, 4, overlay($1 placing n from 13 for 5), n, $2, $3 "
      "FROM (SELECT " + ascii("lpad((coalesce((SELECT " + number("k1") + " FROM " + P +
      " WHERE k1 < '\\x3939393939'::bytea ORDER BY k1 DESC LIMIT 1), 0) + 1)::text, 5, '0')") +
      " AS n WHERE NOT EXISTS (SELECT 1 FROM " + P + " WHERE k3 = $3)) x";
  // An income line: $1 the agent's key 3, $2 the payee's key, $3 the
  // record, $4 the stamp. The payee's number and display name are put on the
  // record from the payee found; the status record is marked and stamped.
  auto income = [&](const char* payee_key) {
    return "WITH a AS (SELECT k1 FROM " + A + " WHERE k3 = $1 ORDER BY k3, pos LIMIT 1), "
           "s AS (SELECT t.pos, t.ver, t.rec FROM " + S + " t, a WHERE t.k1 = a.k1 || '\\x303838303030'::bytea "
           "AND get_byte(t.rec, 284) <> 88), "
           "p AS (SELECT substr(rec, 13, 5) AS num, CASE WHEN get_byte(rec, 124) = 0 AND get_byte(rec, 125) = 0 "
           "THEN substr(rtrim(substr(rec, 127, 41), '\\x20'::bytea) || '\\x20'::bytea || substr(rec, 168, 18), 1, 40) "
           "ELSE substr(rec, 127, 40) END AS name FROM " + P + " WHERE " + payee_key + " = $2 ORDER BY " + payee_key +
           ", pos LIMIT 1), "
           "l AS MATERIALIZED (SELECT a.k1 AS agent, (SELECT k1 FROM " + C + " WHERE k1 <= a.k1 || '\\x3032363030303939393939'::bytea "
           "ORDER BY k1 DESC LIMIT 1) AS last FROM a), "
           "n AS (SELECT agent, agent || '\\x303236303030'::bytea || " + ascii("lpad((CASE WHEN substr(last, 1, 10) = "
           "agent || '\\x303236303030'::bytea THEN " + number("substr(last, 11, 5)") + " ELSE 0 END + 1)::text, 5, '0')") +
           " AS k1 FROM l), "
           "r AS (SELECT n.k1, n.agent, CASE WHEN p.num IS NULL THEN overlay($3 placing n.k1 from 2 for 15) ELSE "
           "overlay(overlay(overlay($3 placing n.k1 from 2 for 15) placing p.num from 71 for 5) placing "
           "substr(p.name || decode(repeat('20', 40), 'hex'), 1, 40) from 29 for 40) END AS rec, p.num "
           "FROM n JOIN s ON true LEFT JOIN p ON true), "
           "i AS (INSERT INTO " + C + " (ver, ilin, rec, k1, k2) SELECT 1, 26, r.rec, r.k1, r.agent || "
           "substr(r.rec, 71, 5) FROM r RETURNING 1) "
           "UPDATE " + S + " t SET rec = overlay(overlay(overlay(overlay(s.rec placing '\\x58'::bytea from 284 for 1) "
           "placing '\\x58'::bytea from 361 for 1) placing '\\x58'::bytea from 348 for 1) placing $4 from 20 for 24), "
           "ver = t.ver + 1 FROM s WHERE t.pos = s.pos AND t.ver = s.ver AND EXISTS (SELECT 1 FROM i)";
  };
  return {{"agent", agent}, {"payee", payee}, {"income3", income("k3")}, {"income2", income("k2")}};
}

// Sends one prepared statement of binary parameters, without waiting.
bool Send(PGconn* conn, const char* name, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const std::string& p : params) {
    values.push_back(p.data());
    lengths.push_back(static_cast<int>(p.size()));
    formats.push_back(1);
  }
  if (PQsendQueryPrepared(conn, name, static_cast<int>(params.size()), values.data(), lengths.data(),
                          formats.data(), 0) == 1) {
    return true;
  }
  std::fprintf(stderr, "necessary work: %s", PQerrorMessage(conn));
  return false;
}

// The answers of a group up to its sync; *changed counts the rows written
// by the lines' statements.
bool ReadGroup(PGconn* conn, size_t lines, int64_t* changed) {
  bool ok = true;
  for (size_t i = 0; i < lines; ++i) {
    PGresult* r = PQgetResult(conn);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
      if (ok) std::fprintf(stderr, "necessary work: %s", PQresultErrorMessage(r));
      ok = false;
    } else {
      *changed += std::atoll(PQcmdTuples(r));
    }
    PQclear(r);
    PQclear(PQgetResult(conn));  // the end of the statement's answer
  }
  PGresult* sync = PQgetResult(conn);
  ok = PQresultStatus(sync) == PGRES_PIPELINE_SYNC && ok;
  PQclear(sync);
  return ok;
}

// Every line of a phase, `kLinesPerGroup` a group, each line sent by `send`.
template <typename SendLine>
bool RunPhase(PGconn* conn, const char* name, const std::string& path, int64_t* changed, SendLine send) {
  InputLines input;
  const double cpu0 = CpuSeconds(), wall0 = WallSeconds(), server0 = ServerCpuSeconds(conn);
  if (!ReadInputLines(path, &input)) {
    std::fprintf(stderr, "necessary work: cannot read %s\n", path.c_str());
    return false;
  }
  bool ok = PQenterPipelineMode(conn) == 1;
  for (size_t first = 0; ok && first < input.lines.size(); first += kLinesPerGroup) {
    const size_t end = std::min(first + kLinesPerGroup, input.lines.size());
    for (size_t i = first; ok && i < end; ++i) ok = send(input.lines[i]);
    ok = ok && PQpipelineSync(conn) == 1 && ReadGroup(conn, end - first, changed);
  }
  ok = PQexitPipelineMode(conn) == 1 && ok;
  const double server = server0 < 0 ? -1 : ServerCpuSeconds(conn) - server0;
  std::printf("phase %s %zu %.3f %.3f %.3f\n", name, input.lines.size(), CpuSeconds() - cpu0, WallSeconds() - wall0,
              server);
  return ok;
}

// The keys of one file, in order, as text.
std::vector<std::string> Keys(PGconn* conn, const std::string& sql) {
  std::vector<std::string> keys;
  PGresult* r = PQexec(conn, sql.c_str());
  if (PQresultStatus(r) == PGRES_TUPLES_OK) {
    for (int i = 0; i < PQntuples(r); ++i) keys.emplace_back(PQgetvalue(r, i, 0));
  } else {
    std::fprintf(stderr, "necessary work: %s", PQresultErrorMessage(r));
  }
  PQclear(r);
  return keys;
}

bool SameKeys(PGconn* ours, PGconn* theirs, const char* label, const std::string& table, const std::string& keys,
              const std::string& where) {
  const std::string sql = "SELECT " + keys + " FROM " + table + " WHERE " + where + " ORDER BY 1";
  const std::vector<std::string> a = Keys(ours, sql), b = Keys(theirs, sql);
  const bool same = a == b && !a.empty();
  std::printf("check %s rows %zu import %zu: %s\n", label, a.size(), b.size(), same ? "equal" : "DIFFER");
  return same;
}

}  // namespace
}  // namespace zefora::bench

int main(int argc, char** argv) {
  using namespace zefora::bench;
  if (argc != 5) {
    std::fprintf(stderr, "usage: zefora-bench-necessary-work-postgres CONNINFO SCHEMA INPUT_FOLDER IMPORTED_CONNINFO\n");
    return 2;
  }
  const std::string schema = argv[2], folder = argv[3];
  PGconn* conn = PQconnectdb(argv[1]);
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "necessary work: %s", PQerrorMessage(conn));
    return 1;
  }
  bool ok = true;
  for (const auto& [name, sql] : Statements(schema)) {
    ok = ok && Ok(PQprepare(conn, name.c_str(), sql.c_str(), 0, nullptr), name.c_str());
  }
  const std::string stamp = StampOf("BENCH");
  int64_t agents = 0, payees = 0, income = 0;
  ok = ok && RunPhase(conn, "agents", folder + "/CU-ANA", &agents, [&](std::string_view line) {
    std::string record = NewAgentRecord(line);
    const AgentKeys keys = AgentKeysOf(record);
    return Send(conn, "agent", {record, keys.k2, keys.k3, NewStatusRecord("0000", stamp)});
  });
  ok = ok && RunPhase(conn, "payees", folder + "/PERC-ANA", &payees, [&](std::string_view line) {
    std::string record = NewPayeeRecord(line);
    const PayeeKeys keys = PayeeKeysOf(record);
    return Send(conn, "payee", {record, keys.k2, keys.k3});
  });
  ok = ok && RunPhase(conn, "income", folder + "/CU-AUT", &income, [&](std::string_view line) {
    const std::string payee_key3 = FiscalKey(line, kIncomePayeeColumn);
    const bool by_fiscal_code = payee_key3.compare(0, 16, std::string(16, ' ')) != 0;
    return Send(conn, by_fiscal_code ? "income3" : "income2",
                {FiscalKey(line, kOwnKeyColumn),
                 by_fiscal_code ? payee_key3 : AlternativeKey(line, kIncomePayeeAlternativeColumn),
                 IncomeRecord(line, {}), stamp});
  });
  std::printf("written agents %lld, payees %lld, status records updated %lld\n", static_cast<long long>(agents),
              static_cast<long long>(payees), static_cast<long long>(income));
  if (!ok) {
    PQfinish(conn);
    return 1;
  }
  PGconn* imported = PQconnectdb(argv[4]);
  if (PQstatus(imported) != CONNECTION_OK) {
    std::fprintf(stderr, "necessary work: %s", PQerrorMessage(imported));
    return 1;
  }
  const std::string s = schema + ".";
  bool same = SameKeys(conn, imported, "agents", s + "f1_anagsost_dat", "encode(k1 || k2 || k3, 'hex')", "true");
  same = SameKeys(conn, imported, "payees", s + "f2_anagperc_dat", "encode(k1 || k2 || k3, 'hex')", "true") && same;
  same = SameKeys(conn, imported, "status", s + "f3_statocu_dat", "encode(k1, 'hex')", "true") && same;
  same = SameKeys(conn, imported, "income", s + "f4_certif_dat", "encode(k1 || k2, 'hex')", "ilin = 26") && same;
  PQfinish(imported);
  PQfinish(conn);
  std::printf(same ? "keys equal\n" : "keys differ\n");
  return same ? 0 : 3;
}
