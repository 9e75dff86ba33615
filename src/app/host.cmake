# The host: the query side (shared library trovano_query, all `trovano search` loads), the
# crawler and servers (static library trovano_host, for the commands module and the host's
# tests), and the modules the program loads on demand (the other subcommands, the PDF reader).
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
# PDF text and metadata (Debian libpoppler-cpp-dev).
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
find_package(Iconv QUIET)
# Snowball stemmers (Debian libstemmer-dev ships the library and header, no pkg-config file).
find_library(STEMMER_LIBRARY stemmer REQUIRED)
find_path(STEMMER_INCLUDE_DIR libstemmer.h REQUIRED)

# The widget's files, built into the program (web_assets.h).
set(trovano_web_files ${CMAKE_CURRENT_LIST_DIR}/web/widget.js ${CMAKE_CURRENT_LIST_DIR}/web/widget.css)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/web_assets.cpp
  COMMAND ${CMAKE_COMMAND} "-DFILES=${trovano_web_files}"
          -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/web_assets.cpp
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake
  DEPENDS ${trovano_web_files} ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake
  COMMENT "Building the widget's files into the program"
  VERBATIM)

# Big5's frequently used characters, decoded at build time from glibc iconv and compiled in as
# constant data (the lexicon tells a text's script by them; no program converts at start).
add_executable(big5_frequent_generator ${CMAKE_CURRENT_LIST_DIR}/big5_frequent_generator.cpp)
target_include_directories(big5_frequent_generator PRIVATE ${CMAKE_SOURCE_DIR}/src)
if(Iconv_FOUND AND NOT Iconv_IS_BUILT_IN)
  target_link_libraries(big5_frequent_generator PRIVATE Iconv::Iconv)
endif()
set(big5_frequent_characters ${CMAKE_CURRENT_BINARY_DIR}/big5_frequent_characters.cpp)
add_custom_command(
  OUTPUT ${big5_frequent_characters}
  COMMAND big5_frequent_generator ${big5_frequent_characters}
  DEPENDS big5_frequent_generator
  COMMENT "Generating Big5's frequently used characters"
  VERBATIM)

# The query side: the host's tables, the search service with its ranking and snippets, the JSON
# answer and the `search` command. A shared library of its own, so `trovano search` loads only
# this, the segmenter, the engine and the index store, and none of the crawler's and servers'
# network libraries (libcurl, cpp-httplib, libmicrohttpd and what they load).
add_library(trovano_query SHARED
  ${big5_frequent_characters}
  ${CMAKE_CURRENT_LIST_DIR}/answer_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_postings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/han_lexicon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/language.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_sets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ranking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snippet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spelling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqlite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stemmer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/term_analyzer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/term_postings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_util.cpp
)
target_include_directories(trovano_query PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(trovano_query
  PUBLIC Arbel Quillon Morvex trovano_platform trovano_shared SQLite::SQLite3
         nlohmann_json::nlohmann_json CLI11::CLI11 Threads::Threads absl::flat_hash_map
  PRIVATE ${STEMMER_LIBRARY})
target_include_directories(trovano_query PRIVATE ${STEMMER_INCLUDE_DIR})
# Every symbol it uses is in a library it names: a missing one fails the build, not a run.
target_link_options(trovano_query PRIVATE LINKER:--no-undefined)
if(Iconv_FOUND AND NOT Iconv_IS_BUILT_IN)
  target_link_libraries(trovano_query PUBLIC Iconv::Iconv)
endif()

# The crawler, the index-block writer, page analysis, fetching and the servers (static, linked
# into the commands module and the host's tests).
add_library(trovano_host STATIC
  ${CMAKE_CURRENT_BINARY_DIR}/web_assets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crawler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_fetch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_block_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interface_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_prefetcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/redirects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/robots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sample_site_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_server.cpp
)
target_link_libraries(trovano_host
  PUBLIC trovano_query Trovano Bristel CURL::libcurl PkgConfig::CPP_HTTPLIB
         PkgConfig::MICROHTTPD)
target_link_libraries(trovano_host PRIVATE ${CMAKE_DL_LIBS})

# Every subcommand but `search`, loaded by the program when one is asked for (main.cpp).
add_library(trovano_commands MODULE ${CMAKE_CURRENT_LIST_DIR}/host_commands.cpp)
target_link_libraries(trovano_commands PRIVATE trovano_host)
set_target_properties(trovano_commands PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} CXX_VISIBILITY_PRESET hidden)
target_link_options(trovano_commands PRIVATE LINKER:--no-undefined)

# The PDF reader: poppler behind a module the PDF converter loads on first use, so programs that
# read no PDF do not load poppler's libraries at start (pdf_reader.h).
add_library(trovano_pdf MODULE ${CMAKE_CURRENT_LIST_DIR}/pdf_reader.cpp)
target_include_directories(trovano_pdf PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(trovano_pdf PRIVATE PkgConfig::POPPLER_CPP)
set_target_properties(trovano_pdf PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} CXX_VISIBILITY_PRESET hidden)
add_dependencies(trovano_host trovano_pdf)

# The build tree's files, for the program run where it was built (install_paths.h); an installed
# copy finds its files beside itself. The build folder is compared with /proc/self/exe, which
# has no symbolic links.
file(REAL_PATH "${CMAKE_BINARY_DIR}" trovano_real_build_dir)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/install_paths.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  TROVANO_BUILD_DIR="${trovano_real_build_dir}"
  TROVANO_BUILD_SYSTEM_PATH="${CMAKE_BINARY_DIR}/system"
  TROVANO_BUILD_SAMPLE_SITE="${CMAKE_SOURCE_DIR}/data/sample-site"
  TROVANO_BUILD_DEMO_DATA="${CMAKE_BINARY_DIR}/demo-data"
  TROVANO_BUILD_DICTIONARY_BUILDER="${CMAKE_BINARY_DIR}/tools/arbel_dictionary_builder"
  TROVANO_BUILD_PDF_READER="${CMAKE_CURRENT_BINARY_DIR}/libtrovano_pdf.so"
  TROVANO_BUILD_COMMANDS_MODULE="${CMAKE_CURRENT_BINARY_DIR}/libtrovano_commands.so")

# `trovano dict build`: the same sources and builder as tools/ (cache entries shared with it).
set(ARBEL_WORD_SOURCE "/usr/lib/python3/dist-packages/jieba/dict.txt"
    CACHE FILEPATH "Word list in the jieba dict.txt layout")
set(ARBEL_CHARACTER_SOURCE "/usr/share/opencc/TSCharacters.ocd2"
    CACHE FILEPATH "OpenCC traditional-to-simplified character table")
find_program(ARBEL_OPENCC_DICT opencc_dict)
set(trovano_opencc_dict "")
if(ARBEL_OPENCC_DICT)
  set(trovano_opencc_dict "${ARBEL_OPENCC_DICT}")
endif()
target_compile_definitions(trovano_commands PRIVATE
  TROVANO_WORD_SOURCE="${ARBEL_WORD_SOURCE}"
  TROVANO_CHARACTER_SOURCE="${ARBEL_CHARACTER_SOURCE}"
  TROVANO_OPENCC_DICT="${trovano_opencc_dict}")
