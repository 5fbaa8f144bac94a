# Test helpers. Every test process runs through morvin_isolated (tests/support/Isolated.cpp),
# which gives it a fresh HOME and XDG_CONFIG_HOME (and, for interface tests, a virtual X display).
find_package(GTest REQUIRED)
find_package(X11 REQUIRED)
include(GoogleTest)

# The runner's path is fixed, so that a test program's CROSSCOMPILING_EMULATOR can name it.
set(MORVIN_TEST_RUNNER "${PROJECT_BINARY_DIR}/tests/support/morvin_isolated")

# morvin_add_test_runner()
#   The runner itself: a plain program, compiled without the sanitizers' instrumentation in every
#   build folder (it checks nothing of MORVIN's, and it starts once per test). Test programs
#   depend on it (morvin_add_tests). Called once from tests/, before the test programs.
function(morvin_add_test_runner)
    add_executable(morvin_isolated "${PROJECT_SOURCE_DIR}/tests/support/Isolated.cpp")
    set_target_properties(morvin_isolated PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests/support"
        COMPILE_OPTIONS ""
        LINK_OPTIONS "")
    morvin_target_warnings(morvin_isolated)
    # The one folder of system fonts the tests see (the one the build takes DejaVu Sans from).
    if(MORVIN_DEJAVU_DIR)
        target_compile_definitions(morvin_isolated PRIVATE MORVIN_TEST_FONT_DIR="${MORVIN_DEJAVU_DIR}")
    endif()
endfunction()

# Where interface tests and morvin_snapshot leave their PNGs.
set(MORVIN_SNAPSHOT_DIR "${PROJECT_BINARY_DIR}/snapshots")

# The support every test program of a kind shares, compiled once: the framework test main (also
# in a form that prepares the virtual display first), the display preparation and the snapshot
# and pixel helpers. They need the framework alone. Called once from tests/, where the framework
# exists.
function(morvin_add_test_support)
    add_library(morvin_test_display OBJECT "${PROJECT_SOURCE_DIR}/tests/support/XDisplay.cpp")
    morvin_target_warnings(morvin_test_display)
    target_include_directories(morvin_test_display PRIVATE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(morvin_test_display PUBLIC X11::X11)

    add_library(morvin_test_main OBJECT "${PROJECT_SOURCE_DIR}/tests/support/JuceTestMain.cpp")
    add_library(morvin_test_main_display OBJECT "${PROJECT_SOURCE_DIR}/tests/support/JuceTestMain.cpp")
    target_compile_definitions(morvin_test_main_display PRIVATE MORVIN_TEST_DISPLAY=1)

    add_library(morvin_test_snapshots OBJECT "${PROJECT_SOURCE_DIR}/tests/support/Snapshots.cpp")
    target_compile_definitions(morvin_test_snapshots PRIVATE MORVIN_SNAPSHOT_DIR="${MORVIN_SNAPSHOT_DIR}")

    foreach(support morvin_test_main morvin_test_main_display morvin_test_snapshots)
        morvin_target_warnings(${support})
        target_include_directories(${support} PRIVATE "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${support} PUBLIC MORVIN GTest::gtest)
    endforeach()
endfunction()

# morvin_add_tests(<name> LABEL <label> SOURCES <files...> [LIBRARIES <libs...>] [JUCE] [UI]
#                  [DISPLAY] [SCREEN <w>x<h>] [WINDOW_TESTS <filter>])
#   JUCE     link the framework and run under the framework's test main; LIBRARIES names the
#            layers the program tests (morvin_plugin for anything that makes a processor)
#   UI       add the snapshot and pixel helpers (tests/support/Snapshots.h); implies JUCE
#   DISPLAY  run under a virtual X server, prepared for windows (tests/support/XDisplay.h)
#   SCREEN   the virtual screen's size (default 1920x1080); implies DISPLAY
#   WINDOW_TESTS  which of a display program's tests put windows on the screen (see
#            morvin_discover_tests); without it, all of them do
function(morvin_add_tests name)
    cmake_parse_arguments(T "JUCE;UI;DISPLAY" "LABEL;SCREEN;WINDOW_TESTS" "SOURCES;LIBRARIES" ${ARGN})

    if(T_SCREEN)
        set(T_DISPLAY ON)
    endif()
    if(T_UI OR T_DISPLAY)
        set(T_JUCE ON)
    endif()

    add_executable(${name} ${T_SOURCES})
    add_dependencies(${name} morvin_isolated)
    morvin_target_warnings(${name})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")

    if(T_DISPLAY)
        target_link_libraries(${name} PRIVATE morvin_test_main_display morvin_test_display)
    elseif(T_JUCE)
        target_link_libraries(${name} PRIVATE morvin_test_main)
    endif()

    if(T_JUCE)
        target_link_libraries(${name} PRIVATE MORVIN GTest::gtest GTest::gmock ${T_LIBRARIES})
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBRARIES})
    endif()

    if(T_UI)
        target_link_libraries(${name} PRIVATE morvin_test_snapshots)
    endif()

    set(display)
    if(T_SCREEN)
        set(display SCREEN ${T_SCREEN})
    elseif(T_DISPLAY)
        set(display DISPLAY)
    endif()
    if(T_WINDOW_TESTS)
        list(APPEND display WINDOW_TESTS "${T_WINDOW_TESTS}")
    endif()
    morvin_discover_tests(${name} LABEL "${T_LABEL}" ${display})
endfunction()

# morvin_discover_tests(<name> LABEL <label> [DISPLAY] [SCREEN <w>x<h>] [WINDOW_TESTS <filter>])
#   Each test of the GoogleTest program <name> becomes a test of its own, run through
#   morvin_isolated (with a virtual X display with DISPLAY or SCREEN).
#   A display program's tests that put windows on the screen (they move the keyboard focus, open
#   menus, type through the X server or read back the screen's pixels, which windows of other
#   tests would spoil) each get a shared server of their own for their run: a "display_<w>x<h>"
#   resource that ctest allocates (from the build folder's test-resources.json, morvin_write_test_resources) and
#   that morvin_isolated also locks. WINDOW_TESTS is a GoogleTest filter naming those tests (a
#   program's window tests say "Editor" in their names, "*Editor*"); without it every test of
#   the program counts as one. The program's other tests (offscreen renders, no focus, no pointer,
#   no read-back) connect to the first server without holding it.
function(morvin_discover_tests name)
    cmake_parse_arguments(D "DISPLAY" "LABEL;SCREEN;WINDOW_TESTS" "" ${ARGN})

    # A program that a sanitizer build runs (MORVIN_SANITIZER_TEST_PROGRAMS, tests/CMakeLists.txt)
    # is labelled "<label>-sanitizer": ctest -L sanitizer picks it, ctest -L <label> still does.
    # (One label: the discovery script cannot pass a list of them on.)
    set(label "${D_LABEL}")
    if(name IN_LIST MORVIN_SANITIZER_TEST_PROGRAMS)
        string(APPEND label "-sanitizer")
    endif()
    set(common DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)

    if(NOT D_SCREEN AND NOT D_DISPLAY)
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${MORVIN_TEST_RUNNER}")
        gtest_discover_tests(${name} ${common} PROPERTIES LABELS "${label}" TIMEOUT 600)
        return()
    endif()

    if(NOT D_SCREEN)
        set(D_SCREEN 1920x1080)
    endif()
    set_target_properties(${name} PROPERTIES
        CROSSCOMPILING_EMULATOR "${MORVIN_TEST_RUNNER};--screen;${D_SCREEN}")
    morvin_display_fixture(${D_SCREEN} fixture folder)

    set(window_filter "*")
    if(D_WINDOW_TESTS)
        set(window_filter "${D_WINDOW_TESTS}")
        gtest_discover_tests(${name} ${common}
            TEST_FILTER "-${D_WINDOW_TESTS}"
            PROPERTIES LABELS "${label}" TIMEOUT 600
                FIXTURES_REQUIRED ${fixture}
                ENVIRONMENT MORVIN_TEST_DISPLAY_DIR=${folder})
    endif()

    gtest_discover_tests(${name} ${common}
        TEST_FILTER "${window_filter}"
        PROPERTIES LABELS "${label}" TIMEOUT 600
            FIXTURES_REQUIRED ${fixture}
            RESOURCE_GROUPS display_${D_SCREEN}:1
            ENVIRONMENT MORVIN_TEST_WINDOW_DISPLAY_DIR=${folder})
endfunction()

# How many virtual X servers of each screen size a ctest run starts: as many window tests run
# side by side. Each costs a few megabytes.
set(MORVIN_TEST_DISPLAY_SERVERS 4 CACHE STRING "Virtual X servers per screen size for window tests")

# morvin_display_fixture(<w>x<h> <fixture-var> <folder-var>)
#   A ctest fixture that starts MORVIN_TEST_DISPLAY_SERVERS virtual X servers of that screen size
#   for every test of a run that requires it, and stops them after the last
#   (tests/support/display-server.sh). Sets the fixture's name and the servers' folder, which
#   morvin_isolated reads.
function(morvin_display_fixture screen fixture_var folder_var)
    set(fixture morvin_display_${screen})
    set(folder "${PROJECT_BINARY_DIR}/display-${screen}")
    set(script "${PROJECT_SOURCE_DIR}/tests/support/display-server.sh")

    get_property(made GLOBAL PROPERTY ${fixture}_made)
    if(NOT made)
        set_property(GLOBAL PROPERTY ${fixture}_made ON)
        set_property(GLOBAL APPEND PROPERTY morvin_display_screens ${screen})
        add_test(NAME ${fixture}_start
            COMMAND "${script}" start "${folder}" ${screen} ${MORVIN_TEST_DISPLAY_SERVERS})
        add_test(NAME ${fixture}_stop COMMAND "${script}" stop "${folder}")
        set_tests_properties(${fixture}_start PROPERTIES FIXTURES_SETUP ${fixture} LABELS ui TIMEOUT 60)
        set_tests_properties(${fixture}_stop PROPERTIES FIXTURES_CLEANUP ${fixture} LABELS ui TIMEOUT 60)
    endif()

    set(${fixture_var} ${fixture} PARENT_SCOPE)
    set(${folder_var} "${folder}" PARENT_SCOPE)
endfunction()

# morvin_write_test_resources()
#   Writes the build folder's ctest resources file, test-resources.json: one
#   "display_<w>x<h>" resource per screen size the display fixtures start, with one slot on each
#   of its servers (ids s0, s1... as display-server.sh names their folders). The Makefile's
#   ctest runs pass it (see CTEST in the Makefile); without it ctest ignores
#   the allocation, and morvin_isolated's lock alone keeps window tests apart. Called once, after
#   every test program is declared.
function(morvin_write_test_resources)
    get_property(screens GLOBAL PROPERTY morvin_display_screens)
    math(EXPR last "${MORVIN_TEST_DISPLAY_SERVERS} - 1")
    set(types)
    foreach(screen IN LISTS screens)
        set(servers)
        foreach(i RANGE ${last})
            list(APPEND servers "{ \"id\": \"s${i}\", \"slots\": 1 }")
        endforeach()
        list(JOIN servers ", " servers)
        list(APPEND types "\"display_${screen}\": [ ${servers} ]")
    endforeach()
    list(JOIN types ",\n      " types)
    file(WRITE "${PROJECT_BINARY_DIR}/test-resources.json"
        "{\n  \"version\": { \"major\": 1, \"minor\": 0 },\n  \"local\": [\n    {\n      ${types}\n    }\n  ]\n}\n")
endfunction()
