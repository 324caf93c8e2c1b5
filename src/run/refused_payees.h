// RefusedPayees: the payees whose PERC-ANA line a run did not import for a
// reason that needs action (a refused lock, a blank fiscal code, a refused
// write ...).
//
// An income line (CU-AUT, CU-PRO) that names such a payee is not imported
// either: stored now it would carry no payee (a new payee that was not
// created) or the payee as it was before its line (an update that was not
// made), and the payee's line imported later from the reject files would
// never reach it. Refused too, it waits in the reject files beside the
// payee's line, and importing both gives the archives that one run of the
// mended files gives.
//
// A payee is named as the income lines name it (payee_link.h): by its
// fiscal code and type (key 3), or, in a line whose fiscal code and type
// are blank, by its alternative identification code (key 2). Both compare
// without regard to case, as the payee's keys do.
#pragma once

#include <set>
#include <string>

#include "import/payee_link.h"

namespace zefora {

class RefusedPayees {
 public:
  // The payee of a refused PERC-ANA line, by its keys (PayeeLineKeys).
  void Add(const PayeeKeys& payee_line);

  // True when an income line of keys `income_line` (ReadPayeeKeys) names
  // one of the payees added.
  bool Names(const PayeeKeys& income_line) const;

  bool empty() const { return by_fiscal_code_.empty() && by_alternative_code_.empty(); }

 private:
  std::set<std::string> by_fiscal_code_;
  std::set<std::string> by_alternative_code_;
};

}  // namespace zefora
