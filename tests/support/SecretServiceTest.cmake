include_guard(GLOBAL)

# quillmere_add_secret_service_test(name SOURCES ... [LIBRARIES ...])
# A test program that needs the Secret Service. Its tests run as one process against a
# private, unlocked gnome-keyring on a bus of its own (with-secret-service.sh), so they share
# one service and leave nothing behind. Tests whose name contains "WithoutSecretService" run
# instead in a second process that has no session bus at all, and those whose name contains
# "LockedKeyring" in a third, with a service of their own that they may lock.
function(quillmere_add_secret_service_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES}
        "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/SecretServiceLock.h"
        "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/SecretServiceLock.cpp"
        "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/FrozenSecretService.h"
        "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/FrozenSecretService.cpp")
    target_link_libraries(${name} PRIVATE quillmere_test_support PkgConfig::LIBSECRET
                                          ${ARG_LIBRARIES})
    set(wrapper "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/with-secret-service.sh")
    add_test(NAME ${name}
             COMMAND sh "${wrapper}" $<TARGET_FILE:${name}>
                     --gtest_filter=-*WithoutSecretService*:*LockedKeyring*)
    add_test(NAME ${name}_locked_keyring
             COMMAND sh "${wrapper}" $<TARGET_FILE:${name}> --gtest_filter=*LockedKeyring*)
    set_tests_properties(${name}_locked_keyring PROPERTIES
        ENVIRONMENT "QUILLMERE_TEST_MAY_LOCK_KEYRING=1")
    add_test(NAME ${name}_without_service
             COMMAND ${name} --gtest_filter=*WithoutSecretService*)
    set_tests_properties(${name}_without_service PROPERTIES
        ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quillmere-no-bus")
endfunction()
