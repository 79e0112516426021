// The ODBC side of the connection: handles, statements and result reading.
#include "odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace ado::detail {

using namespace automation;

namespace {

// Joins up to four records as "state: message". Call it right after the failure and before the
// handle is used again or freed, because the records belong to the handle. An overlong message
// arrives cut, which still counts as success here.
Bstr Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string text;
  SQLCHAR state[6], msg[1024];
  SQLINTEGER native;
  SQLSMALLINT len;
  for (SQLSMALLINT i = 1; i <= 4; ++i) {
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, msg, sizeof msg, &len)))
      break;
    if (!text.empty()) text += " ";
    text += reinterpret_cast<char*>(state);
    text += ": ";
    text += reinterpret_cast<char*>(msg);
  }
  if (text.empty()) text = "the database reported a failure";
  return FromUtf8(text);
}

// ReadFirstRowSet asks this last, after integers and decimals are sorted out, so there it selects
// the floating-point types.
bool IsNumericType(SQLSMALLINT t) {
  switch (t) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_BIT:
    case SQL_DOUBLE:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return true;
    default:
      return false;
  }
}

// True when the column's declared type name is DECIMAL or NUMERIC (any case, any precision).
bool DeclaredDecimal(SQLHSTMT h, SQLSMALLINT column) {
  SQLCHAR name[64] = {0};
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLColAttribute(h, SQLUSMALLINT(column), SQL_DESC_TYPE_NAME, name, sizeof name,
                                     &len, nullptr)))
    return false;
  // The driver reports the full length even when the name was cut to the buffer, hence the clamp.
  std::string t(reinterpret_cast<char*>(name),
                size_t(std::clamp<int>(len, 0, int(sizeof name) - 1)));
  for (char& ch : t) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  // Comparing only the start lets "DECIMAL(10,2)" pass too.
  return t.rfind("DECIMAL", 0) == 0 || t.rfind("NUMERIC", 0) == 0;
}

// Frees the statement on every way out, including an exception from Check. Do not copy it: both
// copies would free the same handle.
struct Stmt {
  SQLHSTMT h = SQL_NULL_HSTMT;
  ~Stmt() {
    if (h != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
};

// Text of a decimal without trailing zeros after the point.
std::string TrimDecimal(std::string s) {
  // Without a point the trailing zeros carry value, so "100" stays; in exponent form they may
  // belong to the exponent. Otherwise "12.50" becomes "12.5" and "3.00" becomes "3".
  if (s.find('.') == std::string::npos || s.find_first_of("eE") != std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // Texts such as ".00" or "-.0" have nothing but a sign left by now.
  if (s.empty() || s == "-") s = "0";
  return s;
}

// Text of UTF-8 bytes; plain ASCII is widened directly.
Bstr TextOf(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  if (i == n) return Bstr(s, s + n);
  return FromUtf8(std::string_view(s, n));
}

}  // namespace

OdbcConnection::~OdbcConnection() { Disconnect(); }

// SQL_NO_DATA passes because an UPDATE or DELETE that touches no row may return it. A caller that
// must tell it from success has to test rc before calling. The handle must be the one the failed
// call used, or the message is lost.
void OdbcConnection::Check(SQLRETURN rc, short type, void* handle) {
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
  RaiseAdo(kErrProvider, Diagnostics(type, handle));
}

void OdbcConnection::Connect(const std::string& connectionString, int32_t timeout) {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
    RaiseAdo(kErrProvider, u"The ODBC environment cannot be created.");
  // ODBC wants the version set before a connection handle is allocated from the environment.
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
    Disconnect();
    RaiseAdo(kErrProvider, u"The ODBC connection cannot be created.");
  }
  // The login timeout takes effect only if set before connecting; zero or less keeps the driver's
  // default.
  if (timeout > 0)
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(intptr_t(timeout)),
                      0);
  // A private copy, because the driver call takes a writable buffer and the text is overwritten
  // afterwards; the caller's string is left as it is.
  std::string cs = connectionString;
  SQLCHAR out[1024];
  SQLSMALLINT outLen = 0;
  SQLRETURN rc =
      SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQLSMALLINT(cs.size()),
                       out, sizeof out, &outLen, SQL_DRIVER_NOPROMPT);
  // The completed string may carry a password: wipe it.
  std::memset(out, 0, sizeof out);
  std::fill(cs.begin(), cs.end(), '\0');
  if (!SQL_SUCCEEDED(rc)) {
    // Read the reason first: freeing the handle discards its records.
    Bstr why = Diagnostics(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = nullptr;
    Disconnect();
    RaiseAdo(kErrProvider, u"The database connection cannot be opened: " + why);
  }
  // Set only after success, so that Disconnect calls SQLDisconnect just for a connection that was
  // opened.
  connected_ = true;
}

// Serves the destructor and a Connect that failed halfway. Each handle is cleared once freed, so a
// repeated call does nothing. ODBC requires this order: disconnect, free the connection, then the
// environment.
void OdbcConnection::Disconnect() {
  if (dbc_) {
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = nullptr;
  }
  connected_ = false;
  if (env_) {
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    env_ = nullptr;
  }
}

// Any result the statement yields is dropped with its handle when st goes out of scope.
void OdbcConnection::ExecuteNoRecords(const Bstr& text) {
  Stmt st;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st.h), SQL_HANDLE_DBC, dbc_);
  std::string sql = ToUtf8(text);
  Check(SQLExecDirect(st.h, reinterpret_cast<SQLCHAR*>(sql.data()), SQLINTEGER(sql.size())),
        SQL_HANDLE_STMT, st.h);
}

RowSet OdbcConnection::Query(const Bstr& text) {
  Stmt st;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st.h), SQL_HANDLE_DBC, dbc_);
  std::string sql = ToUtf8(text);
  Check(SQLExecDirect(st.h, reinterpret_cast<SQLCHAR*>(sql.data()), SQLINTEGER(sql.size())),
        SQL_HANDLE_STMT, st.h);
  return ReadFirstRowSet(st.h);
}

// Builds the ODBC call escape with one marker per parameter: two give "{call p(?, ?)}", none gives
// "{call p}". Values are bound as input only, so nothing is written back to the parameters.
RowSet OdbcConnection::CallProcedure(const Bstr& name, const std::vector<ParameterRef>& params) {
  Stmt st;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st.h), SQL_HANDLE_DBC, dbc_);
  std::string sql = "{call " + ToUtf8(name);
  if (!params.empty()) {
    sql += "(";
    for (size_t i = 0; i < params.size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
  }
  sql += "}";
  // Values live until the statement ran.
  std::vector<SQLINTEGER> ints(params.size());
  // The vectors get their full size up front because binding stores the addresses of their
  // elements, which are read only at SQLExecDirect; growing a vector in the loop would move them.
  std::vector<double> reals(params.size());
  std::vector<std::string> texts(params.size());
  std::vector<SQLLEN> ind(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    const Parameter& p = *params[i];
    // ODBC counts parameters from 1.
    SQLUSMALLINT n = SQLUSMALLINT(i + 1);
    bool null = p.Value.IsNull() || p.Value.IsEmpty();
    SQLRETURN rc;
    if (p.Type == adInteger) {
      ints[i] = null ? 0 : p.Value.ToLong();
      // For null the indicator decides and the 0 in ints is ignored.
      ind[i] = null ? SQL_NULL_DATA : 0;
      rc = SQLBindParameter(st.h, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ints[i], 0,
                            &ind[i]);
    } else if (p.Type == adDouble) {
      reals[i] = null ? 0 : p.Value.ToDouble();
      ind[i] = null ? SQL_NULL_DATA : 0;
      rc = SQLBindParameter(st.h, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &reals[i], 0,
                            &ind[i]);
    } else {
      // Every type other than adInteger and adDouble travels as UTF-8 text, and the indicator
      // holds its length in bytes. The declared column size stays at least 1, even for an empty or
      // null value.
      texts[i] = null ? std::string() : ToUtf8(p.Value.ToBstr());
      ind[i] = null ? SQL_NULL_DATA : SQLLEN(texts[i].size());
      rc = SQLBindParameter(st.h, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                            texts[i].size() ? texts[i].size() : 1, 0, texts[i].data(),
                            SQLLEN(texts[i].size()), &ind[i]);
    }
    Check(rc, SQL_HANDLE_STMT, st.h);
  }
  Check(SQLExecDirect(st.h, reinterpret_cast<SQLCHAR*>(sql.data()), SQLINTEGER(sql.size())),
        SQL_HANDLE_STMT, st.h);
  return ReadFirstRowSet(st.h);
}

// Describes the columns first, then fetches all rows into memory. names, types and the cells of
// each row share the same column order, which filter fields index into. The statement remains the
// caller's to free.
RowSet OdbcConnection::ReadFirstRowSet(void* stmt) {
  SQLHSTMT h = stmt;
  SQLSMALLINT cols = 0;
  // Row counts of statements before the first row set are skipped.
  for (;;) {
    // No columns means a statement without rows, such as an INSERT ahead of a SELECT, so the loop
    // moves on. If none has columns, the result is an empty RowSet.
    Check(SQLNumResultCols(h, &cols), SQL_HANDLE_STMT, h);
    if (cols > 0) break;
    SQLRETURN rc = SQLMoreResults(h);
    if (rc == SQL_NO_DATA) return RowSet{};
    Check(rc, SQL_HANDLE_STMT, h);
  }
  RowSet rs;
  std::vector<SQLSMALLINT> sqlTypes(static_cast<size_t>(cols));
  for (SQLSMALLINT c = 1; c <= cols; ++c) {
    SQLCHAR name[512];
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    Check(SQLDescribeCol(h, c, name, sizeof name, &nameLen, &type, &size, &digits, &nullable),
          SQL_HANDLE_STMT, h);
    // nameLen may exceed the buffer when a name was cut; 511 is the buffer less its terminator.
    rs.names.push_back(
        FromUtf8(std::string(reinterpret_cast<char*>(name), size_t(std::min<int>(nameLen, 511)))));
    // Some drivers (SQLite's) report a declared DECIMAL or NUMERIC column as text or double:
    // the declared name decides, so that its values are read as exact decimals.
    if (type != SQL_DECIMAL && type != SQL_NUMERIC && DeclaredDecimal(h, c)) type = SQL_DECIMAL;
    // Keeps the corrected type, so reading the cells below agrees with the column type reported in
    // rs.types.
    sqlTypes[size_t(c - 1)] = type;
    // Date and timestamp columns stay adVarChar too, although their cells become Date values.
    int32_t t = adVarChar;
    if (type == SQL_BIGINT)
      t = adBigInt;
    else if (type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT || type == SQL_BIT)
      t = adInteger;
    else if (type == SQL_DECIMAL || type == SQL_NUMERIC)
      t = adNumeric;
    else if (IsNumericType(type))
      t = adDouble;
    rs.types.push_back(t);
  }
  std::string buf(4096, '\0');
  for (;;) {
    SQLRETURN rc = SQLFetch(h);
    // Has to come before Check, which lets SQL_NO_DATA through and would leave the loop without an
    // end.
    if (rc == SQL_NO_DATA) break;
    Check(rc, SQL_HANDLE_STMT, h);
    std::vector<Variant> row;
    row.reserve(size_t(cols));
    for (SQLSMALLINT c = 1; c <= cols; ++c) {
      SQLSMALLINT type = sqlTypes[size_t(c - 1)];
      SQLLEN ind = 0;
      if (type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT ||
          type == SQL_BIGINT || type == SQL_BIT) {
        // All integer types are read as 64 bits and stored by value, not by column: 5 from a
        // BIGINT column becomes I4, 3000000000 becomes I8.
        SQLBIGINT v = 0;
        Check(SQLGetData(h, c, SQL_C_SBIGINT, &v, sizeof v, &ind), SQL_HANDLE_STMT, h);
        if (ind == SQL_NULL_DATA)
          row.push_back(Variant::Null());
        else if (v >= INT32_MIN && v <= INT32_MAX)
          row.push_back(Variant::I4(int32_t(v)));
        else
          row.push_back(Variant::I8(int64_t(v)));  // exact, never rounded to a double
        continue;
      }
      if (type == SQL_DOUBLE || type == SQL_FLOAT || type == SQL_REAL) {
        double v = 0;
        Check(SQLGetData(h, c, SQL_C_DOUBLE, &v, sizeof v, &ind), SQL_HANDLE_STMT, h);
        row.push_back(ind == SQL_NULL_DATA ? Variant::Null() : Variant::R8(v));
        continue;
      }
      if (type == SQL_TYPE_TIMESTAMP || type == SQL_TYPE_DATE || type == SQL_TIMESTAMP ||
          type == SQL_DATE) {
        // A plain date is read through the same struct with a zero time. Fractions of a second are
        // not carried over.
        SQL_TIMESTAMP_STRUCT ts{};
        Check(SQLGetData(h, c, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind), SQL_HANDLE_STMT, h);
        if (ind == SQL_NULL_DATA)
          row.push_back(Variant::Null());
        else
          row.push_back(Variant::Date(
              DateFromParts(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second)));
        continue;
      }
      // Everything else as text, read in pieces; most values fit in the first.
      rc = SQLGetData(h, c, SQL_C_CHAR, buf.data(), SQLLEN(buf.size()), &ind);
      // Short path for a value that came whole with its terminator. Null has a negative indicator
      // and takes the loop below, as do decimals, which still need trimming.
      if (rc == SQL_SUCCESS && ind >= 0 && ind < SQLLEN(buf.size()) && type != SQL_DECIMAL &&
          type != SQL_NUMERIC) {
        row.push_back(Variant(TextOf(buf.data(), size_t(ind))));
        continue;
      }
      std::string value;
      for (bool first = true;; first = false) {
        // The first pass uses the piece already fetched above; asking again would skip it.
        if (!first) rc = SQLGetData(h, c, SQL_C_CHAR, buf.data(), SQLLEN(buf.size()), &ind);
        if (rc == SQL_NO_DATA) break;
        Check(rc, SQL_HANDLE_STMT, h);
        if (ind == SQL_NULL_DATA) break;
        // The piece was cut: the buffer holds its size less one byte for the terminator, and ind
        // tells what was left before this call, or that the total is unknown. For 5000 bytes the
        // first call reports 5000 and adds 4095, the second reports 905 and ends the value.
        if (ind == SQL_NO_TOTAL || ind >= SQLLEN(buf.size())) {
          value.append(buf.data(), buf.size() - 1);
          if (rc == SQL_SUCCESS) break;
          continue;
        }
        value.append(buf.data(), size_t(ind));
        break;
      }
      if (ind == SQL_NULL_DATA) {
        row.push_back(Variant::Null());
      } else if (type == SQL_DECIMAL || type == SQL_NUMERIC) {
        // A Double only where its text gives the value back exactly; otherwise the exact
        // decimal text.
        value = TrimDecimal(value);
        double d;
        Bstr text = FromUtf8(value);
        // "0.10" is trimmed to "0.1", formats back the same and becomes a Double;
        // "1234567890123456.7" is over the limit and stays text. ExactText depends on this when it
        // formats a Double from an adNumeric column.
        if (ParseNumber(text, d) && std::fabs(d) < 1e15 && FormatDouble(d) == text)
          row.push_back(Variant::R8(d));
        else
          row.push_back(Variant(text));
      } else {
        // Decoded only once all pieces are joined, since a multi-byte character may be split
        // between two of them.
        row.push_back(Variant(TextOf(value.data(), value.size())));
      }
    }
    rs.rows.push_back(std::move(row));
  }
  return rs;
}

}  // namespace ado::detail
