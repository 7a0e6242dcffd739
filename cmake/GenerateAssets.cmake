# The page scripts injected into every web view, carried by the program as
# constants (library lorvane_assets, header generated/assets.h):
#
#   ajaxHook       two comment lines naming the source, then the minified
#                  distribution file of the npm package ajax-hook (pinned by
#                  package.json and package-lock.json; never committed)
#   documentStart  src/assets/scripts/document_start.js, with the service CDN
#                  domain of the build settings in place of @LORVANE_CDN_DOMAIN@
#                  and the bridge's part length, kBridgeMessagePartChars of
#                  src/platform/size_budgets.h, in place of
#                  @LORVANE_BRIDGE_MESSAGE_PART_CHARS@
#   documentEnd    src/assets/scripts/document_end.js
#   documentStartSource  ajaxHook directly followed by documentStart: the
#                  text of the document-start user script
#
# The texts are embedded as byte arrays, so no script text can break the
# generated C++. The final scripts are also left in the build tree under
# generated/assets/ for inspection.
#
# Included from the top-level CMakeLists.txt; the build runs this same file in
# script mode (LORVANE_ASSETS_MODE=generate) to write the constants.

set(LORVANE_AJAX_HOOK_VERSION "3.0.3")
set(LORVANE_AJAX_HOOK_DIST "dist/ajaxhook.min.js")

# ---------------------------------------------------------------------------
# Build time: write generated/assets.cpp from the scripts.
# ---------------------------------------------------------------------------
if(CMAKE_SCRIPT_MODE_FILE AND LORVANE_ASSETS_MODE STREQUAL "generate")
  foreach(_required SOURCE_DIR PACKAGE_DIR CDN_DOMAIN BRIDGE_MESSAGE_PART_CHARS OUTPUT_DIR OUTPUT_SOURCE)
    if(NOT DEFINED LORVANE_ASSETS_${_required})
      message(FATAL_ERROR "GenerateAssets: LORVANE_ASSETS_${_required} is not set")
    endif()
  endforeach()

  # Turns the file's bytes into the initialiser of a char array, NUL-terminated.
  function(_lorvane_bytes_initialiser path out_var)
    file(READ "${path}" _hex HEX)
    # 32 bytes to a line, then every byte as a character literal.
    string(REGEX REPLACE "(................................................................)" "\\1\n"
           _hex "${_hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _hex "${_hex}")
    set(${out_var} "${_hex}'\\0'" PARENT_SCOPE)
  endfunction()

  # ajax-hook: the package must be the pinned version, whatever is installed.
  set(_package_json_path "${LORVANE_ASSETS_PACKAGE_DIR}/package.json")
  set(_dist_path "${LORVANE_ASSETS_PACKAGE_DIR}/${LORVANE_AJAX_HOOK_DIST}")
  if(NOT EXISTS "${_package_json_path}" OR NOT EXISTS "${_dist_path}")
    message(FATAL_ERROR "ajax-hook is not installed in ${LORVANE_ASSETS_PACKAGE_DIR}: reconfigure to run npm ci")
  endif()
  file(READ "${_package_json_path}" _package_json)
  string(JSON _name GET "${_package_json}" name)
  string(JSON _version GET "${_package_json}" version)
  string(JSON _origin ERROR_VARIABLE _no_origin GET "${_package_json}" repository url)
  if(_no_origin)
    set(_origin "the npm registry")
  endif()
  if(NOT _name STREQUAL "ajax-hook" OR NOT _version STREQUAL LORVANE_AJAX_HOOK_VERSION)
    message(FATAL_ERROR "Expected ajax-hook ${LORVANE_AJAX_HOOK_VERSION} in ${LORVANE_ASSETS_PACKAGE_DIR}, "
                        "found ${_name} ${_version}: reconfigure to run npm ci")
  endif()
  file(READ "${_dist_path}" _dist)
  # The distribution file ends in a source-map comment without a line break;
  # the document-start script follows directly, so end the library's text
  # with one or that script's first line would become part of the comment.
  if(NOT _dist MATCHES "\n$")
    string(APPEND _dist "\n")
  endif()
  # Quoted pieces: the library's text is full of semicolons, which an
  # unquoted CMake list would split on.
  string(CONCAT _ajax_hook
    "// ${_name} ${_version} (MIT licence): ${LORVANE_AJAX_HOOK_DIST} of the npm package ${_name}\n"
    "// from the npm registry, pinned by package-lock.json; source: ${_origin}\n"
    "${_dist}")

  file(READ "${LORVANE_ASSETS_SOURCE_DIR}/document_start.js" _document_start)
  string(REPLACE "@LORVANE_CDN_DOMAIN@" "${LORVANE_ASSETS_CDN_DOMAIN}" _document_start "${_document_start}")
  string(REPLACE "@LORVANE_BRIDGE_MESSAGE_PART_CHARS@" "${LORVANE_ASSETS_BRIDGE_MESSAGE_PART_CHARS}"
         _document_start "${_document_start}")
  if(_document_start MATCHES "@LORVANE_[A-Z_]*@")
    message(FATAL_ERROR "document_start.js has a placeholder the build does not fill: ${CMAKE_MATCH_0}")
  endif()
  file(READ "${LORVANE_ASSETS_SOURCE_DIR}/document_end.js" _document_end)

  set(_dir "${LORVANE_ASSETS_OUTPUT_DIR}")
  file(WRITE "${_dir}/ajax_hook.js" "${_ajax_hook}")
  file(WRITE "${_dir}/document_start.js" "${_document_start}")
  file(WRITE "${_dir}/document_end.js" "${_document_end}")
  file(WRITE "${_dir}/document_start_source.js" "${_ajax_hook}${_document_start}")

  _lorvane_bytes_initialiser("${_dir}/ajax_hook.js" _ajax_hook_bytes)
  _lorvane_bytes_initialiser("${_dir}/document_start.js" _document_start_bytes)
  _lorvane_bytes_initialiser("${_dir}/document_end.js" _document_end_bytes)
  _lorvane_bytes_initialiser("${_dir}/document_start_source.js" _document_start_source_bytes)

  file(WRITE "${LORVANE_ASSETS_OUTPUT_SOURCE}.tmp" "\
// Generated by cmake/GenerateAssets.cmake from src/assets/scripts and the
// ajax-hook package. Do not edit.
#include \"generated/assets.h\"

namespace lorvane::assets::scripts {
namespace {

constexpr char kAjaxHook[] = {
${_ajax_hook_bytes}};

constexpr char kDocumentStart[] = {
${_document_start_bytes}};

constexpr char kDocumentEnd[] = {
${_document_end_bytes}};

constexpr char kDocumentStartSource[] = {
${_document_start_source_bytes}};

}  // namespace

extern constexpr std::string_view ajaxHook{kAjaxHook, sizeof(kAjaxHook) - 1};
extern constexpr std::string_view documentStart{kDocumentStart, sizeof(kDocumentStart) - 1};
extern constexpr std::string_view documentEnd{kDocumentEnd, sizeof(kDocumentEnd) - 1};
extern constexpr std::string_view documentStartSource{kDocumentStartSource, sizeof(kDocumentStartSource) - 1};

}  // namespace lorvane::assets::scripts
")
  file(RENAME "${LORVANE_ASSETS_OUTPUT_SOURCE}.tmp" "${LORVANE_ASSETS_OUTPUT_SOURCE}")
  return()
endif()

# ---------------------------------------------------------------------------
# Configure time: install ajax-hook, declare the library.
# ---------------------------------------------------------------------------
set(_lorvane_assets_script "${CMAKE_CURRENT_LIST_FILE}")
set(_lorvane_package_lock "${PROJECT_SOURCE_DIR}/package-lock.json")
set(_lorvane_node_modules "${PROJECT_SOURCE_DIR}/node_modules")
set(LORVANE_AJAX_HOOK_DIR "${_lorvane_node_modules}/ajax-hook")

# A changed lock reconfigures, which reinstalls.
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/package.json" "${_lorvane_package_lock}")

# npm writes node_modules/.package-lock.json on every install, so it tells
# whether node_modules is older than the lock.
if(NOT EXISTS "${LORVANE_AJAX_HOOK_DIR}/package.json"
   OR "${_lorvane_package_lock}" IS_NEWER_THAN "${_lorvane_node_modules}/.package-lock.json")
  find_program(LORVANE_NPM npm)
  if(NOT LORVANE_NPM)
    message(FATAL_ERROR "npm was not found. The page scripts need the npm package ajax-hook: "
                        "install the Debian packages nodejs and npm (scripts/setup.sh does).")
  endif()
  message(STATUS "Installing the page scripts' npm packages: npm ci --no-audit --no-fund")
  execute_process(
    COMMAND "${LORVANE_NPM}" ci --no-audit --no-fund
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    RESULT_VARIABLE _lorvane_npm_result
    OUTPUT_VARIABLE _lorvane_npm_output
    ERROR_VARIABLE _lorvane_npm_output)
  if(NOT _lorvane_npm_result EQUAL 0 OR NOT EXISTS "${LORVANE_AJAX_HOOK_DIR}/${LORVANE_AJAX_HOOK_DIST}")
    message(FATAL_ERROR "npm ci failed (${_lorvane_npm_result}) in ${PROJECT_SOURCE_DIR}; "
                        "the page scripts need ajax-hook ${LORVANE_AJAX_HOOK_VERSION} from the npm registry.\n"
                        "${_lorvane_npm_output}")
  endif()
endif()

if(NOT LORVANE_CDN_DOMAIN MATCHES "^[A-Za-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR "LORVANE_CDN_DOMAIN must be a host name with an optional port, not '${LORVANE_CDN_DOMAIN}'")
endif()

# The page script cuts a long message into parts no longer than the client
# takes: the length is read from the client's own constant, so that there is
# one. A change to the header reconfigures, which regenerates the script.
set(_lorvane_size_budgets "${PROJECT_SOURCE_DIR}/src/platform/size_budgets.h")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_lorvane_size_budgets}")
file(READ "${_lorvane_size_budgets}" _lorvane_budgets)
if(NOT _lorvane_budgets MATCHES "inline constexpr std::size_t kBridgeMessagePartChars = ([0-9]+( \\* [0-9]+)*);")
  message(FATAL_ERROR "${_lorvane_size_budgets}: kBridgeMessagePartChars must stay a product of whole numbers, "
                      "as `inline constexpr std::size_t kBridgeMessagePartChars = 128 * 1024;`: the build reads "
                      "it for the page script")
endif()
math(EXPR LORVANE_BRIDGE_MESSAGE_PART_CHARS "${CMAKE_MATCH_1}")

set(LORVANE_ASSETS_HEADER "${LORVANE_GENERATED_DIR}/generated/assets.h")
set(LORVANE_ASSETS_SOURCE "${LORVANE_GENERATED_DIR}/generated/assets.cpp")
file(CONFIGURE OUTPUT "${LORVANE_ASSETS_HEADER}" @ONLY CONTENT [[
// Generated by cmake/GenerateAssets.cmake. Do not edit.
// The page scripts injected into every web view.
#pragma once

#include <cstddef>
#include <string_view>

namespace lorvane::assets::scripts {

// The longest text documentStart sends in one bridge message, in UTF-16
// units: kBridgeMessagePartChars, as the build read it.
inline constexpr std::size_t bridgeMessagePartChars = @LORVANE_BRIDGE_MESSAGE_PART_CHARS@;

// ajax-hook @LORVANE_AJAX_HOOK_VERSION@ (defines the page's global `ah`): two comment
// lines naming its source, then its minified distribution text, ending in a line break.
extern const std::string_view ajaxHook;
// The client's document-start script: the page bridge object and the page functions.
extern const std::string_view documentStart;
// The document-end script.
extern const std::string_view documentEnd;
// ajaxHook immediately followed by documentStart: the document-start user script.
extern const std::string_view documentStartSource;

// Every view's data() is followed by a NUL, so documentStartSource.data() and
// documentEnd.data() can go straight to C interfaces that take a C string.

}  // namespace lorvane::assets::scripts
]])

set(_lorvane_assets_inputs
  "${PROJECT_SOURCE_DIR}/src/assets/scripts/document_start.js"
  "${PROJECT_SOURCE_DIR}/src/assets/scripts/document_end.js"
  "${_lorvane_package_lock}"
  "${LORVANE_AJAX_HOOK_DIR}/package.json"
  "${LORVANE_AJAX_HOOK_DIR}/${LORVANE_AJAX_HOOK_DIST}"
  "${_lorvane_assets_script}")

add_custom_command(
  OUTPUT "${LORVANE_ASSETS_SOURCE}"
  COMMAND "${CMAKE_COMMAND}"
    -DLORVANE_ASSETS_MODE=generate
    "-DLORVANE_ASSETS_SOURCE_DIR=${PROJECT_SOURCE_DIR}/src/assets/scripts"
    "-DLORVANE_ASSETS_PACKAGE_DIR=${LORVANE_AJAX_HOOK_DIR}"
    "-DLORVANE_ASSETS_CDN_DOMAIN=${LORVANE_CDN_DOMAIN}"
    "-DLORVANE_ASSETS_BRIDGE_MESSAGE_PART_CHARS=${LORVANE_BRIDGE_MESSAGE_PART_CHARS}"
    "-DLORVANE_ASSETS_OUTPUT_DIR=${LORVANE_GENERATED_DIR}/generated/assets"
    "-DLORVANE_ASSETS_OUTPUT_SOURCE=${LORVANE_ASSETS_SOURCE}"
    -P "${_lorvane_assets_script}"
  DEPENDS ${_lorvane_assets_inputs}
  COMMENT "Generating the page script constants"
  VERBATIM)

add_library(lorvane_assets STATIC "${LORVANE_ASSETS_SOURCE}" "${LORVANE_ASSETS_HEADER}")
target_include_directories(lorvane_assets PUBLIC "${LORVANE_GENERATED_DIR}")
