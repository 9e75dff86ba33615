#pragma once
// `trovano call PROGID METHOD [ARG...]`: what one server page does with one object. Creates
// the object, hands it the page's scripting context if it takes one (OnStartPage), makes one
// late-bound call, ends the page (OnEndPage), and prints the result as UTF-8 with a newline.
//
// Each ARG is converted by its parameter's type: a string as given (UTF-8), an integer from
// its decimal text (not a number: error 13; past 32 bits: error 6), a byte array from the
// argument's raw bytes, an array from JSON ("[3, 9, 1]"). An object parameter receives the
// page's scripting context (write `ScriptingContext`). By-reference parameters are printed
// after the result, one line each as "Name: value". Arguments are taken as written, even
// when they start with "-"; a "--" directly after METHOD is dropped.
//
// A failure prints "error N: description" on standard error and gives exit status 3.

#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace trovano::app {

// Adds the `call` subcommand to `app`.
void AddCallCommand(CLI::App& app);

// Runs one call and gives the exit status: 0, or 3 after printing the error on `err`.
int RunCall(const std::string& prog_id, const std::string& method,
            const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace trovano::app
