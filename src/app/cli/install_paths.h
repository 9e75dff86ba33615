#pragma once
// Where the `trovano` program finds the files it reads, in one of two layouts decided once per
// process from the program's own path (/proc/self/exe).
//
// Installed: any copy of the program outside the build folder it was built in, or any copy with
// a ../share/trovano folder beside its own folder. Everything is found relative to the
// executable, so a prefix that is moved or renamed keeps working, and nothing is read from the
// build tree. With the program at PREFIX/bin/trovano:
//   system folder (holds dictionary/)   PREFIX/share/trovano/system
//   the demo's sample site              PREFIX/share/trovano/sample-site
//   the dictionary builder              PREFIX/libexec/trovano/arbel_dictionary_builder
//   the PDF reader program              PREFIX/libexec/trovano/trovano-pdf-reader
//   the subcommands but `search`        PREFIX/lib/trovano/libtrovano_commands.so
//   the demo's data folder              $XDG_DATA_HOME/trovano/demo-data when XDG_DATA_HOME is an
//                                       absolute path, else ~/.local/share/trovano/demo-data,
//                                       else ./trovano-demo-data (never inside the prefix, which
//                                       may not be writable)
//
// Build tree: the program (or a test) run from the build folder finds what the build made there:
// BUILD/system, the source tree's data/sample-site, BUILD/demo-data,
// BUILD/tools/arbel_dictionary_builder, BUILD/src/app/trovano-pdf-reader and
// BUILD/src/app/libtrovano_commands.so.
//
// Threads: any; the layout is computed once (a function-local static) and never changes.
// Errors: none thrown here. A path that does not exist is returned as it is, and whoever opens it
// reports it with its name.

#include <filesystem>

namespace trovano::host {

// The segmenter's system path: the folder that holds dictionary/.
std::filesystem::path DefaultSystemPath();
// The bundled sample site that `trovano demo` serves.
std::filesystem::path SampleSitePath();
// The data folder `trovano demo` uses (and empties) unless given one.
std::filesystem::path DefaultDemoDataPath();
// The program that `trovano dict build` runs to write the dictionary files.
std::filesystem::path DictionaryBuilderPath();
// The PDF reader program the PDF converter runs for each document (pdf_reader.h).
std::filesystem::path PdfReaderProgramPath();
// The module that holds every subcommand but `search` (main.cpp loads it when one is asked for).
std::filesystem::path CommandsModulePath();

}  // namespace trovano::host
