/*
 * Works out where the program's data files and helper programs lie and hands them out one path at
 * a time. The first call to a public function builds the layout in FindLayout, which reads the
 * running program's path and picks either the build-tree constants or paths under the install
 * prefix. Later calls read the same static Layout, so a change of environment after the first call
 * has no effect.
 */
#include "app/cli/install_paths.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

// The build tree's files, for the program run where it was built. host.cmake sets them for this
// file only; an installed program computes its paths from its own location instead.
#ifndef TROVANO_BUILD_DIR
#define TROVANO_BUILD_DIR ""
#endif
#ifndef TROVANO_BUILD_SYSTEM_PATH
#define TROVANO_BUILD_SYSTEM_PATH "system"
#endif
#ifndef TROVANO_BUILD_SAMPLE_SITE
#define TROVANO_BUILD_SAMPLE_SITE "data/sample-site"
#endif
#ifndef TROVANO_BUILD_DEMO_DATA
#define TROVANO_BUILD_DEMO_DATA "trovano-demo-data"
#endif
#ifndef TROVANO_BUILD_DICTIONARY_BUILDER
#define TROVANO_BUILD_DICTIONARY_BUILDER "arbel_dictionary_builder"
#endif
#ifndef TROVANO_BUILD_PDF_READER
#define TROVANO_BUILD_PDF_READER "trovano-pdf-reader"
#endif
#ifndef TROVANO_BUILD_COMMANDS_MODULE
#define TROVANO_BUILD_COMMANDS_MODULE "libtrovano_commands.so"
#endif

namespace trovano::host {
namespace fs = std::filesystem;
namespace {

struct Layout {
  fs::path system, sample_site, demo_data, dictionary_builder, pdf_reader, commands_module;
};

// Compares whole path components, not characters: /work/build2/x is not inside /work/build, while
// /work/build/src/x is. An empty folder contains nothing, so a program compiled without
// TROVANO_BUILD_DIR counts as installed.
bool IsInside(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return false;
  auto [folder_end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end();
}

// The demo's data goes where a user's application data goes (XDG base directories).
fs::path UserDemoDataPath() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // A relative or empty value is passed over, as it would make the folder depend on the current
  // directory.
  if (data_home != nullptr && fs::path(data_home).is_absolute()) {
    return fs::path(data_home) / "trovano" / "demo-data";
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && fs::path(home).is_absolute()) {
    return fs::path(home) / ".local" / "share" / "trovano" / "demo-data";
  }
  return "trovano-demo-data";
}

Layout FindLayout() {
  std::error_code unreadable, no_share;
  fs::path program = fs::read_symlink("/proc/self/exe", unreadable);
  fs::path prefix = program.parent_path().parent_path();
  fs::path share = prefix / "share" / "trovano";
  // The share folder is tested first, so a copy installed somewhere below the build folder still
  // uses its own files. If the link cannot be read there is no prefix to build on, and the
  // compiled-in paths are used. The error_code overload makes a missing share folder a plain false
  // instead of an exception.
  bool installed = !unreadable && (fs::is_directory(share, no_share) ||
                                   !IsInside(program, fs::path(TROVANO_BUILD_DIR)));
  if (!installed) {
    return {TROVANO_BUILD_SYSTEM_PATH, TROVANO_BUILD_SAMPLE_SITE,
            TROVANO_BUILD_DEMO_DATA,   TROVANO_BUILD_DICTIONARY_BUILDER,
            TROVANO_BUILD_PDF_READER,  TROVANO_BUILD_COMMANDS_MODULE};
  }
  return {share / "system",
          share / "sample-site",
          UserDemoDataPath(),
          prefix / "libexec" / "trovano" / "arbel_dictionary_builder",
          prefix / "libexec" / "trovano" / "trovano-pdf-reader",
          prefix / "lib" / "trovano" / "libtrovano_commands.so"};
}

const Layout& TheLayout() {
  static const Layout layout = FindLayout();
  return layout;
}

}  // namespace

fs::path DefaultSystemPath() {
  return TheLayout().system;
}
fs::path SampleSitePath() {
  return TheLayout().sample_site;
}
fs::path DefaultDemoDataPath() {
  return TheLayout().demo_data;
}
fs::path DictionaryBuilderPath() {
  return TheLayout().dictionary_builder;
}
fs::path PdfReaderProgramPath() {
  return TheLayout().pdf_reader;
}
fs::path CommandsModulePath() {
  return TheLayout().commands_module;
}

}  // namespace trovano::host
