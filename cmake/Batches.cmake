# Batched ("unity") compilation: a target's sources are compiled a few at a
# time in one translation unit, so that the headers they share are read once
# per batch instead of once per source.
#
# Batches never cross a folder: each folder's sources, in name order, are cut
# into batches of INKVANE_BATCH_SIZE. What new code must respect, because the
# sources of one folder may share a translation unit:
#   - names local to a file (anonymous namespace, static) are unique within
#     its folder (better: within the library), whatever their type;
#   - a source leaves no macro, `using namespace` or pragma behind for the next.
# A source that cannot keep to this is taken out of the batches with
#   set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# next to the inkvane_batch_sources() call, with a comment saying why.
set(INKVANE_BATCH_SIZE 8 CACHE STRING
    "Sources of one folder compiled together in one batch (0 or 1: each source alone)")

function(inkvane_batch_sources target)
    if(INKVANE_BATCH_SIZE LESS 2)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    list(SORT sources)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.(cpp|c)$" OR source MATCHES "_autogen/")
            continue()
        endif()
        if(NOT IS_ABSOLUTE "${source}")
            set(source "${source_dir}/${source}")
        endif()
        get_source_file_property(alone "${source}" TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
        if(alone)
            continue()
        endif()
        get_filename_component(folder "${source}" DIRECTORY)
        file(RELATIVE_PATH folder "${source_dir}" "${folder}")
        string(MAKE_C_IDENTIFIER "b_${folder}" key)
        if(NOT DEFINED _count_${key})
            set(_count_${key} 0)
        endif()
        math(EXPR batch "${_count_${key}} / ${INKVANE_BATCH_SIZE}")
        math(EXPR _count_${key} "${_count_${key}} + 1")
        set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
            PROPERTIES UNITY_GROUP "${key}_${batch}")
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
