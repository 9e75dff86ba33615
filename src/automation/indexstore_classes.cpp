// Trovano.IndexWordManage and Trovano.IndexWebManage over libMorvex.
#include "automation/builtin_classes.h"
#include "automation/dispatch.h"
#include "indexstore/index_web_manage.h"
#include "indexstore/index_word_manage.h"

namespace trovano::automation {
namespace {

// Position in the list is the slot number: Config is slot 2 and IndexFileDelete slot 13. Inserting
// an entry in the middle moves the ones after it, which changes what InvokeSlot runs for a given
// number.
const DispatchTable& IndexWordManageTable() {
  using W = trovano::IndexWordManage;
  // Arguments are matched by position, and InvokeSlot compares their number alone with the
  // parameter list. IndexBlockWrite therefore needs all seven, and swapping StartPosition with
  // FinishPosition in a DataBlockRead call passes the count check. Keep the names here in the
  // order of the C++ parameters.
  static const DispatchTable table(
      u"IndexWordManage",
      {
          Method<W, &W::Class_Initialize>(u"Class_Initialize", {}),
          Method<W, &W::Class_Terminate>(u"Class_Terminate", {}),
          Method<W, &W::Config>(u"Config", {u"IndexPath"}),
          Method<W, &W::Base10To62>(u"Base10To62", {u"Number"}),
          Method<W, &W::Base62To10>(u"Base62To10", {u"Code"}),
          Method<W, &W::Inverted>(u"Inverted", {u"List"}),
          Method<W, &W::StatisticFileOpen>(u"StatisticFileOpen",
                                           {u"ReadMode", u"IndexBlockNumber"}),
          Method<W, &W::StatisticFileClose>(u"StatisticFileClose", {}),
          Method<W, &W::DataFileOpen>(u"DataFileOpen", {u"ReadMode", u"IndexBlockNumber"}),
          Method<W, &W::DataFileClose>(u"DataFileClose", {}),
          Method<W, &W::IndexBlockWrite>(u"IndexBlockWrite",
                                         {u"WordID", u"DocList", u"Total", u"HighID", u"LowID",
                                          u"ReadMode", u"IndexBlockNumber"}),
          Method<W, &W::StatisticBlockRead>(u"StatisticBlockRead",
                                            {u"WordID", u"ReadMode", u"IndexBlockNumber"}),
          Method<W, &W::DataBlockRead>(
              u"DataBlockRead", {u"ReadMode", u"IndexBlockNumber", u"DataLength", u"StartPosition",
                                 u"FinishPosition"}),
          Method<W, &W::IndexFileDelete>(u"IndexFileDelete", {u"IndexBlockNumber", u"FileSuffix"}),
      });
  return table;
}

// Names are looked up per table, so sharing a name with IndexWordManage causes no clash. The calls
// may still differ: IndexFileDelete takes three arguments here and two there.
const DispatchTable& IndexWebManageTable() {
  using W = trovano::IndexWebManage;
  // A function-local static is built on the first call, with concurrent first callers waiting for
  // it, and the returned reference stays good for later calls.
  static const DispatchTable table(
      u"IndexWebManage",
      {
          Method<W, &W::Class_Initialize>(u"Class_Initialize", {}),
          Method<W, &W::Class_Terminate>(u"Class_Terminate", {}),
          Method<W, &W::Config>(u"Config", {u"IndexPath"}),
          Method<W, &W::Base10To62>(u"Base10To62", {u"Number"}),
          Method<W, &W::Base62To10>(u"Base62To10", {u"Code"}),
          Method<W, &W::URLHashCode>(u"URLHashCode", {u"URL"}),
          Method<W, &W::HashRecordTotal>(u"HashRecordTotal", {u"WebID"}),
          Method<W, &W::HashRecordWrite>(u"HashRecordWrite", {u"WebID", u"PageID", u"URL"}),
          Method<W, &W::HashRecordRead>(u"HashRecordRead", {u"WebID", u"RecordID"}),
          Method<W, &W::DataCacheBlockWrite>(u"DataCacheBlockWrite",
                                             {u"PageID", u"Data", u"IndexBlockNumber"}),
          Method<W, &W::DataCacheBlockRead>(u"DataCacheBlockRead",
                                            {u"PageID", u"IndexBlockNumber"}),
          Method<W, &W::IndexFileDelete>(u"IndexFileDelete",
                                         {u"FileType", u"FileNumber", u"FileSuffix"}),
      });
  return table;
}

}  // namespace

// Runs inside the registry's one-time setup, so nothing called from here may use CreateObject or
// another function that waits for that setup.
void RegisterIndexStoreClasses() {
  // The two names serve different ends: CreateObject looks up "Trovano.IndexWordManage", while
  // ClassName() gives the table's "IndexWordManage", which DisplayText shows as <IndexWordManage>.
  RegisterClassType<trovano::IndexWordManage>(u"Trovano.IndexWordManage", IndexWordManageTable);
  RegisterClassType<trovano::IndexWebManage>(u"Trovano.IndexWebManage", IndexWebManageTable);
}

}  // namespace trovano::automation
