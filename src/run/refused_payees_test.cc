#include "run/refused_payees.h"

#include <string>

#include <gtest/gtest.h>

namespace zefora {
namespace {

// Keys as the lines hold them: A is 17 characters, B 23.
PayeeKeys Keys(const std::string& a, const std::string& b) {
  PayeeKeys keys{a, b};
  keys.A.resize(17, ' ');
  keys.B.resize(23, ' ');
  return keys;
}

TEST(RefusedPayeesTest, AnIncomeLineNamesARefusedPayeeByTheKeyItSearchesWith) {
  RefusedPayees refused;
  EXPECT_TRUE(refused.empty());
  refused.Add(Keys("BNCLRA75B41L219Z1", "ESTERO-0001"));
  refused.Add(Keys("                1", "ESTERO-0002"));  // its fiscal code is blank
  refused.Add(Keys("VRDGLI85E52F839N1", ""));
  EXPECT_FALSE(refused.empty());

  struct Case {
    const char* what;
    PayeeKeys income_line;
    bool names;
  };
  const Case cases[] = {
      {"by fiscal code and type", Keys("BNCLRA75B41L219Z1", ""), true},
      {"in another case", Keys("bnclra75b41l219z1", ""), true},
      {"of another type", Keys("BNCLRA75B41L219Z2", ""), false},
      {"another payee", Keys("RSSMRA80A01H501U1", ""), false},
      {"by alternative code", Keys("", "ESTERO-0001"), true},
      {"by the code of a payee without fiscal code", Keys("", "estero-0002"), true},
      // A line that holds a fiscal code is searched by it alone.
      {"fiscal code of another, code of a refused one", Keys("RSSMRA80A01H501U1", "ESTERO-0001"), false},
      {"another alternative code", Keys("", "ESTERO-0003"), false},
      // A blank alternative code names nobody, though a refused payee has one.
      {"no payee", Keys("", ""), false},
  };
  for (const Case& c : cases) EXPECT_EQ(refused.Names(c.income_line), c.names) << c.what;
}

}  // namespace
}  // namespace zefora
