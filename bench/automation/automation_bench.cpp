// Late-bound call overhead: Spider.Base10To62 through the dispatch table (by name, by slot)
// next to the typed call it wraps.
#include <benchmark/benchmark.h>

#include <vector>

#include "automation/dispatch.h"
#include "automation/object.h"
#include "automation/registry.h"
#include "automation/variant.h"
#include "shared/identifier_codes.h"

#ifdef TROVANO_BENCH_HAVE_SPIDER
#include "pageanalysis/spider.h"
#endif

namespace trovano::automation {
namespace {

#ifndef TROVANO_BENCH_HAVE_SPIDER
// Stand-in with the same signature when the page-analysis library is not built.
class Spider {
 public:
  std::u16string Base10To62(int32_t Number) const { return trovano::Base10To62(Number); }
  int32_t Base62To10(std::u16string_view Code) const { return trovano::Base62To10(Code); }
};
const DispatchTable& StandInTable() {
  static const DispatchTable table(u"Spider",
                                   {Method<Spider, &Spider::Base10To62>(u"Base10To62", {u"Number"}),
                                    Method<Spider, &Spider::Base62To10>(u"Base62To10", {u"Code"})});
  return table;
}
const bool kRegistered = (RegisterClassType<Spider>(u"Trovano.Spider", StandInTable), true);
#else
using trovano::Spider;
#endif

void BM_TypedCall(benchmark::State& state) {
  Spider spider;
  int32_t number = 12345;
  for (auto _ : state) {
    benchmark::DoNotOptimize(spider.Base10To62(number));
    number = (number + 7919) & 0x3FFFFFFF;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TypedCall);

// The whole late-bound call: name lookup (case-insensitive), count check, argument
// conversion, the call, the result as a variant.
void BM_InvokeByName(benchmark::State& state) {
  ObjectPtr spider = CreateObject(u"Trovano.Spider");
  std::vector<Variant> args(1);
  int32_t number = 12345;
  for (auto _ : state) {
    args[0] = Variant(number);
    benchmark::DoNotOptimize(spider->Invoke(u"Base10To62", args));
    number = (number + 7919) & 0x3FFFFFFF;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InvokeByName);

// The same in another case and with the number given as text (converted on the call).
void BM_InvokeByNameTextArgument(benchmark::State& state) {
  ObjectPtr spider = CreateObject(u"Trovano.Spider");
  std::vector<Variant> args(1);
  for (auto _ : state) {
    args[0] = Variant(u"12345");
    benchmark::DoNotOptimize(spider->Invoke(u"base10to62", args));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InvokeByNameTextArgument);

// With the slot looked up once, as a client that caches the method does.
void BM_InvokeBySlot(benchmark::State& state) {
  ObjectPtr spider = CreateObject(u"Trovano.Spider");
  int32_t slot = spider->Slot(u"Base10To62");
  std::vector<Variant> args(1);
  int32_t number = 12345;
  for (auto _ : state) {
    args[0] = Variant(number);
    benchmark::DoNotOptimize(spider->InvokeSlot(slot, args));
    number = (number + 7919) & 0x3FFFFFFF;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InvokeBySlot);

void BM_CreateObject(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CreateObject(u"Trovano.Spider"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateObject);

}  // namespace
}  // namespace trovano::automation

BENCHMARK_MAIN();
