# `trovano call`: one late-bound call from the command line (static library linked into the
# `trovano` program; the program's main adds the subcommand with trovano::app::AddCallCommand).
add_library(trovano_call_command STATIC ${CMAKE_CURRENT_SOURCE_DIR}/call_command.cpp)
target_include_directories(trovano_call_command PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(trovano_call_command
  PUBLIC CLI11::CLI11
  PRIVATE trovano_automation trovano_platform trovano_shared nlohmann_json::nlohmann_json)
