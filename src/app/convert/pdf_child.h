#pragma once
// A PDF read in a child process with a time limit: the reader module's entry point runs in a
// fork of this process and hands its PdfText back through a pipe. A document that takes
// longer than the limit, or makes poppler crash, costs that child only; the parent kills it
// (SIGKILL) and reports why. The stop flag of the analysis (AnalysisLimits) ends the wait too.
//
// Threads: any thread may read; the child runs only the reader and writes to the pipe, then
// ends with _exit, so nothing of the parent's state runs twice.
// Errors: the outcome is a PdfText whose error says what went wrong ("took longer than 20 s",
// "the reader crashed (signal 11)"); AnalysisStopped and the limits' own error pass through
// after the child is gone.

#include <cstddef>

#include "app/convert/analysis_limits.h"
#include "app/convert/pdf_reader.h"

namespace trovano::host {

PdfText ReadPdfInChild(ReadPdfFunction read, const char* data, size_t size, size_t max_characters,
                       double seconds, const AnalysisLimits* limits);

}  // namespace trovano::host
