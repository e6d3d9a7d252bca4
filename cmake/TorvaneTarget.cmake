# What every target of the project shares: the language level, the include root, the
# warnings and the optional instrumentation. The folder CMakeLists only describe targets.
option(TORVANE_WERROR "Treat warnings as errors (on where the project itself builds)" OFF)
option(TORVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

function(torvane_target target)
    target_compile_features(${target} PUBLIC cxx_std_20)
    # Includes are folder-qualified ("platform/timer.h") from the top of the tree.
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${target} PRIVATE TORVANE_VERSION="${PROJECT_VERSION}")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wsign-conversion)
    if(TORVANE_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(TORVANE_FUZZ)
        # Every library under the fuzzer gets coverage and the checks; the fuzz target
        # itself adds the fuzzer's main.
        set(flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                  -fno-omit-frame-pointer)
        target_compile_options(${target} PRIVATE ${flags})
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    elseif(TORVANE_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined
                                                 -fno-sanitize-recover=all -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()

# A library of the project: its public headers (paths from the top of the tree) are what
# it shows to those that link it, and what an install puts under include/torvane.
function(torvane_library target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC_HEADERS")
    add_library(${target} STATIC ${arg_SOURCES})
    target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}
                   FILES ${arg_PUBLIC_HEADERS})
    torvane_target(${target})
endfunction()

# The command with which a test starts a program of the build: the program itself, or in a
# cross build a script that starts it through the emulator, as ctest starts the tests
# (the kernel does not know the target's programs).
function(torvane_program_command out target)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
        set(${out} $<TARGET_FILE:${target}> PARENT_SCOPE)
        return()
    endif()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-emulated)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    file(GENERATE OUTPUT ${script}
         CONTENT "#!/bin/sh\nexec ${emulator} $<TARGET_FILE:${target}> \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    set(${out} ${script} PARENT_SCOPE)
endfunction()
