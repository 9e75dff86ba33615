// Trovano.ContentExtraction over libBristel.
#include "automation/builtin_classes.h"
#include "automation/dispatch.h"
#include "extraction/content_extraction.h"

namespace trovano::automation {
namespace {

// QuickSort takes its two arrays as variants: a first argument that is not an array makes the
// call return at once, as the method's contract says, instead of failing the conversion.
class ContentExtractionObject : public ContentExtraction {
 public:
  // Sorts through copies: both variants are loaded into integer vectors, QuickSort works on those
  // with the caller's bounds unchanged, and the vectors are then stored back. Both loads come
  // before the first write, so an error in loading or sorting leaves the caller's variants as they
  // were.
  std::u16string QuickSortVariants(Variant& input_data, Variant& array_sn, int32_t low,
                                   int32_t high) {
    // Byte arrays pass as well as variant arrays. The test covers the first argument alone; a
    // wrong second one is left to its Load.
    if (input_data.type() != VariantType::kArray && input_data.type() != VariantType::kBytes) {
      return u"";
    }
    std::vector<int32_t> input = ValueTraits<std::vector<int32_t>>::Load(input_data);
    std::vector<int32_t> serials = ValueTraits<std::vector<int32_t>>::Load(array_sn);
    std::u16string result = QuickSort(input, serials, low, high);
    // Without these two assignments the caller would see no change, because the sort touched local
    // vectors.
    input_data = ValueTraits<std::vector<int32_t>>::ToVariant(input);
    array_sn = ValueTraits<std::vector<int32_t>>::ToVariant(serials);
    return result;
  }
};

using C = ContentExtractionObject;

// C is the derived class, so the inherited methods and the variant form of QuickSort sit in one
// table. The published name is the string: Extract answers to "ContentExtraction" in slot 4,
// QuickSortVariants to "QuickSort" in slot 9.
const DispatchTable& ContentExtractionTable() {
  static const DispatchTable table(
      u"ContentExtraction",
      {
          Method<C, &C::Class_Initialize>(u"Class_Initialize", {}),
          Method<C, &C::Class_Terminate>(u"Class_Terminate", {}),
          Method<C, &C::Initialize>(u"Initialize", {}),
          Method<C, &C::ProductVersion>(u"ProductVersion", {}),
          Method<C, &C::Extract>(u"ContentExtraction", {u"HTML"}),
          Method<C, &C::FiltrationCopyright>(u"FiltrationCopyright", {u"Text"}),
          Method<C, &C::TableExtraction>(u"TableExtraction", {u"HTML"}),
          Method<C, &C::PExtraction>(u"PExtraction", {u"HTML"}),
          Method<C, &C::DivExtraction>(u"DivExtraction", {u"HTML"}),
          Method<C, &C::QuickSortVariants>(u"QuickSort",
                                           {u"InputData", u"ArraySN", u"Low", u"High"}),
      });
  return table;
}

}  // namespace

void RegisterExtractionClasses() {
  RegisterClassType<ContentExtractionObject>(u"Trovano.ContentExtraction", ContentExtractionTable);
}

}  // namespace trovano::automation
