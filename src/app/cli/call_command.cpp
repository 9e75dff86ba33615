/*
 * Makes one late-bound call from the command line. The subcommand's callback splits the words into
 * ProgID, method and arguments; RunCall creates the object, converts each text by its parameter's
 * type, calls the method between the page's start and end methods, and prints the result and
 * by-reference values. Errors thrown on the way become one line on the error stream and an exit
 * status.
 */
#include "app/cli/call_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "automation/host_objects.h"
#include "automation/object.h"
#include "automation/registry.h"
#include "automation/variant.h"
#include "platform/message_box.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::app {
namespace {

using automation::ByteArray;
using automation::MethodInfo;
using automation::ObjectPtr;
using automation::ParamType;
using automation::Variant;
using automation::VariantArray;

constexpr int kCallFailed = 3;
// For fewer than two words after `call`, before an object is created. A wrong number of method
// arguments is found later and ends with kCallFailed.
constexpr int kUsageError = 2;

// Integers must fit 32 bits: 2147483647 passes and 2147483648 is an overflow. The parser gives
// non-negative integers as unsigned and negative ones as signed, hence two cases. Arrays convert
// item by item through recursion, so an object nested anywhere inside is refused too.
Variant FromJson(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return Variant();
    case nlohmann::json::value_t::boolean:
      return Variant(value.get<bool>());
    case nlohmann::json::value_t::string:
      return Variant(FromUtf8(value.get<std::string>()));
    case nlohmann::json::value_t::number_float:
      return Variant(value.get<double>());
    case nlohmann::json::value_t::number_unsigned:
      if (value.get<uint64_t>() > uint64_t{std::numeric_limits<int32_t>::max()}) {
        throw Error(ErrorNumber::kOverflow);
      }
      return Variant(static_cast<int32_t>(value.get<uint64_t>()));
    case nlohmann::json::value_t::number_integer:
      if (value.get<int64_t>() > std::numeric_limits<int32_t>::max() ||
          value.get<int64_t>() < std::numeric_limits<int32_t>::min()) {
        throw Error(ErrorNumber::kOverflow);
      }
      return Variant(static_cast<int32_t>(value.get<int64_t>()));
    case nlohmann::json::value_t::array: {
      VariantArray items;
      for (const nlohmann::json& item : value) items.push_back(FromJson(item));
      return Variant(std::move(items));
    }
    default:
      throw Error(ErrorNumber::kTypeMismatch, "Type mismatch: a JSON object is not a value");
  }
}

Variant JsonArgument(const std::string& text) {
  // Parsing without exceptions yields a discarded value for bad input, which becomes a numbered
  // type mismatch like the other conversion errors.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    throw Error(ErrorNumber::kTypeMismatch, "Type mismatch: '" + text + "' is not JSON");
  }
  return FromJson(value);
}

// The argument for one parameter, from its command-line text.
Variant Argument(const std::string& text, ParamType type, const ObjectPtr& context) {
  switch (type) {
    case ParamType::kBytes:
      return Variant(ByteArray(text.begin(), text.end()));
    case ParamType::kArray:
      return JsonArgument(text);
    case ParamType::kVariant:
      // A leading "[" chooses JSON, so [1,2] becomes an array of two numbers while 12 stays the
      // string "12". Text that starts with "[" but is not JSON is an error, not a string.
      return !text.empty() && text.front() == '[' ? JsonArgument(text) : Variant(FromUtf8(text));
    case ParamType::kObject:
      // The text is ignored, yet a word must still be given in this place because RunCall compares
      // the counts.
      return Variant(context);
    default:
      return Variant(FromUtf8(text));  // converted by the parameter's type on the call
  }
}

// Calls `name` with no arguments if the object has it (the page's start and end).
void CallIfPresent(automation::Object& object, std::u16string_view name,
                   std::vector<Variant> args) {
  std::optional<int32_t> slot = object.Table().Find(name);
  // A method of that name with another number of parameters is passed over silently.
  if (slot && object.Table().methods()[*slot].params.size() == args.size()) {
    object.InvokeSlot(*slot, args);
  }
}

// On a terminal the notice waits for Enter, as a modal box waits for OK.
void UseTerminalMessageBox() {
  // Both streams must be terminals, as the prompt goes to stderr and the answer comes from stdin;
  // otherwise no hook is set here to wait for Enter.
  if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return;
  SetMessageBoxHook([](std::u16string_view text, std::u16string_view title) {
    std::cerr << (title.empty() ? "" : ToUtf8(title) + ": ") << ToUtf8(text) << "\n[press Enter] "
              << std::flush;
    std::string line;
    std::getline(std::cin, line);
  });
}

void PrintCall(const MethodInfo& method, const Variant& result, const std::vector<Variant>& args,
               std::ostream& out) {
  if (method.result != ParamType::kNone) out << ToUtf8(automation::DisplayText(result)) << '\n';
  for (size_t i = 0; i < args.size(); ++i) {
    // Shows what the call left in its by-reference arguments, so `args` must be the same vector
    // that was passed to InvokeSlot, with one entry for each parameter.
    if (method.params[i].by_ref && method.params[i].type != ParamType::kObject) {
      out << ToUtf8(method.params[i].name) << ": " << ToUtf8(automation::DisplayText(args[i]))
          << '\n';
    }
  }
}

}  // namespace

int RunCall(const std::string& prog_id, const std::string& method_name,
            const std::vector<std::string>& texts, std::ostream& out, std::ostream& err) {
  try {
    ObjectPtr object = automation::CreateObject(FromUtf8(prog_id));
    ObjectPtr context = automation::MakeScriptingContext(std::make_shared<ApplicationStore>());
    int32_t slot = object->Slot(FromUtf8(method_name));
    const MethodInfo& method = object->Table().methods()[slot];
    // The count is checked and all arguments are converted before any method runs, so a bad
    // argument ends the call before OnStartPage.
    if (texts.size() != method.params.size()) throw Error(ErrorNumber::kWrongNumberOfArguments);
    std::vector<Variant> args;
    for (size_t i = 0; i < texts.size(); ++i) {
      args.push_back(Argument(texts[i], method.params[i].type, context));
    }
    // The two page methods are not called a second time when the user asks for one of them
    // directly.
    if (method.name != u"OnStartPage") CallIfPresent(*object, u"OnStartPage", {Variant(context)});
    Variant result = object->InvokeSlot(slot, args);
    if (method.name != u"OnEndPage") CallIfPresent(*object, u"OnEndPage", {});
    // Printing comes after OnEndPage: if the method or OnEndPage throws, no result is written.
    // When the method itself throws, OnEndPage is skipped.
    PrintCall(method, result, args, out);
    out.flush();
    return 0;
  } catch (const Error& error) {
    err << "error " << error.number() << ": " << error.description() << '\n';
  } catch (const std::exception& error) {
    // Exceptions other than Error are reported under number 51 and give the same exit status.
    err << "error 51: Internal error: " << error.what() << '\n';
  }
  return kCallFailed;
}

void AddCallCommand(CLI::App& app) {
  CLI::App* call = app.add_subcommand(
      "call", "create one object by ProgID and make one late-bound call: PROGID METHOD [ARG...]");
  // Everything after `call` is taken as written (no option parsing), so arguments may start
  // with "-" or look like "[...]"; a "--" directly after METHOD is dropped.
  call->prefix_command();
  call->footer(
      "Usage: trovano call PROGID METHOD [ARG...]\n"
      "Arguments convert by parameter type; arrays as JSON, byte arrays as raw bytes.\n"
      "Errors print \"error N: description\" and exit with status 3.");
  call->callback([call]() {
    std::vector<std::string> words = call->remaining();
    if (words.size() < 2) {
      std::cerr << "usage: trovano call PROGID METHOD [ARG...]\n";
      throw CLI::RuntimeError(kUsageError);
    }
    std::vector<std::string> args(words.begin() + 2, words.end());
    // Only the first "--" goes: after METHOD, "-- -- x" passes "--" and "x".
    if (!args.empty() && args.front() == "--") args.erase(args.begin());
    UseTerminalMessageBox();
    int status = RunCall(words[0], words[1], args, std::cout, std::cerr);
    // The exception carries the status out of CLI11's parsing; a successful call simply returns.
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace trovano::app
