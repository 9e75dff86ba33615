#pragma once
// Registration of the system's classes, one function per library that is part of the build.
// Each is called once, by the registry, before its first use.

namespace trovano::automation {

void RegisterSegmentationClasses();  // Trovano.WordSegmentation, Trovano.WordSegmentationWeb
void RegisterPageAnalysisClasses();  // Trovano.Config, Trovano.Spider, Trovano.Index
void RegisterSearchClasses();        // Trovano.SearchEngine, Trovano.SearchIndex
void RegisterIndexStoreClasses();    // Trovano.IndexWordManage, Trovano.IndexWebManage
void RegisterExtractionClasses();    // Trovano.ContentExtraction

}  // namespace trovano::automation
