/*
 * Reads the server section of a configuration text and turns its parts into connection texts.
 * ReadServerSettings takes the section name from [Instance] Name and then reads that section's
 * keys. It decodes the two #-wrapped values with DecodeConfigText, the reverse of
 * EncodeConfigText. BuildConnectionText writes an OLE DB text for SQL Server or an ODBC text for
 * the other products, and ShownConnectionText builds the same text with the password masked.
 * OdbcConnectionText derives an ODBC text for any product, and ConnectionItem reads one item back
 * out of such a text through SplitItems.
 */
#include "env/server_config.h"

#include <vector>

#include "env/settings.h"
#include "platform/cp1252.h"

namespace zefora {

namespace {

constexpr char kHiddenPassword[] = "********";

// Only spaces are trimmed; an all-space text gives an empty view.
std::string_view Trim(std::string_view s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

bool IsYes(const std::string& value) { return EqualsIgnoreCaseCp1252(value, "Y"); }

// One "key=value" item of a connection text, with the offsets of its value.
struct Item {
  std::string_view key;    // trimmed
  size_t value_begin = 0;  // offsets into the text
  size_t value_end = 0;
};

// Splits a connection text into items at ';' outside braces.
std::vector<Item> SplitItems(std::string_view text) {
  std::vector<Item> items;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eq = text.find('=', pos);
    size_t semi = text.find(';', pos);
    // A ';' before the next '=' ends an item that has no '='. In "X;A=1" the "X" is skipped and
    // scanning resumes at "A".
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // An item without '=': skip it.
      if (semi == std::string_view::npos) break;
      pos = semi + 1;
      continue;
    }
    Item item;
    // The value's offsets start right after '=' and so include any leading spaces, which
    // ConnectionItem trims.
    item.key = Trim(text.substr(pos, eq - pos));
    size_t value = eq + 1;
    size_t end;
    size_t first = text.find_first_not_of(' ', value);
    // A braced value runs past its '}' up to the next ';', so a ';' inside braces does not split
    // it: "A=1;B={x;y};C=2" gives B the range "{x;y}". An unclosed brace takes the rest of the
    // text.
    if (first != std::string_view::npos && text[first] == '{') {
      size_t close = text.find('}', first + 1);
      end = close == std::string_view::npos ? text.size() : close + 1;
      size_t next = text.find(';', end);
      end = next == std::string_view::npos ? text.size() : next;
    } else {
      end = semi == std::string_view::npos ? text.size() : semi;
    }
    item.value_begin = value;
    item.value_end = end;
    items.push_back(item);
    pos = end + 1;
  }
  return items;
}

// A value as an ODBC connection text must hold it: in braces when it holds
// a character that would end or open an item, '}' doubled inside them.
std::string OdbcValue(const std::string& value) {
  // Leading or trailing spaces also need braces, because Trim would lose them when the item is
  // read back. An empty value stays plain.
  bool plain = value.find_first_of(";{}=") == std::string::npos && (value.empty() || value.front() != ' ') &&
               (value.empty() || value.back() != ' ');
  if (plain) return value;
  std::string out = "{";
  for (char c : value) {
    out.push_back(c);
    // "x}y" becomes "{x}}y}".
    if (c == '}') out.push_back('}');
  }
  out.push_back('}');
  return out;
}

}  // namespace

std::string DecodeConfigText(std::string_view value) {
  // Text not wrapped in '#' at both ends comes back unchanged. A lone "#" passes this test and
  // then fails the length check below.
  if (value.empty() || value.front() != '#' || value.back() != '#') return std::string(value);
  // Character at 1-based position p, as its code (0..255); -1 past the end.
  auto code = [&](size_t p) -> int {
    if (p < 1 || p > value.size()) return -1;
    return static_cast<unsigned char>(value[p - 1]);
  };
  if (code(2) < 0 || code(3) < 0) return "";
  // The low nibble of the second character is an offset d. The count n is the third character
  // minus d, modulo 16, so at most 15 bytes are decoded.
  int d = code(2) & 15;
  int n = (code(3) - d) & 15;
  std::string out;
  for (int i = 1; i <= n; ++i) {
    int low = code(static_cast<size_t>(2 * i + 2));
    int high = code(static_cast<size_t>(2 * i + 3));
    if (low < 0 || high < 0) return "";
    // Each byte takes its low nibble from the first character of a pair and its high nibble from
    // the low nibble of the second. For "#@BADBD#": d = 0 and n = 'B' & 15 = 2; 'A','D' give 0x41
    // and 'B','D' give 0x42, so the result is "AB".
    out.push_back(static_cast<char>(((high * 16) & 255) | (low & 15)));
  }
  return out;
}

std::string EncodeConfigText(std::string_view plain) {
  // More than 15 characters do not fit the 4-bit count, so "" is returned.
  if (plain.size() > 15) return "";
  std::string out = "#@";  // '@' carries d = 0
  out.push_back(static_cast<char>('@' + plain.size()));
  for (char ch : plain) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Each byte becomes two characters, '@' plus a nibble, low nibble first: 'A' (0x41) gives
    // "AD".
    out.push_back(static_cast<char>('@' + (c & 15)));
    out.push_back(static_cast<char>('@' + (c >> 4)));
  }
  out.push_back('#');
  return out;
}

std::string ServerConfigPath(const std::string& archive_drive, const std::string& complete_path) {
  std::string full = archive_drive + complete_path;
  // The root ends at the first backslash found from index 3, past a drive prefix such as "C:\".
  // "C:" plus "\DATI\ANNO" gives the root "C:\DATI\", and "C:\DATI", with no later backslash, also
  // gives "C:\DATI\".
  size_t slash = full.size() >= 4 ? full.find('\\', 3) : std::string::npos;
  std::string root = slash == std::string::npos ? full + "\\" : full.substr(0, slash + 1);
  return root + kServerConfigFileName;
}

ServerSettings ReadServerSettings(std::string_view config_text) {
  ServerSettings s;
  // A setting whose key is missing keeps its default. Every key after Name is read from the
  // section named by the instance.
  IniTextValue(config_text, "Instance", "Name", &s.instance);
  const std::string& section = s.instance;

  std::string value;
  // Only "Y", in either case, counts as yes; "YES" gives false.
  if (IniTextValue(config_text, section, "DbUnico", &value)) s.DbUnico = IsYes(value);
  value.clear();
  if (IniTextValue(config_text, section, "CodiceStudio", &value)) s.CodiceStudio = DecodeConfigText(value);
  value.clear();
  if (IniTextValue(config_text, section, "TipoSql", &value)) {
    std::string kind = UpperCp1252(value);
    if (kind == "MYSQL") {
      s.TipoSql = kMySql;
    } else if (kind == "POSTGRESQL") {
      s.TipoSql = kPostgreSql;
    } else if (kind == "SQLITE") {
      s.TipoSql = kSqlite;
    } else {
      // Any other text, including an empty one, selects SQL Server.
      s.TipoSql = kSqlServer;
    }
  }
  IniTextValue(config_text, section, "MachineName", &s.MachineName);
  value.clear();
  if (IniTextValue(config_text, section, "IntegratedAuth", &value)) s.IntegratedAuth = IsYes(value);
  IniTextValue(config_text, section, "SqlUser", &s.SqlUser);
  value.clear();
  if (IniTextValue(config_text, section, "SqlPwd", &value)) s.SqlPwd = DecodeConfigText(value);
  return s;
}

std::string ServerWithInstance(SqlProduct product, const std::string& machine_name, const std::string& instance) {
  // The instance "0" means the machine name alone, and SQLite never takes an instance. "SRV" with
  // "SQL" gives "SRV\SQL".
  if (product == kSqlite || instance == "0") return machine_name;
  return machine_name + "\\" + instance;
}

std::string BuildConnectionText(const ConnectionParts& p) {
  std::string text;
  switch (p.product) {
    case kSqlServer:
      text = "Provider=SQLOLEDB.1;Persist Security Info=False;";
      // With integrated security no user or password is written, even when one is given.
      if (p.integrated_auth) {
        text += "Integrated Security=SSPI;";
      } else {
        if (!p.user.empty()) text += "User ID=" + p.user + ";";
        if (!p.password.empty()) text += "Password=" + p.password + ";";
      }
      if (!p.catalog.empty()) text += "Initial Catalog=" + p.catalog + ";";
      // Data Source comes last, with no closing ';'. SQL Server values are written without braces.
      text += "Data Source=" + p.server;
      break;
    case kMySql:
    case kPostgreSql: {
      bool mysql = p.product == kMySql;
      text = std::string("DRIVER={") + (mysql ? kMySqlDriverName : kPostgreSqlDriverName) + "};";
      text += "SERVER=" + p.server;
      // A server text that already holds a port item, such as "db;port=3307", keeps it. The check
      // is done on the upper-cased text.
      if (UpperCp1252(p.server).find(";PORT=") == std::string::npos) text += mysql ? ";PORT=3306" : ";PORT=5432";
      text += ";";
      text += "DATABASE=" + p.database + ";";
      // The login as an ODBC connection text must hold it: a password with
      // ";" or "}" in braces, so that it is not cut into other items.
      text += (mysql ? "USER=" : "UID=") + OdbcValue(p.user) + ";";
      // The password item is last, without a ';', and is left out when empty. The user item is
      // always written.
      if (!p.password.empty()) text += (mysql ? "PASSWORD=" : "PWD=") + OdbcValue(p.password);
      break;
    }
    case kSqlite:
      // For SQLite the server field carries the database path.
      text = std::string("DRIVER={") + kSqliteDriverName + "};DATABASE=" + p.server;
      break;
  }
  return text;
}

std::string ShownConnectionText(const ConnectionParts& parts) {
  // An empty password is shown as absent rather than as asterisks, because no Password item is
  // built for it.
  if (parts.password.empty()) return BuildConnectionText(parts);
  ConnectionParts shown = parts;
  shown.password = kHiddenPassword;
  return BuildConnectionText(shown);
}

std::string OdbcConnectionText(const ConnectionParts& parts, const std::string& connection_text,
                               const std::string& sqlite_host_path) {
  switch (parts.product) {
    case kMySql:
    case kPostgreSql:
      return connection_text;
    case kSqlite:
      // SQLite takes the host path given here rather than parts.server.
      return std::string("DRIVER={") + kSqliteDriverName + "};Database=" + OdbcValue(sqlite_host_path) + ";NoCreat=1";
    case kSqlServer:
      break;
  }
  std::string server = parts.server;
  // A "tcp:" prefix, in any case, is dropped, and a ",port" suffix becomes its own item. "tcp:srv,
  // 1433" gives SERVER=srv;Port=1433.
  if (EqualsIgnoreCaseCp1252(std::string_view(server).substr(0, 4), "tcp:")) server.erase(0, 4);
  std::string port;
  size_t comma = server.find(',');
  if (comma != std::string::npos) {
    port = std::string(Trim(std::string_view(server).substr(comma + 1)));
    server.erase(comma);
  }
  std::string text = std::string("DRIVER={") + kSqlServerDriverName + "};SERVER=" + OdbcValue(server) + ";";
  if (!port.empty()) text += "Port=" + OdbcValue(port) + ";";
  if (parts.integrated_auth) {
    text += "Trusted_Connection=Yes;";
  } else {
    if (!parts.user.empty()) text += "UID=" + OdbcValue(parts.user) + ";";
    if (!parts.password.empty()) text += "PWD=" + OdbcValue(parts.password) + ";";
  }
  if (!parts.catalog.empty()) text += "DATABASE=" + OdbcValue(parts.catalog) + ";";
  // The SERVER item always ends in ';', so there is always one to remove.
  text.pop_back();  // no closing ';'
  return text;
}

std::string ConnectionItem(std::string_view connection_text, std::string_view key) {
  for (const Item& item : SplitItems(connection_text)) {
    // The first item whose key matches, ignoring case, is used; a missing key gives "".
    if (!EqualsIgnoreCaseCp1252(item.key, key)) continue;
    std::string_view value = Trim(connection_text.substr(item.value_begin, item.value_end - item.value_begin));
    // One pair of surrounding braces is removed, and a doubled '}' inside stays as written.
    if (value.size() >= 2 && value.front() == '{' && value.back() == '}') value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return "";
}

}  // namespace zefora
