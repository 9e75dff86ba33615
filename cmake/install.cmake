# `cmake --install BUILD --prefix PREFIX` (or `./run install PREFIX`): the `trovano` program and
# every file it reads at run time, in the layout src/app/cli/install_paths.h looks for beside the
# executable. The folders are fixed (not GNUInstallDirs variables) because the program finds
# them relative to PREFIX/bin:
#   bin/trovano
#   lib/trovano/lib*.so                 the five libraries, the component layer, the host's query
#                                       side and the module loaded on demand
#   libexec/trovano/arbel_dictionary_builder
#   libexec/trovano/trovano-pdf-reader  the program that reads each PDF a crawl meets
#   share/trovano/system/dictionary/    the segmenter's dictionary
#   share/trovano/sample-site/          the site `trovano demo` serves
#
# The component `python` (left out of a plain install) is the Python package's compiled part:
# `cmake --install BUILD --component python --prefix STAGE` writes STAGE/trovano/ with the
# module, the libraries beside it and system/dictionary/; setup.py adds __init__.py.

# The libraries the program and the module load, found through $ORIGIN once installed (the
# build tree keeps its absolute run paths).
set(trovano_shared_libraries)
foreach(library IN ITEMS trovano_platform Arbel Trovano Quillon Morvex Bristel trovano_automation
                        trovano_base trovano_store trovano_text trovano_query trovano_cli)
  if(TARGET ${library})
    list(APPEND trovano_shared_libraries ${library})
    set_property(TARGET ${library} PROPERTY INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()

if(TARGET trovano AND TARGET arbel_dictionary_builder)
  set_property(TARGET trovano PROPERTY INSTALL_RPATH "$ORIGIN/../lib/trovano")
  install(TARGETS trovano RUNTIME DESTINATION bin)
  install(TARGETS ${trovano_shared_libraries} LIBRARY DESTINATION lib/trovano)
  # The module the program loads when asked: every subcommand but `search`.
  set_property(TARGET trovano_commands PROPERTY INSTALL_RPATH "$ORIGIN")
  install(TARGETS trovano_commands LIBRARY DESTINATION lib/trovano)
  # `trovano dict build` runs the builder; the program loads the dictionary it wrote. A crawl
  # runs the PDF reader for each PDF.
  install(TARGETS arbel_dictionary_builder trovano-pdf-reader RUNTIME DESTINATION libexec/trovano)
  install(DIRECTORY ${ARBEL_SYSTEM_PATH}/dictionary DESTINATION share/trovano/system)
  # The sample site `trovano demo` serves, without the script that generated it.
  install(DIRECTORY ${TROVANO_DATA_DIR}/sample-site DESTINATION share/trovano
          PATTERN "*.py" EXCLUDE)
  # Where the dictionary's words and characters come from, and their licences.
  install(FILES ${CMAKE_SOURCE_DIR}/docs/dictionary.md DESTINATION share/doc/trovano)
endif()

if(TARGET trovano_python)
  set_property(TARGET trovano_python PROPERTY INSTALL_RPATH "$ORIGIN")
  set(trovano_python_libraries ${trovano_shared_libraries})
  # The program's own; Python never loads them.
  list(REMOVE_ITEM trovano_python_libraries trovano_base trovano_store trovano_text trovano_query trovano_cli)
  install(TARGETS trovano_python ${trovano_python_libraries}
          LIBRARY DESTINATION trovano COMPONENT python EXCLUDE_FROM_ALL)
  install(DIRECTORY ${ARBEL_SYSTEM_PATH}/dictionary DESTINATION trovano/system
          COMPONENT python EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/dictionary.md DESTINATION trovano
          COMPONENT python EXCLUDE_FROM_ALL)
endif()
