# The plug-in's shared code: one static library that holds the framework modules and every
# layer's sources, compiled once. The VST3 module, the CLAP module and the tests all link it.
#
# Each layer declares itself with morvin_add_layer(); its sources join the shared code and get
# MORVIN's warning flags (the framework's sources keep the framework's own flags).

option(MORVIN_ASSERTIONS "Framework assertions on (they are reported as test failures)" OFF)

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

target_link_libraries(MORVIN
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_cryptography
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags)

target_include_directories(MORVIN PUBLIC "${PROJECT_SOURCE_DIR}" "${MORVIN_GENERATED_DIR}")

# The framework's headers count as system headers, so MORVIN's warnings apply to MORVIN's code.
target_include_directories(MORVIN SYSTEM PUBLIC "${MORVIN_JUCE_DIR}/modules")

# Consumers of the shared code (tests, the CLAP module) see the framework headers too.
target_include_directories(MORVIN INTERFACE $<TARGET_PROPERTY:MORVIN,INCLUDE_DIRECTORIES>)

set_property(GLOBAL PROPERTY MORVIN_OWN_SOURCES "")

# morvin_add_layer(<name> SOURCES <files...>)
# A layer of the plug-in: an interface library whose sources are compiled into the shared code.
function(morvin_add_layer name)
    cmake_parse_arguments(L "" "" "SOURCES" ${ARGN})
    set(target morvin_${name})
    add_library(${target} INTERFACE)
    set(absolute)
    foreach(s IN LISTS L_SOURCES)
        get_filename_component(a "${s}" ABSOLUTE)
        list(APPEND absolute "${a}")
    endforeach()
    target_sources(${target} INTERFACE ${absolute})
    target_link_libraries(MORVIN PRIVATE ${target})
    set_property(GLOBAL APPEND PROPERTY MORVIN_OWN_SOURCES ${absolute})
endfunction()

function(morvin_finish_shared_code)
    get_property(sources GLOBAL PROPERTY MORVIN_OWN_SOURCES)
    if(sources)
        set_source_files_properties(${sources} TARGET_DIRECTORY MORVIN
            PROPERTIES COMPILE_OPTIONS "${MORVIN_WARNING_FLAGS}")
    endif()
    get_property(audio_sources GLOBAL PROPERTY MORVIN_AUDIO_PATH_SOURCES)
    if(audio_sources)
        set_property(SOURCE ${audio_sources} TARGET_DIRECTORY MORVIN
            APPEND PROPERTY COMPILE_OPTIONS ${MORVIN_AUDIO_PATH_FLAGS})
    endif()
endfunction()

# The third-party licences (MORVIN_LICENCE_FILES, from resources/) travel inside the VST3
# bundle as well as inside the module. Called from the top folder, where the bundle target lives.
function(morvin_bundle_licences)
    add_custom_command(TARGET MORVIN_VST3 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${MORVIN_VST3_BUNDLE}/Contents/Resources"
        COMMAND "${CMAKE_COMMAND}" -E copy ${MORVIN_LICENCE_FILES} "${MORVIN_VST3_BUNDLE}/Contents/Resources/"
        VERBATIM)
endfunction()
