include(GNUInstallDirs)
include(GoogleTest)

# nimbral_rerun_moc_on_new_files(target sources)
# Under Ninja, moc runs again only when a file it saw last time changed, so a header with
# Q_OBJECT that a rebase brings into a globbed folder is never moc'ed and the link fails on
# its missing vtable. When the list of sources differs from the last configure, the
# target's moc stamp goes, which makes moc look at every file again.
function(nimbral_rerun_moc_on_new_files target sources)
    string(SHA256 digest "${sources}")
    set(record ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}_sources.sha256)
    set(previous "")
    if(EXISTS ${record})
        file(READ ${record} previous)
    endif()
    if(NOT previous STREQUAL digest)
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
        file(WRITE ${record} ${digest})
    endif()
endfunction()

# nimbral_add_library(name DIR dir [LIBS ...])
# A static library made of every source below DIR.
function(nimbral_add_library name)
    cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    nimbral_rerun_moc_on_new_files(${name} "${sources}")
endfunction()

# nimbral_add_program(name SOURCES ... LIBS ...)
# A program that ships. Every program lands in build/bin, side by side as they stand
# installed in <prefix>/bin, so that the app finds its companions beside itself. A build of
# the fuzz targets alone makes no programs.
function(nimbral_add_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NIMBRAL_FUZZ AND NOT NIMBRAL_TESTS)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# nimbral_add_test_executable(name DIR dir LIBS ...)
# One GoogleTest executable per library or program. Test suites whose names end in
# "PeerTest" talk to real processes and are labelled "peer", those ending in "GuiTest"
# build widgets and are labelled "gui"; everything else is "unit".
function(nimbral_add_test_executable name)
    cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
    if(NOT NIMBRAL_TESTS)
        return()
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
    # Node packages used by peer tests live beside the C++ tests; none of their files belong here.
    list(FILTER sources EXCLUDE REGEX "/node_modules/")
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} nimbral_test_main GTest::gtest GTest::gmock)
    nimbral_rerun_moc_on_new_files(${name} "${sources}")
    gtest_discover_tests(${name}
        TEST_FILTER "-*PeerTest.*:*GuiTest.*"
        TEST_PREFIX "${name}/"
        PROPERTIES LABELS unit TIMEOUT 60
        DISCOVERY_TIMEOUT 30)
    gtest_discover_tests(${name}
        TEST_FILTER "*PeerTest.*"
        TEST_PREFIX "${name}/"
        PROPERTIES LABELS peer TIMEOUT 120
        DISCOVERY_TIMEOUT 30)
    gtest_discover_tests(${name}
        TEST_FILTER "*GuiTest.*"
        TEST_PREFIX "${name}/"
        PROPERTIES LABELS gui TIMEOUT 120
        DISCOVERY_TIMEOUT 30)
endfunction()

# nimbral_add_fuzzer(name SOURCE file LIBS ... [SHARE n])
# A libFuzzer target with ASan and UBSan, run by ctest for NIMBRAL_FUZZ_SECONDS, or for the
# n-th part of it with SHARE n, so that several short runs fit beside the long ones.
set(NIMBRAL_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under ctest")
function(nimbral_add_fuzzer name)
    cmake_parse_arguments(ARG "" "SOURCE;SHARE" "LIBS" ${ARGN})
    if(NOT NIMBRAL_FUZZ)
        return()
    endif()
    set(seconds ${NIMBRAL_FUZZ_SECONDS})
    if(ARG_SHARE)
        math(EXPR seconds "(${seconds} + ${ARG_SHARE} - 1) / ${ARG_SHARE}")
    endif()
    add_executable(${name} ${ARG_SOURCE})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    # The fuzz build preset builds this target only: the fuzzers and what they link.
    if(NOT TARGET nimbral_fuzzers)
        add_custom_target(nimbral_fuzzers)
    endif()
    add_dependencies(nimbral_fuzzers ${name})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    file(MAKE_DIRECTORY ${corpus})
    # Seeds kept beside the sources, in corpus/<name>/, start the run near real input.
    file(GLOB seeds CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}/*)
    if(seeds)
        file(COPY ${seeds} DESTINATION ${corpus})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${seeds})
    endif()
    add_test(NAME fuzz/${name}
        COMMAND ${name} -max_total_time=${seconds} -timeout=10
                -rss_limit_mb=2048 -print_final_stats=1 ${corpus})
    # The cost lets ctest start the long runs first and fill the gaps with the short ones.
    set_tests_properties(fuzz/${name} PROPERTIES LABELS fuzz COST ${seconds}
        TIMEOUT 300 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endfunction()
