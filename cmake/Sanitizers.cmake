# The AddressSanitizer build instruments MORVIN's own code: the layers, the modules' wrappers of
# our own, the tests. The framework's code (the plug-in's modules, its VST3 client, the hosting
# the host tests use) is compiled exactly as in a test build, without instrumentation: the
# sanitizers check our code, the framework is checked by its own project, and compiled alike in
# every build folder its files come out of the compiler cache after the first (see the Makefile).
# The run-time library still watches every allocation and every memcpy/memset, the framework's
# too. ThreadSanitizer must see every thread's synchronisation, the framework's own included (a
# thread's end, say, which the framework waits for through an atomic flag), or it reports races
# that are none: its build instruments everything.
set(MORVIN_SANITIZER_COMPILE_OPTIONS)

if(MORVIN_SANITIZERS)
    set(MORVIN_SANITIZER_COMPILE_OPTIONS
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
        # The instrumentation makes GCC 12 report "may be used uninitialized" inside the
        # standard library's own templates (std::regex, std::function); keep it a warning here.
        -Wno-error=maybe-uninitialized)
    add_link_options(-fsanitize=address,undefined)
endif()

if(MORVIN_THREAD_SANITIZER)
    if(MORVIN_SANITIZERS)
        message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
    endif()
    set(MORVIN_SANITIZER_COMPILE_OPTIONS -fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

add_compile_options(${MORVIN_SANITIZER_COMPILE_OPTIONS})

# morvin_framework_without_sanitizers(<targets...>)
#   The listed targets (the framework's own) are compiled without AddressSanitizer's flags.
function(morvin_framework_without_sanitizers)
    if(NOT MORVIN_SANITIZERS)
        return()
    endif()
    foreach(target ${ARGN})
        get_target_property(options ${target} COMPILE_OPTIONS)
        list(REMOVE_ITEM options ${MORVIN_SANITIZER_COMPILE_OPTIONS})
        set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${options})
    endforeach()
endfunction()
