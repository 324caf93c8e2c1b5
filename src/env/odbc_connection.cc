/*
 * Runs SQL over ODBC for a program whose text is CP1252. Open connects with a connection string
 * and picks either narrow calls with UTF-8 text (SQLite drivers) or wide UTF-16 calls for
 * everything else. That choice, kept in narrow_, then steers every conversion of statement text,
 * parameters, column names, values and diagnostics. Execute binds each parameter as text input and
 * runs the statement directly. It then describes the result columns as RecordSet fields and
 * fetches every row, reading each value by the ADO-style type AdoTypeOfSqlType gave its column.
 * Failures come back as a SqlError built from the handle's first diagnostic record.
 */
#include "env/odbc_connection.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "env/server_config.h"
#include "platform/cp1252.h"

namespace zefora {

namespace {

using WideText = std::basic_string<SQLWCHAR>;

// ---- CP1252 <-> UTF-16 (through UTF-8, the program's host encoding) ----

WideText ToWide(const std::string& cp1252) {
  // Decodes the UTF-8 by hand: the lead byte gives the sequence length and its payload bits, and
  // each following byte adds six bits. For C3 A8, (0x03 << 6) | 0x28 gives 0xE8.
  std::string utf8 = Cp1252ToUtf8(cp1252);
  WideText out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else {
      cp = c & 0x07;
      len = 4;
    }
    // The bound on i stops a sequence cut short at the end of the string from reading past it.
    for (size_t k = 1; k < len && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += len;
    // Code points above 0xFFFF become a surrogate pair. 0x1F600 less 0x10000 is 0xF600, giving
    // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<SQLWCHAR>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<SQLWCHAR>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<SQLWCHAR>(cp));
    }
  }
  return out;
}

std::string FromWide(const SQLWCHAR* text, size_t length) {
  std::string utf8;
  utf8.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t cp = text[i];
    // A high surrogate followed by a low one is joined back into one code point: D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;  // a lone surrogate
    }
    AppendUtf8(cp, &utf8);
  }
  std::string out;
  Utf8ToCp1252(utf8, &out);  // characters CP1252 lacks become '?'
  return out;
}

std::string FromWide(const WideText& text) { return FromWide(text.data(), text.size()); }

// UTF-8 bytes of a narrow driver -> CP1252 ('?' for what CP1252 lacks).
std::string FromUtf8(const char* text, size_t length) {
  std::string out;
  // strnlen stops at the first zero byte inside `length`, so the zero padding of a fixed buffer
  // never reaches the text.
  Utf8ToCp1252(std::string_view(text, strnlen(text, length)), &out);
  return out;
}

// Drivers that offer only the narrow calls. Through them the driver manager
// would squeeze wide text into single bytes, so they get UTF-8 text in the
// narrow calls, which is what their databases hold.
bool IsNarrowDriver(const std::string& odbc_text) {
  // The DRIVER item is compared without regard to case. Any other driver name selects the wide
  // calls.
  std::string driver = ConnectionItem(odbc_text, "DRIVER");
  return EqualsIgnoreCaseCp1252(driver, "SQLite3") || EqualsIgnoreCaseCp1252(driver, "SQLite");
}

// ---- diagnostics ----

// The first diagnostic record of a handle as an error; `fallback` when the
// driver left none. A narrow driver's texts are UTF-8.
SqlError Diagnostic(bool narrow, SQLSMALLINT handle_type, SQLHANDLE handle, const char* fallback) {
  // Reads only record 1. The byte buffer holds 2048 and the wide one 1024 units, and the length
  // the driver reports is clipped to the buffer less its terminator, since ODBC reports the full
  // length even when the text was cut. On success, number is the native code and description is
  // "[state] message". With a null handle or a failed call, number is -1 and the fallback is used.
  SqlError error;
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQL_ERROR;
  std::string state;
  std::string message;
  if (handle != nullptr && narrow) {
    SQLCHAR state_a[6] = {0};
    SQLCHAR message_a[2048] = {0};
    rc = SQLGetDiagRec(handle_type, handle, 1, state_a, &native, message_a, static_cast<SQLSMALLINT>(sizeof message_a),
                       &length);
    if (SQL_SUCCEEDED(rc)) {
      size_t chars = std::min<size_t>(static_cast<size_t>(length < 0 ? 0 : length), sizeof message_a - 1);
      // SQLSTATE is always five characters.
      state = FromUtf8(reinterpret_cast<const char*>(state_a), 5);
      message = FromUtf8(reinterpret_cast<const char*>(message_a), chars);
    }
  } else if (handle != nullptr) {
    SQLWCHAR state_w[6] = {0};
    SQLWCHAR message_w[1024] = {0};
    rc = SQLGetDiagRecW(handle_type, handle, 1, state_w, &native, message_w,
                        static_cast<SQLSMALLINT>(sizeof message_w / sizeof message_w[0]), &length);
    if (SQL_SUCCEEDED(rc)) {
      size_t chars =
          std::min<size_t>(static_cast<size_t>(length < 0 ? 0 : length), sizeof message_w / sizeof message_w[0] - 1);
      state = FromWide(state_w, 5);
      message = FromWide(message_w, chars);
    }
  }
  if (!SQL_SUCCEEDED(rc)) {
    error.number = -1;
    error.description = fallback;
    return error;
  }
  error.number = native;
  error.description = "[" + state + "] " + message;
  return error;
}

// ---- one value of a fetched row ----

enum class Fetch { kInteger, kBoolean, kDouble, kDecimal, kText, kBytes, kDate, kTime, kTimestamp };

// Groups the column types into the way each is read. Anything not listed, such as the character
// types, kAdGuid and kAdVariant, is read as text.
Fetch FetchOf(int32_t ado_type) {
  switch (ado_type) {
    case kAdSmallInt:
    case kAdInteger:
    case kAdTinyInt:
    case kAdUnsignedTinyInt:
    case kAdUnsignedSmallInt:
    case kAdUnsignedInt:
    case kAdBigInt:
    case kAdUnsignedBigInt:
      return Fetch::kInteger;
    case kAdBoolean:
      return Fetch::kBoolean;
    case kAdSingle:
    case kAdDouble:
      return Fetch::kDouble;
    case kAdNumeric:
      return Fetch::kDecimal;
    case kAdBinary:
    case kAdVarBinary:
    case kAdLongVarBinary:
      return Fetch::kBytes;
    case kAdDbDate:
      return Fetch::kDate;
    case kAdDbTime:
      return Fetch::kTime;
    case kAdDbTimeStamp:
      return Fetch::kTimestamp;
    default:
      return Fetch::kText;
  }
}

// Reads a variable-length value in pieces. Null sets *is_null.
bool GetLongData(bool narrow, SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT c_type, std::string* bytes, bool* is_null,
                 SqlError* error) {
  // Each SQLGetData call goes on where the previous one stopped. Character buffers keep room for a
  // terminator, so a narrow piece is at most 4095 bytes. A narrow value of 10000 bytes comes as
  // 4095, 4095 and 1810, and only the last returns SQL_SUCCESS.
  char buffer[4096];
  const size_t terminator = c_type == SQL_C_WCHAR ? sizeof(SQLWCHAR) : (c_type == SQL_C_CHAR ? 1 : 0);
  bytes->clear();
  *is_null = false;
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(stmt, column, c_type, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) return true;
    if (!SQL_SUCCEEDED(rc)) {
      *error = Diagnostic(narrow, SQL_HANDLE_STMT, stmt, "lettura di un campo non riuscita");
      return false;
    }
    if (indicator == SQL_NULL_DATA) {
      *is_null = true;
      return true;
    }
    size_t room = sizeof buffer - terminator;
    size_t got =
        (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room) ? room : static_cast<size_t>(indicator);
    // Drops a trailing partial wide unit, so the string always holds whole units.
    if (c_type == SQL_C_WCHAR) got -= got % sizeof(SQLWCHAR);
    bytes->append(buffer, got);
    if (rc == SQL_SUCCESS) return true;  // SUCCESS_WITH_INFO: more to come
  }
}

// Fixed-size kinds are read in one call into a C variable or struct, and a null indicator becomes
// Null after the switch. Variable kinds go through GetLongData and return from inside their case.
// Decimals are read as text, so their digits pass through as the driver writes them.
bool GetValue(bool narrow, SQLHSTMT stmt, SQLUSMALLINT column, int32_t ado_type, FieldValue* value, SqlError* error) {
  SQLLEN indicator = 0;
  SQLRETURN rc = SQL_SUCCESS;
  switch (FetchOf(ado_type)) {
    case Fetch::kInteger: {
      SQLBIGINT n = 0;
      rc = SQLGetData(stmt, column, SQL_C_SBIGINT, &n, sizeof n, &indicator);
      if (SQL_SUCCEEDED(rc) && indicator != SQL_NULL_DATA) *value = FieldValue::Integer(n);
      break;
    }
    case Fetch::kBoolean: {
      unsigned char bit = 0;
      rc = SQLGetData(stmt, column, SQL_C_BIT, &bit, sizeof bit, &indicator);
      if (SQL_SUCCEEDED(rc) && indicator != SQL_NULL_DATA) *value = FieldValue::Boolean(bit != 0);
      break;
    }
    case Fetch::kDouble: {
      double d = 0;
      rc = SQLGetData(stmt, column, SQL_C_DOUBLE, &d, sizeof d, &indicator);
      if (SQL_SUCCEEDED(rc) && indicator != SQL_NULL_DATA) *value = FieldValue::Double(d);
      break;
    }
    case Fetch::kDate: {
      SQL_DATE_STRUCT d{};
      rc = SQLGetData(stmt, column, SQL_C_TYPE_DATE, &d, sizeof d, &indicator);
      if (SQL_SUCCEEDED(rc) && indicator != SQL_NULL_DATA) {
        Timestamp t;
        t.year = d.year;
        t.month = d.month;
        t.day = d.day;
        *value = FieldValue::Date(t);
      }
      break;
    }
    case Fetch::kTime: {
      SQL_TIME_STRUCT d{};
      rc = SQLGetData(stmt, column, SQL_C_TYPE_TIME, &d, sizeof d, &indicator);
      if (SQL_SUCCEEDED(rc) && indicator != SQL_NULL_DATA) {
        Timestamp t;  // on day zero, as a time alone is held
        t.hour = d.hour;
        t.minute = d.minute;
        t.second = d.second;
        *value = FieldValue::Date(t);
      }
      break;
    }
    case Fetch::kTimestamp: {
      SQL_TIMESTAMP_STRUCT d{};
      rc = SQLGetData(stmt, column, SQL_C_TYPE_TIMESTAMP, &d, sizeof d, &indicator);
      if (SQL_SUCCEEDED(rc) && indicator != SQL_NULL_DATA) {
        Timestamp t;
        t.year = d.year;
        t.month = d.month;
        t.day = d.day;
        t.hour = d.hour;
        t.minute = d.minute;
        t.second = d.second;
        t.fraction = d.fraction;
        *value = FieldValue::Date(t);
      }
      break;
    }
    case Fetch::kDecimal:
    case Fetch::kText:
    case Fetch::kBytes: {
      // Recomputed because the switch did not keep the kind in a variable.
      Fetch fetch = FetchOf(ado_type);
      std::string bytes;
      bool is_null = false;
      SQLSMALLINT c_type = fetch == Fetch::kBytes ? SQL_C_BINARY : (narrow ? SQL_C_CHAR : SQL_C_WCHAR);
      if (!GetLongData(narrow, stmt, column, c_type, &bytes, &is_null, error)) return false;
      if (is_null) {
        *value = FieldValue::Null();
        return true;
      }
      if (fetch == Fetch::kBytes) {
        *value = FieldValue::Bytes(std::move(bytes));
        return true;
      }
      std::string text;
      if (narrow) {
        Utf8ToCp1252(bytes, &text);
      } else {
        // The bytes are copied back into wide units with memcpy, so the string's byte data need
        // not be aligned for SQLWCHAR.
        WideText wide(bytes.size() / sizeof(SQLWCHAR), 0);
        if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(SQLWCHAR));
        text = FromWide(wide);
      }
      *value = fetch == Fetch::kDecimal ? FieldValue::Decimal(std::move(text)) : FieldValue::Text(std::move(text));
      return true;
    }
  }
  if (!SQL_SUCCEEDED(rc)) {
    *error = Diagnostic(narrow, SQL_HANDLE_STMT, stmt, "lettura di un campo non riuscita");
    return false;
  }
  // Applies only to the fixed-size kinds; the variable kinds have already returned.
  if (indicator == SQL_NULL_DATA) *value = FieldValue::Null();
  return true;
}

// ---- the statement handle, freed on every path ----

class Statement {
 public:
  // A failed allocation leaves a null handle, which Execute checks. The destructor closes any
  // cursor and frees the handle, so every early return in Execute releases it.
  explicit Statement(SQLHDBC dbc) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_))) stmt_ = SQL_NULL_HSTMT;
  }
  ~Statement() {
    if (stmt_ != SQL_NULL_HSTMT) {
      SQLFreeStmt(stmt_, SQL_CLOSE);
      SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return stmt_; }

 private:
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// Describes columns 1 to `count` into the result's fields, in order. Nullable columns get both
// null flags and unknown ones only MayBeNull. The long types are flagged as long. Numeric
// precision is capped at 255, so a column size of 1000 gives 255, and the scale comes from the
// decimal digits.
bool DescribeColumns(bool narrow, SQLHSTMT stmt, SQLSMALLINT count, RecordSet* result, SqlError* error) {
  for (SQLSMALLINT i = 1; i <= count; ++i) {
    SQLSMALLINT name_length = 0;
    SQLSMALLINT sql_type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    std::string name;
    SQLRETURN rc;
    if (narrow) {
      SQLCHAR name_a[512] = {0};
      rc = SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(i), name_a, static_cast<SQLSMALLINT>(sizeof name_a),
                          &name_length, &sql_type, &size, &digits, &nullable);
      name = FromUtf8(reinterpret_cast<const char*>(name_a),
                      std::min<size_t>(static_cast<size_t>(name_length < 0 ? 0 : name_length), sizeof name_a - 1));
    } else {
      SQLWCHAR name_w[256] = {0};
      rc = SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(i), name_w,
                           static_cast<SQLSMALLINT>(sizeof name_w / sizeof name_w[0]), &name_length, &sql_type, &size,
                           &digits, &nullable);
      name = FromWide(name_w, std::min<size_t>(static_cast<size_t>(name_length < 0 ? 0 : name_length),
                                               sizeof name_w / sizeof name_w[0] - 1));
    }
    if (!SQL_SUCCEEDED(rc)) {
      *error = Diagnostic(narrow, SQL_HANDLE_STMT, stmt, "descrizione delle colonne non riuscita");
      return false;
    }
    FieldInfo field;
    field.Name = std::move(name);
    field.Type = AdoTypeOfSqlType(sql_type);
    field.DefinedSize = static_cast<int64_t>(size);
    if (nullable == SQL_NULLABLE) field.Attributes |= kAdFldIsNullable | kAdFldMayBeNull;
    if (nullable == SQL_NULLABLE_UNKNOWN) field.Attributes |= kAdFldMayBeNull;
    if (sql_type == SQL_LONGVARCHAR || sql_type == SQL_WLONGVARCHAR || sql_type == SQL_LONGVARBINARY) {
      field.Attributes |= kAdFldLong;
    }
    if (field.Type == kAdNumeric) {
      field.Precision = static_cast<uint8_t>(size > 255 ? 255 : size);
      field.NumericScale = static_cast<int8_t>(digits);
    }
    result->AppendField(std::move(field));
  }
  return true;
}

}  // namespace

// Maps both the ODBC 2 and ODBC 3 date and time codes. Any type not listed gives kAdVariant, which
// FetchOf reads as text.
int32_t AdoTypeOfSqlType(int sql_type) {
  switch (sql_type) {
    case SQL_CHAR:
      return kAdChar;
    case SQL_WCHAR:
      return kAdWChar;
    case SQL_VARCHAR:
      return kAdVarChar;
    case SQL_WVARCHAR:
      return kAdVarWChar;
    case SQL_LONGVARCHAR:
      return kAdLongVarChar;
    case SQL_WLONGVARCHAR:
      return kAdLongVarWChar;
    case SQL_SMALLINT:
      return kAdSmallInt;
    case SQL_INTEGER:
      return kAdInteger;
    case SQL_TINYINT:
      return kAdTinyInt;
    case SQL_BIGINT:
      return kAdBigInt;
    case SQL_BIT:
      return kAdBoolean;
    case SQL_REAL:
      return kAdSingle;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return kAdDouble;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      return kAdNumeric;
    case SQL_TYPE_DATE:
    case SQL_DATE:
      return kAdDbDate;
    case SQL_TYPE_TIME:
    case SQL_TIME:
      return kAdDbTime;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      return kAdDbTimeStamp;
    case SQL_BINARY:
      return kAdBinary;
    case SQL_VARBINARY:
      return kAdVarBinary;
    case SQL_LONGVARBINARY:
      return kAdLongVarBinary;
    case SQL_GUID:
      return kAdGuid;
    default:
      return kAdVariant;
  }
}

// Declares ODBC 3 behaviour before any connection is allocated. If allocation fails, env_ is not
// set here, and Open refuses while env_ is null.
OdbcConnection::OdbcConnection() {
  SQLHENV env = SQL_NULL_HENV;
  if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    env_ = env;
  }
}

OdbcConnection::~OdbcConnection() {
  // Runs Close first, because the connection handle has to be freed before the environment it came
  // from.
  Close();
  if (env_ != nullptr) SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(env_));
}

// Refuses a second Open while one is open. The login timeout is set before connecting, and
// NOPROMPT keeps the driver from opening a dialog. narrow_ is chosen here and governs the
// connection until the next Open.
bool OdbcConnection::Open(const std::string& odbc_text, SqlError* error) {
  if (open_) {
    error->number = -1;
    error->description = "la connessione \xE8 gi\xE0 aperta";
    return false;
  }
  if (env_ == nullptr) {
    error->number = -1;
    error->description = "driver manager ODBC non disponibile";
    return false;
  }
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, static_cast<SQLHENV>(env_), &dbc))) {
    *error = Diagnostic(false, SQL_HANDLE_ENV, static_cast<SQLHENV>(env_), "connessione ODBC non allocata");
    return false;
  }
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
  narrow_ = IsNarrowDriver(odbc_text);
  SQLRETURN rc;
  if (narrow_) {
    std::string utf8 = Cp1252ToUtf8(odbc_text);
    rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(utf8.data()), static_cast<SQLSMALLINT>(utf8.size()),
                          nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  } else {
    WideText wide = ToWide(odbc_text);
    rc = SQLDriverConnectW(dbc, nullptr, wide.data(), static_cast<SQLSMALLINT>(wide.size()), nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT);
  }
  if (!SQL_SUCCEEDED(rc)) {
    *error = Diagnostic(narrow_, SQL_HANDLE_DBC, dbc, "connessione non riuscita");
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return false;
  }
  // The handle is kept only after a successful connect; on failure it was freed above.
  dbc_ = dbc;
  open_ = true;
  return true;
}

void OdbcConnection::Close() {
  // Returns at once when there is no handle, so repeated calls and the destructor's call do
  // nothing further.
  if (dbc_ == nullptr) return;
  SQLHDBC dbc = static_cast<SQLHDBC>(dbc_);
  if (open_) SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  dbc_ = nullptr;
  open_ = false;
}

bool OdbcConnection::Execute(const std::string& statement, const std::vector<std::string>& parameters,
                             RecordSet* result, SqlError* error) {
  *result = RecordSet();
  if (!open_) {
    error->number = -1;
    error->description = "la connessione \xE8 chiusa";
    return false;
  }
  Statement stmt(static_cast<SQLHDBC>(dbc_));
  if (stmt.get() == SQL_NULL_HSTMT) {
    *error = Diagnostic(narrow_, SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_), "istruzione non allocata");
    return false;
  }

  // The parameters' buffers must stay in place until the statement has run.
  std::vector<WideText> wide_values;
  std::vector<std::string> narrow_values;
  // The lengths are byte counts without the terminator. Both vectors are reserved to the parameter
  // count, so push_back never reallocates and moves the buffers already bound.
  std::vector<SQLLEN> lengths(parameters.size());
  wide_values.reserve(parameters.size());
  narrow_values.reserve(parameters.size());
  for (size_t i = 0; i < parameters.size(); ++i) {
    SQLRETURN rc;
    if (narrow_) {
      narrow_values.push_back(Cp1252ToUtf8(parameters[i]));
      std::string& value = narrow_values.back();
      lengths[i] = static_cast<SQLLEN>(value.size());
      // An empty value is bound with column size 1 but length 0. The buffer length counts the
      // terminator.
      rc = SQLBindParameter(stmt.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                            value.empty() ? 1 : value.size(), 0, value.data(), static_cast<SQLLEN>(value.size() + 1),
                            &lengths[i]);
    } else {
      wide_values.push_back(ToWide(parameters[i]));
      WideText& value = wide_values.back();
      lengths[i] = static_cast<SQLLEN>(value.size() * sizeof(SQLWCHAR));
      rc = SQLBindParameter(stmt.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                            value.empty() ? 1 : value.size(), 0, value.data(),
                            static_cast<SQLLEN>((value.size() + 1) * sizeof(SQLWCHAR)), &lengths[i]);
    }
    if (!SQL_SUCCEEDED(rc)) {
      *error = Diagnostic(narrow_, SQL_HANDLE_STMT, stmt.get(), "parametro non accettato");
      return false;
    }
  }

  SQLRETURN rc;
  if (narrow_) {
    std::string text = Cp1252ToUtf8(statement);
    rc = SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
  } else {
    WideText text = ToWide(statement);
    rc = SQLExecDirectW(stmt.get(), text.data(), static_cast<SQLINTEGER>(text.size()));
  }
  // For example, an UPDATE matching no row: this counts as success with an empty result.
  if (rc == SQL_NO_DATA) return true;  // a statement that touched no row
  if (!SQL_SUCCEEDED(rc)) {
    *error = Diagnostic(narrow_, SQL_HANDLE_STMT, stmt.get(), "esecuzione non riuscita");
    return false;
  }
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt.get(), &columns))) {
    *error = Diagnostic(narrow_, SQL_HANDLE_STMT, stmt.get(), "risultato non leggibile");
    return false;
  }
  // A statement with no result set leaves the empty RecordSet.
  if (columns <= 0) return true;
  if (!DescribeColumns(narrow_, stmt.get(), columns, result, error)) return false;

  for (;;) {
    rc = SQLFetch(stmt.get());
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      *error = Diagnostic(narrow_, SQL_HANDLE_STMT, stmt.get(), "lettura delle righe non riuscita");
      *result = RecordSet();
      return false;
    }
    RecordSet::Row row(static_cast<size_t>(columns));
    for (SQLSMALLINT i = 0; i < columns; ++i) {
      if (!GetValue(narrow_, stmt.get(), static_cast<SQLUSMALLINT>(i + 1),
                    result->Fields()[static_cast<size_t>(i)].Type, &row[static_cast<size_t>(i)], error)) {
        *result = RecordSet();
        return false;
      }
    }
    result->AddNew(std::move(row));
  }
  // Puts the cursor back on the first row once all rows are loaded.
  result->MoveFirst();
  return true;
}

}  // namespace zefora
