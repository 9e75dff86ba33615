// Trovano.Config, Trovano.Spider and Trovano.Index over libTrovano.
#include "automation/builtin_classes.h"
#include "automation/dispatch.h"
#include "pageanalysis/config.h"
#include "pageanalysis/index.h"
#include "pageanalysis/spider.h"

namespace trovano::automation {
namespace {

// A MethodInfo holds a plain function pointer, which cannot capture anything, so the member to
// call is given as a template argument of Method. Read is slot 2 and Update slot 3.
const DispatchTable& ConfigTable() {
  using C = trovano::Config;
  // Update takes the value last, after the same two arguments as Read; a call to Read with a third
  // argument fails with Error 450.
  static const DispatchTable table(
      u"Config", {
                     Method<C, &C::Class_Initialize>(u"Class_Initialize", {}),
                     Method<C, &C::Class_Terminate>(u"Class_Terminate", {}),
                     Method<C, &C::Read>(u"Read", {u"FilePath", u"ItemName"}),
                     Method<C, &C::Update>(u"Update", {u"FilePath", u"ItemName", u"ItemValue"}),
                 });
  return table;
}

// Spider has the longest table here, with slots 0 to 20. The four keyword filters take the keyword
// first and the text to test second. Dispatch checks only the number of arguments, so a call with
// the two reversed still reaches the method.
const DispatchTable& SpiderTable() {
  using S = trovano::Spider;
  static const DispatchTable table(
      u"Spider",
      {
          Method<S, &S::Class_Initialize>(u"Class_Initialize", {}),
          Method<S, &S::Class_Terminate>(u"Class_Terminate", {}),
          Method<S, &S::Base10To62>(u"Base10To62", {u"Number"}),
          Method<S, &S::Base62To10>(u"Base62To10", {u"Code"}),
          Method<S, &S::URLHashCode>(u"URLHashCode", {u"URL"}),
          Method<S, &S::GetDomain>(u"GetDomain", {u"URL"}),
          Method<S, &S::GetTrueURL>(u"GetTrueURL", {u"URL", u"SpiderHeader"}),
          Method<S, &S::IsUTF8>(u"IsUTF8", {u"Bytes"}),
          Method<S, &S::GetPageCharset>(u"GetPageCharset", {u"HTML", u"Charset"}),
          Method<S, &S::IncludeFileType>(u"IncludeFileType", {u"Link"}),
          Method<S, &S::ExcludeFileType>(u"ExcludeFileType", {u"Link"}),
          Method<S, &S::IncludeLinkKeyword>(u"IncludeLinkKeyword", {u"Keyword", u"Link"}),
          Method<S, &S::ExcludeLinkKeyword>(u"ExcludeLinkKeyword", {u"Keyword", u"Link"}),
          Method<S, &S::IncludePageKeyword>(u"IncludePageKeyword", {u"Keyword", u"Page"}),
          Method<S, &S::ExcludePageKeyword>(u"ExcludePageKeyword", {u"Keyword", u"Page"}),
          Method<S, &S::FormatURL>(u"FormatURL", {u"URL", u"Link"}),
          Method<S, &S::GetTitle>(u"GetTitle", {u"HTML"}),
          Method<S, &S::GetDescription>(u"GetDescription", {u"HTML"}),
          Method<S, &S::SBCToDBC>(u"SBCToDBC", {u"Text"}),
          Method<S, &S::FiltrationHTMLCode>(u"FiltrationHTMLCode", {u"Str"}),
          Method<S, &S::GetCentralWord>(u"GetCentralWord", {u"WordList", u"Content"}),
      });
  return table;
}

// Slots belong to one class. Number 2 is GetPinYin here but Base10To62 in the Spider table, and
// both take one argument, so using a slot found on the wrong class would run another method
// without failing the count check. Find the slot again for an object of a different class.
const DispatchTable& IndexTable() {
  using I = trovano::Index;
  // Built once, on the first call; later calls return the same table, so objects can share it
  // instead of holding their own.
  static const DispatchTable table(u"Index",
                                   {
                                       Method<I, &I::Class_Initialize>(u"Class_Initialize", {}),
                                       Method<I, &I::Class_Terminate>(u"Class_Terminate", {}),
                                       Method<I, &I::GetPinYin>(u"GetPinYin", {u"Word"}),
                                       Method<I, &I::Base10To62>(u"Base10To62", {u"Number"}),
                                       Method<I, &I::Base62To10>(u"Base62To10", {u"Code"}),
                                   });
  return table;
}

}  // namespace

// These identifiers exist only in a build with TROVANO_HAVE_TROVANO defined; otherwise the
// registry does not call this function, and CreateObject(u"Trovano.Spider") fails with Error 429
// unless someone else registers that name.
void RegisterPageAnalysisClasses() {
  RegisterClassType<trovano::Config>(u"Trovano.Config", ConfigTable);
  RegisterClassType<trovano::Spider>(u"Trovano.Spider", SpiderTable);
  RegisterClassType<trovano::Index>(u"Trovano.Index", IndexTable);
}

}  // namespace trovano::automation
