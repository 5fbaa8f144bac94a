# The framework, compiled once, and the layers of MORVIN's own code.
#
# MORVIN, the framework's plug-in target, holds the framework's modules (with the plug-in
# client's shared part) and nothing of MORVIN's own code: it is compiled once per build
# configuration, and the VST3 module (MORVIN_VST3, the framework's VST3 client), the CLAP module,
# the tests, the benchmarks and the tools all link that one copy.
#
# The framework's headers read JucePlugin_* and JUCE_* definitions, and every file that includes
# them must see the same set, or two files would disagree about one class. They are made in one
# place: MORVIN's PUBLIC and INTERFACE definitions (the plug-in's identity from juce_add_plugin,
# the module list, and the configuration below). A layer gets them by linking MORVIN, and no
# target of MORVIN's code defines a JUCE_* or JucePlugin_* macro of its own (the embedded files'
# JUCE_TARGET_HAS_BINARY_DATA, which no framework header reads, reaches resources/ alone). The
# host-side programs are a host, not the plug-in: they link the framework's hosting, compiled
# once with its own settings (MorvinHosting.cmake).
#
# Each layer is a library of its own, declared with morvin_add_layer(), that links only the
# layers below it (see README.md, "Layout").

option(MORVIN_ASSERTIONS "Framework assertions on (they are reported as test failures)" OFF)

# morvin_framework_line_tables(<targets...>)
#   The listed targets (the framework's own) carry only line tables as debug information in the
#   builds that have any (the test and sanitizer folders; a release build has none): stack
#   traces and sanitizer reports still name the framework's files and lines, a debugger shows no
#   local variables inside the framework, and its files compile about a third faster (its
#   longest, juce_gui_basics.cpp, 125 s against 92 s). MORVIN's own code keeps full information.
function(morvin_framework_line_tables)
    foreach(target ${ARGN})
        target_compile_options(${target} PRIVATE $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
    endforeach()
endfunction()

juce_add_plugin(MORVIN
    PRODUCT_NAME "MORVIN"
    VERSION ${PROJECT_VERSION}
    COMPANY_NAME "Zarn DSP"
    COMPANY_WEBSITE "https://zarndsp.com"
    BUNDLE_ID "com.zarndsp.morvin"
    DESCRIPTION "Stereo Echo Processor"
    PLUGIN_MANUFACTURER_CODE Zarn
    PLUGIN_CODE Mrvn
    FORMATS VST3
    VST3_CATEGORIES Fx Delay
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE
    NEEDS_CURL FALSE
    NEEDS_WEB_BROWSER FALSE)

# Where the framework puts the built bundle (its property holds generator expressions itself).
set(MORVIN_VST3_BUNDLE "$<TARGET_GENEX_EVAL:MORVIN_VST3,$<TARGET_PROPERTY:MORVIN_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")

target_compile_definitions(MORVIN
    PUBLIC
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        $<$<BOOL:${MORVIN_ASSERTIONS}>:JUCE_FORCE_DEBUG=1>
        $<$<BOOL:${MORVIN_ASSERTIONS}>:JUCE_LOG_ASSERTIONS=1>
        # The framework decides on its leak detector before it reads JUCE_FORCE_DEBUG, so it is
        # switched on by name.
        $<$<BOOL:${MORVIN_ASSERTIONS}>:JUCE_CHECK_MEMORY_LEAKS=1>)

# The framework's modules: private to MORVIN, so that they are compiled into it alone; a target
# that links MORVIN gets their headers and definitions, never their sources.
target_link_libraries(MORVIN
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_cryptography
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags)

# The framework's headers count as system headers, so MORVIN's warnings apply to MORVIN's own code.
target_include_directories(MORVIN SYSTEM PUBLIC "${MORVIN_JUCE_DIR}/modules")

# Every target that links the framework sees its headers.
target_include_directories(MORVIN INTERFACE $<TARGET_PROPERTY:MORVIN,INCLUDE_DIRECTORIES>)

# morvin_add_layer(<name> STATIC|OBJECT SOURCES <files...> [LINKS <layers...>])
# One layer of MORVIN's code: the library morvin_<name>, compiled with MORVIN's warnings and the
# framework's definitions, that links the framework and the layers it names (only layers below
# it). Headers are included from the source root ("state/Platform.h") and the generated folder
# ("services/Version.h"). Symbols stay hidden, as the framework's are: the modules export only
# their entry points.
function(morvin_add_layer name kind)
    cmake_parse_arguments(L "" "" "SOURCES;LINKS" ${ARGN})
    set(target morvin_${name})
    add_library(${target} ${kind} ${L_SOURCES})
    morvin_target_warnings(${target})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}" "${MORVIN_GENERATED_DIR}")
    target_link_libraries(${target} PUBLIC ${L_LINKS} MORVIN)
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# The third-party licences (MORVIN_LICENCE_FILES, from resources/) travel inside the VST3
# bundle as well as inside the module. Called from the top folder, where the bundle target lives.
function(morvin_bundle_licences)
    add_custom_command(TARGET MORVIN_VST3 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${MORVIN_VST3_BUNDLE}/Contents/Resources"
        COMMAND "${CMAKE_COMMAND}" -E copy ${MORVIN_LICENCE_FILES} "${MORVIN_VST3_BUNDLE}/Contents/Resources/"
        VERBATIM)
endfunction()
