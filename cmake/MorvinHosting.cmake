# The framework's plug-in hosting, compiled once per build configuration for the programs that
# act as a host (the host-level tests, the editor-load benchmark): they load the built modules as a
# host does and link none of the plug-in's code.
#
# morvin_host_framework is a static library that holds the framework's modules in a hosting
# configuration (a standalone program with VST3 hosting). A program that links it gets the
# modules' headers and exactly the definitions its sources were compiled with (the module list
# and the settings below, passed on as its interface), never the modules' sources, so every file
# of a host program sees the framework as the library does. Built only when a program links it.
#
# The framework's assertions are on wherever tests are built (a failed assertion is reported as a
# test failure), and otherwise follow MORVIN_ASSERTIONS.

add_library(morvin_host_framework STATIC EXCLUDE_FROM_ALL)

target_compile_definitions(morvin_host_framework
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        $<$<OR:$<BOOL:${MORVIN_TESTS}>,$<BOOL:${MORVIN_ASSERTIONS}>>:JUCE_FORCE_DEBUG=1>
        $<$<OR:$<BOOL:${MORVIN_TESTS}>,$<BOOL:${MORVIN_ASSERTIONS}>>:JUCE_LOG_ASSERTIONS=1>)

# The modules are private, so that their sources are compiled into this library alone; their
# link dependencies (X11, fontconfig, freetype, dl) still reach the programs that link it.
target_link_libraries(morvin_host_framework
    PRIVATE
        juce::juce_audio_processors
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    PUBLIC
        juce::juce_recommended_config_flags)

# The framework's headers count as system headers, so MORVIN's warnings apply to MORVIN's own code.
target_include_directories(morvin_host_framework SYSTEM PUBLIC "${MORVIN_JUCE_DIR}/modules")

# What the modules give their users (JUCE_MODULE_AVAILABLE_* and the modules' own include folders),
# passed on as the plug-in target does (see MorvinPlugin.cmake).
target_compile_definitions(morvin_host_framework INTERFACE
    $<TARGET_GENEX_EVAL:morvin_host_framework,$<TARGET_PROPERTY:morvin_host_framework,COMPILE_DEFINITIONS>>)
target_include_directories(morvin_host_framework INTERFACE
    $<TARGET_PROPERTY:morvin_host_framework,INCLUDE_DIRECTORIES>)
