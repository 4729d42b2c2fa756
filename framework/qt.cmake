# Qt part of the framework: controls, forms, timers, actions, dialogs, the thread class, sound and shell.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
find_package(ALSA REQUIRED)

add_library(vemra_framework STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/Graphics.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Controls.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Forms.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Accessible.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Application.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Timer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Thread.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Sound.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Shell.cpp
)
target_include_directories(vemra_framework PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vemra_framework PUBLIC Qt6::Widgets Threads::Threads PRIVATE ALSA::ALSA)
if(TARGET vemra_framework_core)
  target_link_libraries(vemra_framework PUBLIC vemra_framework_core)
endif()
