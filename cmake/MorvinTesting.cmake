# Test helpers. Every test process runs through tests/support/isolated.sh, which gives it a
# fresh HOME and XDG_CONFIG_HOME (and, for interface tests, a virtual X display).
find_package(GTest REQUIRED)
include(GoogleTest)

set(MORVIN_TEST_RUNNER "${PROJECT_SOURCE_DIR}/tests/support/isolated.sh")

# morvin_add_tests(<name> LABEL <label> SOURCES <files...> [LIBRARIES <libs...>] [JUCE] [DISPLAY])
#   JUCE     link the plug-in's shared code and run under the framework's test main
#   DISPLAY  run under a virtual X server
function(morvin_add_tests name)
    cmake_parse_arguments(T "JUCE;DISPLAY" "LABEL" "SOURCES;LIBRARIES" ${ARGN})

    add_executable(${name} ${T_SOURCES})
    morvin_target_warnings(${name})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")

    if(T_JUCE)
        target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/JuceTestMain.cpp")
        target_link_libraries(${name} PRIVATE MORVIN GTest::gtest GTest::gmock ${T_LIBRARIES})
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBRARIES})
    endif()

    set(runner "${MORVIN_TEST_RUNNER}")
    if(T_DISPLAY)
        list(APPEND runner --display)
    endif()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${runner}")

    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS "${T_LABEL}" TIMEOUT 600)
endfunction()
