if(MORVIN_SANITIZERS)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # The instrumentation makes GCC 12 report "may be used uninitialized" inside the standard
    # library's own templates (std::regex, std::function); keep it a warning in these builds.
    add_compile_options(-Wno-error=maybe-uninitialized)
endif()

if(MORVIN_THREAD_SANITIZER)
    if(MORVIN_SANITIZERS)
        message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
