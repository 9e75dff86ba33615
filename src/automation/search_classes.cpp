// Trovano.SearchEngine and Trovano.SearchIndex over libQuillon.
#include "automation/builtin_classes.h"
#include "automation/dispatch.h"
#include "search/search_engine.h"
#include "search/search_index.h"

namespace trovano::automation {
namespace {

// There are no Class_Initialize or Class_Terminate entries, so calling either by name on this
// class fails with Error 438. Config takes slot 0 and Search slot 4.
const DispatchTable& SearchEngineTable() {
  using E = trovano::SearchEngine;
  static const DispatchTable table(
      u"SearchEngine", {
                           Method<E, &E::Config>(u"Config", {u"IndexPath"}),
                           Method<E, &E::ArrayInitialize>(u"ArrayInitialize", {}),
                           Method<E, &E::RuvexInitialize>(u"RuvexInitialize", {}),
                           Method<E, &E::RuvexClose>(u"RuvexClose", {}),
                           Method<E, &E::Search>(u"Search", {u"WordList", u"SearchMode"}),
                       });
  return table;
}

// Here the two class events are listed, which puts Config in slot 2 rather than 0; a slot found on
// a SearchEngine does not fit this class.
const DispatchTable& SearchIndexTable() {
  using I = trovano::SearchIndex;
  // DataBlockRead needs all five arguments, in this order; leaving one out fails with Error 450
  // before the method starts.
  static const DispatchTable table(
      u"SearchIndex", {
                          Method<I, &I::Class_Initialize>(u"Class_Initialize", {}),
                          Method<I, &I::Class_Terminate>(u"Class_Terminate", {}),
                          Method<I, &I::Config>(u"Config", {u"IndexPath"}),
                          Method<I, &I::StatisticBlockRead>(
                              u"StatisticBlockRead", {u"WordID", u"ReadMode", u"IndexBlockNumber"}),
                          Method<I, &I::DataBlockRead>(
                              u"DataBlockRead", {u"ReadMode", u"IndexBlockNumber", u"DataLength",
                                                 u"StartPosition", u"FinishPosition"}),
                      });
  return table;
}

}  // namespace

// Called while the registry is being set up for the first time, so it must not create objects or
// list identifiers.
void RegisterSearchClasses() {
  RegisterClassType<trovano::SearchEngine>(u"Trovano.SearchEngine", SearchEngineTable);
  RegisterClassType<trovano::SearchIndex>(u"Trovano.SearchIndex", SearchIndexTable);
}

}  // namespace trovano::automation
