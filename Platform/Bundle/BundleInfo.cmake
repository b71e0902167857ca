# The information dictionary's build-time values, written into a generated header for
# Bundle.cpp. Included from Platform/CMakeLists.txt after quillmere_platform is defined.

set(QUILLMERE_BUNDLE_IDENTIFIER "app.quillmere.Quillmere" CACHE STRING
    "Bundle identifier (CFBundleIdentifier)")
set(QUILLMERE_BUILD_NUMBER "1" CACHE STRING "Build number (CFBundleVersion)")
set(QUILLMERE_KEYCHAIN_GROUP "${QUILLMERE_BUNDLE_IDENTIFIER}.shared" CACHE STRING
    "Keychain access group shared with the widget extension (QuillmereKeychainGroup)")
set(QUILLMERE_UPDATE_FEED_URL "" CACHE STRING "Update feed address (SUFeedURL)")
set(QUILLMERE_UPDATE_PUBLIC_KEY "" CACHE STRING "Update signing public key (SUPublicEDKey)")

# The commit is asked of git at every configure unless given with -DQUILLMERE_COMMIT=...;
# empty outside a git checkout.
if(NOT DEFINED QUILLMERE_COMMIT)
    execute_process(COMMAND git rev-parse --short HEAD
                    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                    OUTPUT_VARIABLE QUILLMERE_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE _quillmere_commit_result)
    if(NOT _quillmere_commit_result EQUAL 0)
        set(QUILLMERE_COMMIT "")
    endif()
endif()
set(QUILLMERE_BUNDLE_SHORT_VERSION "${PROJECT_VERSION}")

# Each value becomes the body of a C string literal.
foreach(name BUNDLE_SHORT_VERSION BUILD_NUMBER BUNDLE_IDENTIFIER COMMIT KEYCHAIN_GROUP
             UPDATE_FEED_URL UPDATE_PUBLIC_KEY)
    string(REPLACE "\\" "\\\\" _escaped "${QUILLMERE_${name}}")
    string(REPLACE "\"" "\\\"" _escaped "${_escaped}")
    set(QUILLMERE_${name}_C "${_escaped}")
endforeach()

configure_file("${CMAKE_CURRENT_LIST_DIR}/BundleInfo.h.in"
               "${CMAKE_CURRENT_BINARY_DIR}/generated/BundleInfo.h" @ONLY)
target_include_directories(quillmere_platform PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
