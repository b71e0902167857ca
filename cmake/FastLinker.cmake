include_guard(GLOBAL)
include(CheckLinkerFlag)

# Links every program with the fastest linker the machine has: mold, else gold. The tree has
# some sixty test programs, each linked against Qt, ICU and libical with sanitizer and debug
# sections, and the default linker spends several times as long on each of them.
# -DQUILLMERE_LINKER=default keeps the compiler's own choice.
set(QUILLMERE_LINKER "auto" CACHE STRING "Linker to use: auto, mold, gold, lld or default")
set_property(CACHE QUILLMERE_LINKER PROPERTY STRINGS auto mold gold lld default)

function(quillmere_choose_linker out)
    if(QUILLMERE_LINKER STREQUAL "default")
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    if(QUILLMERE_LINKER STREQUAL "auto")
        set(candidates mold gold)
    else()
        set(candidates ${QUILLMERE_LINKER})
    endif()
    foreach(linker IN LISTS candidates)
        check_linker_flag(CXX "-fuse-ld=${linker}" QUILLMERE_HAVE_LINKER_${linker})
        if(QUILLMERE_HAVE_LINKER_${linker})
            set(${out} ${linker} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    if(NOT QUILLMERE_LINKER STREQUAL "auto")
        message(FATAL_ERROR "The compiler cannot link with ${QUILLMERE_LINKER}")
    endif()
    set(${out} "" PARENT_SCOPE)
endfunction()

quillmere_choose_linker(quillmere_linker)
if(quillmere_linker)
    message(STATUS "Linking with ${quillmere_linker}")
    add_link_options(-fuse-ld=${quillmere_linker})
endif()
