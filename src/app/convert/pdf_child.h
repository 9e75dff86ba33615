#pragma once
// A PDF read by the reader program (pdf_reader.h) in a process of its own, with a time limit.
// The document goes to the program's standard input from an anonymous in-memory file, its
// answer (pdf_text.h) comes back through a pipe. The program is started with posix_spawn, so
// nothing but the exec runs between the fork and the program, as a process with many threads
// requires; it gets a process group of its own (a Ctrl-C at the terminal reaches the crawler,
// which decides), the default action for the signals the crawler may ignore, and no descriptor
// of the crawler's but its input and output.
//
// A document that takes longer than the limit, or an answer larger than kMaxPdfAnswerBytes,
// costs that program only: it is killed (SIGKILL) and collected, and the outcome says why. The
// stop flag of the analysis (AnalysisLimits) ends the wait too.
//
// Threads: any thread may read; each call runs its own program.
// Errors: the outcome is a PdfText whose error says what went wrong ("took longer than 20 s",
// "the reader crashed (signal 11)", "PDF support is missing (cannot run PATH: ...)");
// AnalysisStopped and the limits' own error pass through after the program is gone.

#include <cstddef>
#include <filesystem>

#include "app/convert/analysis_limits.h"
#include "app/convert/pdf_text.h"

namespace trovano::host {

// The most the crawler reads back from the reader program for one document.
inline constexpr size_t kMaxPdfAnswerBytes = size_t{64} << 20;

PdfText ReadPdfInChild(const std::filesystem::path& reader_program, const char* data, size_t size,
                       size_t max_characters, double seconds, const AnalysisLimits* limits);

}  // namespace trovano::host
