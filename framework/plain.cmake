# Plain C++ part of the component layer: the settings file and text files with byte-order marks.
add_library(vemra_framework_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/IniFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextFile.cpp
)
target_include_directories(vemra_framework_core PUBLIC ${PROJECT_SOURCE_DIR})
