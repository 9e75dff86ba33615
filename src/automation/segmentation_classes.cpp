// Trovano.WordSegmentation and Trovano.WordSegmentationWeb over libArbel.
#include "automation/builtin_classes.h"
#include "automation/dispatch.h"
#include "automation/host_objects.h"
#include "segmentation/word_segmentation.h"
#include "segmentation/word_segmentation_web.h"

namespace trovano::automation {
namespace {

// The segmenting method is called Segment in C++ because a member named like its class would be a
// constructor; callers still use "WordSegmentation", in slot 4.
const DispatchTable& WordSegmentationTable() {
  using W = trovano::WordSegmentation;
  static const DispatchTable table(u"WordSegmentation",
                                   {
                                       Method<W, &W::Class_Initialize>(u"Class_Initialize", {}),
                                       Method<W, &W::Class_Terminate>(u"Class_Terminate", {}),
                                       Method<W, &W::Config>(u"Config", {u"SystemPath"}),
                                       Method<W, &W::ProductVersion>(u"ProductVersion", {}),
                                       Method<W, &W::Segment>(u"WordSegmentation", {u"Text"}),
                                       Method<W, &W::StrByte>(u"StrByte", {u"Text"}),
                                   });
  return table;
}

// Slots 2 to 5 match those of WordSegmentation. Slots 0 and 1 do not: here they are the page
// events, and OnStartPage needs an argument where Class_Initialize takes none.
const DispatchTable& WordSegmentationWebTable() {
  using W = trovano::WordSegmentationWeb;
  // The context for OnStartPage is unpacked by the traits in host_objects.h, so Nothing fails with
  // Error 91 and any other value that is not a scripting context with Error 13, before the method
  // runs.
  static const DispatchTable table(
      u"WordSegmentationWeb", {
                                  Method<W, &W::OnStartPage>(u"OnStartPage", {u"ScriptingContext"}),
                                  Method<W, &W::OnEndPage>(u"OnEndPage", {}),
                                  Method<W, &W::Config>(u"Config", {u"SystemPath"}),
                                  Method<W, &W::ProductVersion>(u"ProductVersion", {}),
                                  Method<W, &W::Segment>(u"WordSegmentation", {u"Text"}),
                                  Method<W, &W::StrByte>(u"StrByte", {u"Text"}),
                              });
  return table;
}

}  // namespace

// The web class is registered along with the plain one, so a build has both or neither.
void RegisterSegmentationClasses() {
  RegisterClassType<trovano::WordSegmentation>(u"Trovano.WordSegmentation", WordSegmentationTable);
  RegisterClassType<trovano::WordSegmentationWeb>(u"Trovano.WordSegmentationWeb",
                                                  WordSegmentationWebTable);
}

}  // namespace trovano::automation
