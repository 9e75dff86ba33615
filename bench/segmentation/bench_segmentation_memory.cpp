// Resident memory of one configured segmenter with the full dictionary: the process's resident
// set before and after Config, and after segmenting the 1 MB mixed text.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "segmentation/word_segmentation.h"
#include "shared/text.h"

namespace {

double ResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace

int main() {
  std::ifstream in(ARBEL_SYSTEM_PATH "/corpus/mixed.txt", std::ios::binary);
  const std::u16string text = trovano::FromUtf8(
      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  trovano::WordSegmentation warm_up;  // process-wide tables, the text itself
  (void)warm_up.Segment(u"warm up");
  const double before = ResidentMegabytes();
  trovano::WordSegmentation segmenter;
  segmenter.Config(trovano::FromUtf8(ARBEL_SYSTEM_PATH));
  const double configured = ResidentMegabytes();
  const std::u16string words = segmenter.Segment(text);
  const double segmented = ResidentMegabytes();
  std::printf("resident before Config   %7.1f MB\n", before);
  std::printf("resident after Config    %7.1f MB  (segmenter: %.1f MB)\n", configured,
              configured - before);
  std::printf("resident after 1 MB text %7.1f MB  (%zu result characters)\n", segmented,
              words.size());
  return 0;
}
