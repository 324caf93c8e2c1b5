// The two rules by which amounts held as 8-byte doubles are compared and
// shown: rounding to a field's decimals, and the 8-decimal limit.
#pragma once

namespace zefora {

// The value as the pattern "###############0.0#######" writes it and reading
// that text back gives it: the number is taken at 15 significant digits and
// rounded, halves away from zero, to at most 8 decimals. Infinities and NaN
// come back unchanged.
double LimitToEightDecimals(double value);

// Rounding of a double field to its decimals, `iDec` being the number of
// decimals plus one (3 for amounts in cents). A value without a fractional
// part, as written with 15 significant digits, is returned as it is; else,
// with iDec <= 0, sign * Int(|v|); otherwise, with p = 10^(iDec - 1),
// sign * Int(|v| * p + 0.1) / p.
double RoundToFieldDecimals(double value, int iDec);

// True for the two forms of nearly every stored amount: a whole number below
// 1e15, and a number of whole cents below 1e11 (the double nearest to a
// decimal with at most two decimals). Both rules above leave such a value
// as it is (RoundToFieldDecimals with iDec 3 or, for a whole number, any
// iDec), and answer it without a conversion to text.
bool IsPlainAmount(double value);

}  // namespace zefora
