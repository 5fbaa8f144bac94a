# Warnings as errors on MORVIN's own sources only; the framework and SDKs keep their own flags.
set(MORVIN_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    -Werror)

# Never fast-math: the echo relies on IEEE behaviour (NaN checks, denormal flushing by scope).
add_compile_options(-fno-fast-math)

function(morvin_target_warnings target)
    target_compile_options(${target} PRIVATE ${MORVIN_WARNING_FLAGS})
endfunction()

# For targets that also compile framework sources: the flags go on the listed files only.
function(morvin_source_warnings)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${MORVIN_WARNING_FLAGS}")
endfunction()
