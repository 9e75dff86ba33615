// The component model: variant conversions, the ProgID registry and late-bound dispatch, over
// a test-only class that has every kind of parameter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/host_objects.h"
#include "automation/object.h"
#include "automation/registry.h"
#include "automation/variant.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::automation {
namespace {

// Runs `action` and gives the error number it fails with (0 when it does not fail).
template <class F>
int32_t ErrorOf(F&& action) {
  // Only Error is caught here. Another exception type leaves the helper and fails the test instead
  // of passing for an error number.
  try {
    action();
  } catch (const Error& error) {
    return error.number();
  }
  return 0;
}

// A class with one method per kind of parameter, registered only in this test.
class Probe {
 public:
  int32_t Add(int32_t a, int32_t b) const {
    // The sum is formed in 64 bits so that the range check sees the true value: 2147483647 + 1
    // gives 2147483648, which is above the limit and raises kOverflow. In 32 bits the addition
    // itself would already be undefined.
    int64_t sum = int64_t{a} + b;
    if (sum > std::numeric_limits<int32_t>::max() || sum < std::numeric_limits<int32_t>::min()) {
      throw Error(ErrorNumber::kOverflow);
    }
    return static_cast<int32_t>(sum);
  }
  std::u16string Concat(std::u16string_view a, const std::u16string& b) const {
    return std::u16string(a) + b;
  }
  // The non-const reference is what makes Text a by-ref parameter in the table; Tail, a view,
  // counts as by value.
  void Append(std::u16string& text, std::u16string_view tail) { text += tail; }
  void Bump(int32_t& counter) { ++counter; }
  bool IsEmptyText(std::u16string_view text) const { return text.empty(); }
  double Half(double value) const { return value / 2; }
  int32_t ByteCount(const ByteArray& bytes) const { return static_cast<int32_t>(bytes.size()); }
  // Cuts at each single blank and adds the last word unconditionally. "a b" gives two words, two
  // blanks in a row give an empty word between them, and empty text gives one empty word.
  std::vector<std::u16string> Words(std::u16string_view text) const {
    std::vector<std::u16string> words;
    std::u16string word;
    for (char16_t c : text) {
      if (c == u' ') {
        words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    words.push_back(word);
    return words;
  }
  void Reverse(std::vector<int32_t>& items) { std::reverse(items.begin(), items.end()); }
  // Takes the Variant itself, so the argument arrives unconverted and its original type can be
  // seen.
  std::u16string Kind(const Variant& value) const { return FromUtf8(TypeName(value.type())); }
  void Fail(int32_t number) const { throw Error(number, "probe failure"); }
  // The context argument is an object that dispatch must turn into a reference to this class, so a
  // null or foreign object has to be refused before the body runs.
  std::u16string StoreValue(ScriptingContext& context, std::u16string_view name) const {
    return context.Application()->GetText(name);
  }
};

// The static table is built on the first call and the same reference is returned afterwards. The
// order of the entries is the slot order, which TableDescribesParameters relies on: Add has to
// stay first.
const DispatchTable& ProbeTable() {
  static const DispatchTable table(
      u"Probe", {
                    Method<Probe, &Probe::Add>(u"Add", {u"A", u"B"}),
                    Method<Probe, &Probe::Concat>(u"Concat", {u"A", u"B"}),
                    Method<Probe, &Probe::Append>(u"Append", {u"Text", u"Tail"}),
                    Method<Probe, &Probe::Bump>(u"Bump", {u"Counter"}),
                    Method<Probe, &Probe::IsEmptyText>(u"IsEmptyText", {u"Text"}),
                    Method<Probe, &Probe::Half>(u"Half", {u"Value"}),
                    Method<Probe, &Probe::ByteCount>(u"ByteCount", {u"Bytes"}),
                    Method<Probe, &Probe::Words>(u"Words", {u"Text"}),
                    Method<Probe, &Probe::Reverse>(u"Reverse", {u"Items"}),
                    Method<Probe, &Probe::Kind>(u"Kind", {u"Value"}),
                    Method<Probe, &Probe::Fail>(u"Fail", {u"Number"}),
                    Method<Probe, &Probe::StoreValue>(u"StoreValue", {u"Context", u"Name"}),
                });
  return table;
}

// Registers the class before each test and removes it afterwards, so the ProgID exists only while
// a test of this fixture runs. Plain TEST cases can use Probe directly but cannot create it by
// name.
class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
    // Registration has to come first: CreateObject fails with 429 for a ProgID it does not know.
    RegisterClassType<Probe>(u"Test.Probe", ProbeTable);
    probe_ = CreateObject(u"Test.Probe");
  }
  ~DispatchTest() override { UnregisterClass(u"Test.Probe"); }

  // Takes the arguments by value, so whatever a by-ref method writes back lands in this copy and
  // is lost. Tests that look at written-back values call Invoke on a vector of their own.
  Variant Call(std::u16string_view name, std::vector<Variant> args) {
    return probe_->Invoke(name, args);
  }
  // Drops the result and gives only the error number, so 0 means that the call succeeded.
  int32_t CallError(std::u16string_view name, std::vector<Variant> args) {
    return ErrorOf([&] { probe_->Invoke(name, args); });
  }

  ObjectPtr probe_;
};

// ---- Conversions -----------------------------------------------------------------------------

TEST(VariantConversion, ToInt32FollowsTheCoercionRules) {
  struct Case {
    Variant value;
    int32_t expected;
  };
  // Fractions round half to even, for numbers and for numeric text alike: 2.5 gives 2, 3.5 gives 4
  // and -0.5 gives 0. Blanks around the digits are accepted, True is -1 and Empty is 0.
  const Case cases[] = {
      {Variant(u"12"), 12},
      {Variant(u" -7 "), -7},
      {Variant(u"007"), 7},
      {Variant(u"2147483647"), 2147483647},
      {Variant(u"-2147483648"), std::numeric_limits<int32_t>::min()},
      {Variant(u"1.5"), 2},
      {Variant(u"2.5"), 2},
      {Variant(u"1e3"), 1000},
      {Variant(2.5), 2},
      {Variant(3.5), 4},
      {Variant(-0.5), 0},
      {Variant(true), -1},
      {Variant(false), 0},
      {Variant(), 0},
      {Variant(int32_t{42}), 42},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ToInt32(c.value), c.expected) << ToUtf8(DisplayText(c.value));
}

TEST(VariantConversion, ToInt32Errors) {
  struct Case {
    Variant value;
    int32_t error;
  };
  // 13 is for values that are not numbers at all, 6 for numbers that do not fit. "1e400" is
  // well-formed text and so gives 6 although it exceeds even a double. NaN differs by its source:
  // the text "nan" gives 13, the double gives 6.
  const Case cases[] = {
      {Variant(u"x"), 13},
      {Variant(u""), 13},
      {Variant(u"12abc"), 13},
      {Variant(u"nan"), 13},
      {Variant(u"１２"), 13},  // full-width digits are not a number here
      {Variant(u"2147483648"), 6},
      {Variant(u"-2147483649"), 6},
      {Variant(u"99999999999999999999"), 6},
      {Variant(u"1e400"), 6},
      {Variant(1e10), 6},
      {Variant(std::nan("")), 6},
      {Variant(ByteArray{1, 2}), 13},
      {Variant(VariantArray{Variant(int32_t{1})}), 13},
      {Variant(ObjectPtr()), 13},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { ToInt32(c.value); }), c.error) << ToUtf8(DisplayText(c.value));
  }
}

TEST(VariantConversion, ToTextAndToBool) {
  EXPECT_EQ(ToText(Variant(int32_t{-12})), u"-12");
  EXPECT_EQ(ToText(Variant(true)), u"True");
  EXPECT_EQ(ToText(Variant(1.5)), u"1.5");
  EXPECT_EQ(ToText(Variant()), u"");
  EXPECT_EQ(ToText(Variant(u"\xD800x")), u"\xD800x");  // a lone surrogate stays
  // Byte arrays, arrays and objects have no text form. The type alone decides, so an empty array
  // and a null object fail just like filled ones.
  EXPECT_EQ(ErrorOf([] { ToText(Variant(ByteArray{65})); }), 13);
  EXPECT_EQ(ErrorOf([] { ToText(Variant(VariantArray{})); }), 13);
  EXPECT_EQ(ErrorOf([] { ToText(Variant(ObjectPtr())); }), 13);
  EXPECT_EQ(ErrorOf([] { ToText(Variant(ObjectPtr(MakeApplication()))); }), 13);

  // The words true and false match in any case; other text has to be a number, where nonzero means
  // true. "yes" is neither and gives 13.
  EXPECT_TRUE(ToBool(Variant(u"TRUE")));
  EXPECT_FALSE(ToBool(Variant(u"false")));
  EXPECT_TRUE(ToBool(Variant(u"-1")));
  EXPECT_FALSE(ToBool(Variant(int32_t{0})));
  EXPECT_EQ(ErrorOf([] { ToBool(Variant(u"yes")); }), 13);
}

TEST(VariantConversion, BytesAndArrays) {
  EXPECT_EQ(ToBytes(Variant(VariantArray{Variant(int32_t{0}), Variant(int32_t{255})})),
            (ByteArray{0, 255}));
  // An element outside 0 to 255 counts as a type mismatch, 13, not as an overflow, 6.
  EXPECT_EQ(ErrorOf([] { ToBytes(Variant(VariantArray{Variant(int32_t{256})})); }), 13);
  EXPECT_EQ(ErrorOf([] { ToBytes(Variant(u"abc")); }), 13);
  EXPECT_EQ(ErrorOf([] { ToBytes(Variant()); }), 13);
  // Bytes widen to int32 elements, so the comparison is with Variant(int32_t{7}).
  EXPECT_EQ(ToArray(Variant(ByteArray{7})), (VariantArray{Variant(int32_t{7})}));
  EXPECT_EQ(ErrorOf([] { ToArray(Variant(u"1,2")); }), 13);
}

// ---- Registry --------------------------------------------------------------------------------

TEST_F(DispatchTest, CreateObjectMatchesProgIdsWithoutRegardToCase) {
  // ClassName comes from the dispatch table and has no "Test." prefix; it is not the ProgID.
  EXPECT_EQ(CreateObject(u"test.PROBE")->ClassName(), u"Probe");
  EXPECT_NE(CreateObject(u"Test.Probe"), CreateObject(u"Test.Probe"));  // a new object each time
  EXPECT_EQ(ErrorOf([] { CreateObject(u"Test.Missing"); }), 429);
  EXPECT_EQ(ErrorOf([] { CreateObject(u""); }), 429);
  // The exact comparison in std::find shows that the list keeps the spelling used at registration,
  // even though lookup ignores case.
  auto ids = RegisteredProgIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), u"Test.Probe"), ids.end());
}

// ---- Dispatch --------------------------------------------------------------------------------

TEST_F(DispatchTest, NamesMatchWithoutRegardToCase) {
  EXPECT_EQ(Call(u"add", {Variant(int32_t{2}), Variant(int32_t{3})}), Variant(int32_t{5}));
  EXPECT_EQ(Call(u"ADD", {Variant(int32_t{2}), Variant(int32_t{3})}), Variant(int32_t{5}));
  // "Ad" is only a prefix of "Add": a name has to match in full.
  EXPECT_EQ(CallError(u"Ad", {}), kMemberNotFound);
  EXPECT_EQ(CallError(u"", {}), kMemberNotFound);
}

TEST_F(DispatchTest, ArgumentsConvertByParameterType) {
  // Both texts become numbers before Add runs, 12 + 30 = 42. Without the conversion by parameter
  // type the call would fail or join the texts.
  EXPECT_EQ(Call(u"Add", {Variant(u"12"), Variant(u" 30")}), Variant(int32_t{42}));
  EXPECT_EQ(Call(u"Concat", {Variant(int32_t{1}), Variant(true)}), Variant(u"1True"));
  EXPECT_EQ(Call(u"Half", {Variant(u"3")}), Variant(1.5));
  // Empty converts to the empty string for a text parameter, so the method sees text of length 0
  // and not an error.
  EXPECT_EQ(Call(u"IsEmptyText", {Variant()}), Variant(true));
  EXPECT_EQ(Call(u"ByteCount", {Variant(ByteArray{1, 2, 3})}), Variant(int32_t{3}));
  // A vector of strings comes back as a variant array with one text element per word.
  EXPECT_EQ(Call(u"Words", {Variant(u"a b")}), Variant(VariantArray{Variant(u"a"), Variant(u"b")}));
  EXPECT_EQ(Call(u"Kind", {Variant(ByteArray{})}), Variant(u"Byte()"));
}

TEST_F(DispatchTest, ConversionErrors) {
  EXPECT_EQ(CallError(u"Add", {Variant(u"x"), Variant(int32_t{1})}), 13);
  // 4294967296 is 2 to the power of 32. Cut down to 32 bits it would be 0 and the call would
  // wrongly succeed, so this pins the range check.
  EXPECT_EQ(CallError(u"Add", {Variant(u"4294967296"), Variant(int32_t{1})}), 6);
  // The first bad argument is the one reported.
  EXPECT_EQ(CallError(u"Add", {Variant(u"99999999999"), Variant(u"x")}), 6);
  EXPECT_EQ(CallError(u"Add", {Variant(int32_t{1}), Variant(u"x")}), 13);
  EXPECT_EQ(CallError(u"Concat", {Variant(ObjectPtr()), Variant(u"")}), 13);
  EXPECT_EQ(CallError(u"ByteCount", {Variant(u"abc")}), 13);
  EXPECT_EQ(CallError(u"Reverse", {Variant(u"1,2")}), 13);
  // An error of the method itself passes through unchanged.
  EXPECT_EQ(CallError(u"Add", {Variant(std::numeric_limits<int32_t>::max()), Variant(int32_t{1})}),
            6);
  EXPECT_EQ(CallError(u"Fail", {Variant(int32_t{53})}), 53);
}

TEST_F(DispatchTest, WrongNumberOfArgumentsFailsBeforeAnythingRuns) {
  // One argument too few and one too many give the same error, so there are no optional or ignored
  // arguments for Add.
  EXPECT_EQ(CallError(u"Add", {Variant(int32_t{1})}), 450);
  EXPECT_EQ(CallError(u"Add", {Variant(int32_t{1}), Variant(int32_t{1}), Variant(int32_t{1})}),
            450);
  EXPECT_EQ(CallError(u"Fail", {}), 450);
  // No conversion is tried on a call with the wrong count: 450, not 13.
  EXPECT_EQ(CallError(u"Add", {Variant(u"x")}), 450);
}

TEST_F(DispatchTest, ByRefArgumentsAreWrittenBack) {
  // The vector is a named local because Invoke writes into the caller's elements.
  std::vector<Variant> args = {Variant(u"ab"), Variant(u"cd")};
  // A method without a result gives an Empty variant.
  EXPECT_TRUE(probe_->Invoke(u"Append", args).IsEmpty());
  EXPECT_EQ(args[0], Variant(u"abcd"));
  EXPECT_EQ(args[1], Variant(u"cd"));  // by value: untouched

  // A by-ref argument is written back in the parameter's type.
  std::vector<Variant> counter = {Variant(u"41")};
  // The text "41" is converted to 41, raised to 42 and stored as an int32, so the element changes
  // its type from text to number.
  probe_->Invoke(u"Bump", counter);
  EXPECT_EQ(counter[0], Variant(int32_t{42}));

  std::vector<Variant> items = {
      Variant(VariantArray{Variant(int32_t{1}), Variant(u"2"), Variant(3.0)})};
  // The elements 1, "2" and 3.0 convert one by one to {1, 2, 3}. The reversed list replaces the
  // whole array, and its elements are all int32 afterwards.
  probe_->Invoke(u"Reverse", items);
  EXPECT_EQ(items[0],
            Variant(VariantArray{Variant(int32_t{3}), Variant(int32_t{2}), Variant(int32_t{1})}));

  // A failed conversion leaves the arguments as they were.
  std::vector<Variant> bad = {Variant(u"x")};
  // Write-back may only happen once the conversion has succeeded.
  EXPECT_EQ(ErrorOf([&] { probe_->Invoke(u"Bump", bad); }), 13);
  EXPECT_EQ(bad[0], Variant(u"x"));
}

TEST_F(DispatchTest, TableDescribesParameters) {
  // Find yields the slot index into methods(), again without regard to case. It is dereferenced
  // unchecked, so the name has to be one that ProbeTable declares.
  const MethodInfo& append = probe_->Table().methods()[*probe_->Table().Find(u"append")];
  ASSERT_EQ(append.params.size(), 2u);
  EXPECT_EQ(append.params[0].name, u"Text");
  EXPECT_EQ(append.params[0].type, ParamType::kString);
  EXPECT_TRUE(append.params[0].by_ref);
  EXPECT_FALSE(append.params[1].by_ref);
  EXPECT_EQ(append.result, ParamType::kNone);
  EXPECT_EQ(probe_->Table().methods()[0].name, u"Add");  // slot order as declared
}

TEST_F(DispatchTest, ScriptingContextParameter) {
  // The context is built over this store, so text set here directly is what StoreValue reads
  // through Application().
  auto store = std::make_shared<ApplicationStore>();
  store->SetText(u"Dictionary0", u"a b");
  Variant context(ObjectPtr(MakeScriptingContext(store)));
  EXPECT_EQ(Call(u"StoreValue", {context, Variant(u"Dictionary0")}), Variant(u"a b"));
  // A name that was never set reads as empty text and raises no error.
  EXPECT_EQ(Call(u"StoreValue", {context, Variant(u"absent")}), Variant(u""));
  // A null object gives 91 here, while text, which is no object at all, gives 13.
  EXPECT_EQ(CallError(u"StoreValue", {Variant(ObjectPtr()), Variant(u"x")}), 91);
  EXPECT_EQ(CallError(u"StoreValue", {Variant(u"ctx"), Variant(u"x")}), 13);
  // An object of another class is a type mismatch.
  EXPECT_EQ(CallError(u"StoreValue", {Variant(ObjectPtr(MakeApplication(store))), Variant(u"x")}),
            13);
  EXPECT_EQ(CallError(u"StoreValue", {Variant(probe_), Variant(u"x")}), 13);
}

TEST(HostObjects, ApplicationAndScriptingContextAreLateBound) {
  auto store = std::make_shared<ApplicationStore>();
  ObjectPtr application = MakeApplication(store);
  // SetValue writes through the late-bound object, and the next check reads the store directly,
  // which proves that both share the same data.
  std::vector<Variant> set = {Variant(u"CharacterGB2312"), Variant(u"text")};
  application->Invoke(u"SetValue", set);
  EXPECT_EQ(store->GetText(u"CharacterGB2312"), u"text");
  std::vector<Variant> count;
  EXPECT_EQ(application->Invoke(u"count", count), Variant(int32_t{1}));

  ObjectPtr context = MakeScriptingContext(store);
  std::vector<Variant> none;
  // The application object reached through the context works on the same store, so Value finds the
  // text set above.
  Variant app = context->Invoke(u"Application", none);
  ASSERT_EQ(app.type(), VariantType::kObject);
  std::vector<Variant> get = {Variant(u"CharacterGB2312")};
  EXPECT_EQ(app.AsObject()->Invoke(u"Value", get), Variant(u"text"));
}

TEST(DispatchTable, ParameterNamesMustMatchTheSignature) {
  // The extra parentheses keep the commas of the template arguments from splitting the macro call.
  // Add has two parameters but one name is given, so building the entry already throws, long
  // before a call.
  EXPECT_THROW((Method<Probe, &Probe::Add>(u"Add", {u"A"})), std::logic_error);
}

}  // namespace
}  // namespace trovano::automation
