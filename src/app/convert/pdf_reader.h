#pragma once
// The PDF reader: the only code that talks to poppler, built into a program of its own,
// `trovano-pdf-reader` (pdf_reader_main.cpp), that the PDF converter runs for each document
// (pdf_child.h). The crawler never loads poppler and its two dozen libraries, a document that
// hangs or crashes poppler costs that program only, and the crawler starts it with posix_spawn,
// which is safe in a process with many threads where fork followed by arbitrary code is not.
//
// Threads: one document at a time (poppler's message hook is process-wide; the program reads
// one document). Errors: reported in PdfText::error, never thrown.

#include <cstddef>

#include "app/convert/pdf_text.h"

namespace trovano::host {

// Reads a whole PDF held in memory; stops taking pages once `max_characters` bytes of text
// were taken.
void ReadPdfDocument(const char* data, size_t size, size_t max_characters, PdfText* out);

}  // namespace trovano::host
