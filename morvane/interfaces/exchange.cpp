/*
 * Defines the seven interface classes through which the program reads, writes and asks for SQL
 * parameters, as Automation objects with do-nothing bodies. On each side a factory creates a
 * data-set object, which in turn hands out table objects: cursors for reading, writers for output.
 * Each Info() builds a table of member names and dispids; a call by name or dispid is unpacked
 * there from Variants, passed to the virtual method and its result wrapped again. Concrete readers
 * and writers override the virtuals, so the bodies here answer only where a class leaves one out.
 */
#include <morvane/exchange.h>

#include "common/mcommon.h"
#include <morvane/cxmodel.h>

namespace morvane {

using namespace automation;

// ---- ICursorFactory -------------------------------------------------------------------

const ClassInfo& ICursorFactory::Info() {
  // The table is built on the first call and then shared by all instances. That works because the
  // lambdas capture nothing and get the object as their first parameter; the call inside them is
  // virtual, so an override in a derived class is reached through this base table.
  static const ClassInfo info =
      ClassBuilder<ICursorFactory>(u"ICursorFactory", u"Morvane.ICursorFactory",
                                   u"{B071B2B8-3A0B-4C29-BFE5-17379FDF7D80}",
                                   u"{E1F5E79A-4827-473E-AE75-60721E7E6FE8}")
          .Get(u"name", 0x68030000, [](ICursorFactory& o) { return Variant(o.get_name()); })
          .Method(u"CreateDataSetCursor", 0x60030001, 1,
                  [](ICursorFactory& o, Args& a) {
                    // A named local is needed: CreateDataSetCursor takes a non-const Bstr&, which
                    // a temporary could not bind to.
                    BstrArg n(a[0]);
                    return Variant(o.CreateDataSetCursor(n));
                  })
          .Build();
  return info;
}
// A factory that does not override this has an empty name, unlike the Excel factory, which answers
// "Excel".
Bstr ICursorFactory::get_name() { return {}; }
std::shared_ptr<IDataSetCursor> ICursorFactory::CreateDataSetCursor(Bstr&) { return nullptr; }

// ---- IDataSetCursor -------------------------------------------------------------------

const ClassInfo& IDataSetCursor::Info() {
  // Dispids are part of the contract with callers that bind to them early: keep the numbers when
  // adding or moving members, and give a new member a new number.
  static const ClassInfo info =
      ClassBuilder<IDataSetCursor>(u"IDataSetCursor", u"Morvane.IDataSetCursor",
                                   u"{1D7C7F07-C39B-4B73-A3E9-F67D3A28A02E}",
                                   u"{1AE2931D-8B09-4752-B2C1-D6458B4DCBE0}")
          .Method(u"OpenData", 0x60030000, 0,
                  [](IDataSetCursor& o, Args&) { return BoolVariant(o.OpenData()); })
          .Method(u"CloseData", 0x60030001, 0,
                  [](IDataSetCursor& o, Args&) { return BoolVariant(o.CloseData()); })
          .Method(u"CreateDataTableCursor", 0x60030002, 1,
                  [](IDataSetCursor& o, Args& a) {
                    BstrArg n(a[0]);
                    return Variant(o.CreateDataTableCursor(n));
                  })
          .Build();
  return info;
}
// False here means that nothing was opened. The Excel and SQL data-set cursors return True from
// OpenData on success and False after logging a failure.
VBool IDataSetCursor::OpenData() { return VFalse; }
VBool IDataSetCursor::CloseData() { return VFalse; }
std::shared_ptr<ITableCursor> IDataSetCursor::CreateDataTableCursor(Bstr&) { return nullptr; }

// ---- ITableCursor ---------------------------------------------------------------------

const ClassInfo& ITableCursor::Info() {
  // Properties and methods are numbered in separate ranges: EOF and TblConfig have 0x68030000 and
  // 0x68030001, the methods run from 0x60030002 to 0x60030007. The order of the entries here
  // differs from the numeric order, so look at the numbers, not the position, when adding one.
  static const ClassInfo info =
      ClassBuilder<ITableCursor>(u"ITableCursor", u"Morvane.ITableCursor",
                                 u"{7FB484AA-A754-4BF0-AD26-E4467E488ED0}",
                                 u"{810D72FC-1556-4116-A709-528F572503D2}")
          .Get(u"TblConfig", 0x68030001, [](ITableCursor& o) { return Variant(o.get_TblConfig()); })
          .Method(u"OpenData", 0x60030002, 0,
                  [](ITableCursor& o, Args&) { return BoolVariant(o.OpenData()); })
          .Method(u"CloseData", 0x60030003, 0,
                  [](ITableCursor& o, Args&) { return BoolVariant(o.CloseData()); })
          .Method(u"MoveFirst", 0x60030004, 0,
                  [](ITableCursor& o, Args&) { return BoolVariant(o.MoveFirst()); })
          .Method(u"MoveNext", 0x60030005, 0,
                  [](ITableCursor& o, Args&) { return BoolVariant(o.MoveNext()); })
          .Get(u"EOF", 0x68030000, [](ITableCursor& o) { return BoolVariant(o.get_EOF()); })
          .Method(u"GetFieldValue", 0x60030006, 1,
                  [](ITableCursor& o, Args& a) {
                    BstrArg n(a[0]);
                    return Variant(o.GetFieldValue(n));
                  })
          .Method(u"SetFilter", 0x60030007, 2,
                  [](ITableCursor& o, Args& a) {
                    // Arrays are shared with the caller, so a cursor that maps the names in place is
                    // seen by the caller.
                    o.SetFilter(a[0].strings(), a[1].strings());
                    // SetFilter has no result, but each handler must return a Variant, so an empty
                    // one is given back.
                    return Variant();
                  })
          .Build();
  return info;
}
// A derived cursor returns the configuration it was initialised with; the base has none and gives
// a null pointer.
std::shared_ptr<CXBizDataTable> ITableCursor::get_TblConfig() { return nullptr; }
VBool ITableCursor::OpenData() { return VFalse; }
VBool ITableCursor::CloseData() { return VFalse; }
VBool ITableCursor::MoveFirst() { return VFalse; }
VBool ITableCursor::MoveNext() { return VFalse; }
// A concrete cursor has to override this. With a constant False, a loop that reads until EOF would
// have no end.
VBool ITableCursor::get_EOF() { return VFalse; }
Bstr ITableCursor::GetFieldValue(Bstr&) { return {}; }
// The vectors are non-const on purpose: CTblCursor_SqlList overwrites each name with its database
// field name, while the Excel cursor passes them on unchanged.
void ITableCursor::SetFilter(std::vector<Bstr>&, std::vector<Bstr>&) {}

// ---- IWriterFactory -------------------------------------------------------------------

const ClassInfo& IWriterFactory::Info() {
  // Mirrors the table of ICursorFactory, with the same two dispids for the name and the create
  // method, but under its own class and interface ids.
  static const ClassInfo info =
      ClassBuilder<IWriterFactory>(u"IWriterFactory", u"Morvane.IWriterFactory",
                                   u"{F68389AF-CB6F-4687-9D85-2BDBE59560BE}",
                                   u"{4786B7A1-3BE0-4285-99D1-49B4CD801D94}")
          .Get(u"name", 0x68030000, [](IWriterFactory& o) { return Variant(o.get_name()); })
          .Method(u"CreateDataSetWriter", 0x60030001, 1,
                  [](IWriterFactory& o, Args& a) {
                    BstrArg n(a[0]);
                    return Variant(o.CreateDataSetWriter(n));
                  })
          .Build();
  return info;
}
Bstr IWriterFactory::get_name() { return {}; }
// The name is passed by reference and the result is shared: the caller becomes an owner of the
// writer it gets, and a null pointer means that none was made.
std::shared_ptr<IDataSetWriter> IWriterFactory::CreateDataSetWriter(Bstr&) { return nullptr; }

// ---- IDataSetWriter -------------------------------------------------------------------

const ClassInfo& IDataSetWriter::Info() {
  // Four of the five methods return void, so their handlers call the method and then return an
  // empty Variant. Only GetTableWriter has a value to wrap.
  static const ClassInfo info =
      ClassBuilder<IDataSetWriter>(u"IDataSetWriter", u"Morvane.IDataSetWriter",
                                   u"{F84BBB67-4334-424A-87E2-2A143359C2AF}",
                                   u"{D8FA0765-1DF4-441A-8EC0-18AAA4295A50}")
          .Method(u"StartWriter", 0x60030000, 0,
                  [](IDataSetWriter& o, Args&) {
                    o.StartWriter();
                    return Variant();
                  })
          .Method(u"EndWriter", 0x60030001, 0,
                  [](IDataSetWriter& o, Args&) {
                    o.EndWriter();
                    return Variant();
                  })
          .Method(u"GetTableWriter", 0x60030002, 1,
                  [](IDataSetWriter& o, Args& a) {
                    BstrArg n(a[0]);
                    return Variant(o.GetTableWriter(n));
                  })
          .Method(u"AddNewOutWhenSplit", 0x60030003, 0,
                  [](IDataSetWriter& o, Args&) {
                    o.AddNewOutWhenSplit();
                    return Variant();
                  })
          .Method(u"CancelOutput", 0x60030004, 0,
                  [](IDataSetWriter& o, Args&) {
                    o.CancelOutput();
                    return Variant();
                  })
          .Build();
  return info;
}
void IDataSetWriter::StartWriter() {}
void IDataSetWriter::EndWriter() {}
std::shared_ptr<ITableWriter> IDataSetWriter::GetTableWriter(Bstr&) { return nullptr; }
// Does nothing by default, so a writer that does not split its output needs no override.
void IDataSetWriter::AddNewOutWhenSplit() {}
void IDataSetWriter::CancelOutput() {}

// ---- ITableWriter ---------------------------------------------------------------------

const ClassInfo& ITableWriter::Info() {
  // The numbers do not follow the order of use: MoveNext is 0x60030000 while StartWriter comes
  // last with 0x60030003.
  static const ClassInfo info =
      ClassBuilder<ITableWriter>(u"ITableWriter", u"Morvane.ITableWriter",
                                 u"{954A86D0-128A-4569-9A61-9AB263E69EA8}",
                                 u"{C43A08E5-4CAF-4A58-B631-1293569BAB37}")
          .Method(u"MoveNext", 0x60030000, 0,
                  [](ITableWriter& o, Args&) { return BoolVariant(o.MoveNext()); })
          .Method(u"SetFieldValue", 0x60030001, 2,
                  [](ITableWriter& o, Args& a) {
                    // Both arguments get their own local before the call, since SetFieldValue
                    // takes name and value as non-const references.
                    BstrArg n(a[0]);
                    BstrArg v(a[1]);
                    o.SetFieldValue(n, v);
                    return Variant();
                  })
          .Method(u"EndWriter", 0x60030002, 0,
                  [](ITableWriter& o, Args&) {
                    o.EndWriter();
                    return Variant();
                  })
          .Method(u"StartWriter", 0x60030003, 0,
                  [](ITableWriter& o, Args&) {
                    o.StartWriter();
                    return Variant();
                  })
          .Build();
  return info;
}
VBool ITableWriter::MoveNext() { return VFalse; }
void ITableWriter::SetFieldValue(Bstr&, Bstr&) {}
void ITableWriter::EndWriter() {}
void ITableWriter::StartWriter() {}

// ---- IInputSqlParam -------------------------------------------------------------------

const ClassInfo& IInputSqlParam::Info() {
  // The method name is the one callers use for late binding, so its spelling has to stay as it is.
  static const ClassInfo info =
      ClassBuilder<IInputSqlParam>(u"IInputSqlParam", u"Morvane.IInputSqlParam",
                                   u"{9F44F6AD-3488-48A6-ACBF-786D7D85EDB5}",
                                   u"{9A4812A6-11AC-4E5F-99A3-E4F99BBC79F5}")
          .Method(u"GetADOParamterList", 0x60030000, 3,
                  [](IInputSqlParam& o, Args& a) {
                    BstrArg title(a[0]);
                    // The command stays a general object reference, whereas the third argument
                    // must convert to a Collection. A failing conversion therefore stops the call
                    // before the provider is reached.
                    ObjRef cmd = a[1].ToObject();
                    CollectionRef cfg = a[2].ToObjectOf<Collection>();
                    // The provider returns nothing: its result is the parameters it adds to the
                    // command object, which the caller then executes.
                    o.GetADOParamterList(title, cmd, cfg);
                    return Variant();
                  })
          .Build();
  return info;
}
// Leaves the command without parameters.
void IInputSqlParam::GetADOParamterList(Bstr&, ObjRef&, CollectionRef&) {}

namespace {
// These objects are constructed during static initialisation, so no start-up function has to name
// the classes. The unnamed namespace keeps r1 to r7 local to this source; the reader sources
// declare objects of the same names in namespace morvane.
AutoRegister<ICursorFactory> r1;
AutoRegister<IDataSetCursor> r2;
AutoRegister<ITableCursor> r3;
AutoRegister<IWriterFactory> r4;
AutoRegister<IDataSetWriter> r5;
AutoRegister<ITableWriter> r6;
AutoRegister<IInputSqlParam> r7;
}  // namespace

}  // namespace morvane
