/*
 * Declares a connection that runs text and procedure calls and hands back row sets; handles and
 * return codes are plain void* and short, so includers need no ODBC headers.
 */
#pragma once
#include <string>
#include <vector>

#include "ado/ado.h"

namespace ado::detail {

struct OdbcConnection {
  ~OdbcConnection();
  void Connect(const std::string& connectionString, int32_t timeout);
  void Disconnect();
  bool connected() const { return connected_; }
  void ExecuteNoRecords(const Bstr& text);
  RowSet Query(const Bstr& text);
  RowSet CallProcedure(const Bstr& name, const std::vector<ParameterRef>& params);

 private:
  RowSet ReadFirstRowSet(void* stmt);
  static void Check(short rc, short type, void* handle);
  void* env_ = nullptr;
  void* dbc_ = nullptr;
  bool connected_ = false;
};

}  // namespace ado::detail
