# Endpoint hosts, fixed texts and secrets of the client, chosen by preset.
# Every value lands in the generated header build_settings.h; nothing else in
# the tree spells a host name.

set(LORVANE_PRESET "local" CACHE STRING "Which set of build settings: production or local")
set_property(CACHE LORVANE_PRESET PROPERTY STRINGS production local)

set(LORVANE_APP_NAME "Lorvane")
set(LORVANE_APP_VERSION "${PROJECT_VERSION}")
# The desktop identity: the GtkApplication's id (one instance per user), the
# desktop entry's and metainfo's names, the icon's name and the window class,
# so that docks match the window to its entry and icon (also on Wayland).
set(LORVANE_APP_ID "com.lorvane.Desktop")
# This version's release date and the public website, for the package's
# metadata (the software centres' page), whatever the preset.
set(LORVANE_RELEASE_DATE "2026-12-14")
set(LORVANE_PUBLIC_SITE "https://www.lorvane.com")
set(LORVANE_COPYRIGHT "Copyright © 2026 Lorvane. All rights reserved." CACHE STRING "The about dialog's copyright line")

# Secrets never live in the repository. A production build reads them from a
# settings file outside the tree (or from -D options on the command line).
set(LORVANE_SECRETS_FILE "" CACHE FILEPATH "CMake file that sets the production secrets")
set(_lorvane_secrets
  LORVANE_CLIENT_INFO_ACCESS_VALUE
  LORVANE_KEY_459_ID LORVANE_KEY_459_SECRET
  LORVANE_KEY_460_ID LORVANE_KEY_460_SECRET)

if(LORVANE_PRESET STREQUAL "production")
  set(LORVANE_SERVICE_SCHEME "https")
  set(LORVANE_WEB_HOST_OVERSEAS "www.lorvane.com")
  set(LORVANE_WEB_HOST_MAINLAND "www.lorvane.cn")
  set(LORVANE_WEB_HOST_OVERSEAS_DEV "devwww.lorvane.com")
  set(LORVANE_WEB_HOST_MAINLAND_DEV "devwww.lorvane.cn")
  set(LORVANE_API_HOST_OVERSEAS "api.lorvane.com")
  set(LORVANE_API_HOST_MAINLAND "api.lorvane.cn")
  set(LORVANE_CDN_DOMAIN "cdn.lorvane.com")
  set(LORVANE_SHORT_TIMEOUT_DOMAINS "account.lorvane.com;gw.lorvane.com")
  set(LORVANE_SERVICE_DOMAINS "lorvane.com;lorvane.cn")
  set(LORVANE_CLIENT_INFO_HOST "info.lorvane.com")
  set(LORVANE_LOG_HOST "cn-hongkong.log.aliyuncs.com")
  set(LORVANE_LOG_SCHEME "https")
  set(LORVANE_SIGNIN_HOST_DINGTALK "login.dingtalk.com")
  set(LORVANE_SIGNIN_HOST_QQ "graph.qq.com")
  set(LORVANE_SIGNIN_HOST_APPLE "appleid.apple.com")
  set(LORVANE_SIGNIN_HOST_FACEBOOK "www.facebook.com")
  set(LORVANE_SIGNIN_HOST_GOOGLE "accounts.google.com")
  set(LORVANE_DISCORD_DOMAIN "discord.com")

  if(LORVANE_SECRETS_FILE)
    if(NOT EXISTS "${LORVANE_SECRETS_FILE}")
      message(FATAL_ERROR "LORVANE_SECRETS_FILE does not exist: ${LORVANE_SECRETS_FILE}")
    endif()
    include("${LORVANE_SECRETS_FILE}")
  endif()
  foreach(_secret IN LISTS _lorvane_secrets)
    if("${${_secret}}" STREQUAL "")
      message(FATAL_ERROR
        "The production build needs the secret ${_secret}. Set it in a file outside "
        "the repository and pass -DLORVANE_SECRETS_FILE=/path/to/secrets.cmake, "
        "or pass -D${_secret}=... directly.")
    endif()
  endforeach()
elseif(LORVANE_PRESET STREQUAL "local")
  set(LORVANE_SERVICE_SCHEME "http")
  set(LORVANE_WEB_HOST_OVERSEAS "www.lorvane.localhost:47800")
  set(LORVANE_WEB_HOST_MAINLAND "cn.lorvane.localhost:47800")
  set(LORVANE_WEB_HOST_OVERSEAS_DEV "devwww.lorvane.localhost:47800")
  set(LORVANE_WEB_HOST_MAINLAND_DEV "devcn.lorvane.localhost:47800")
  set(LORVANE_API_HOST_OVERSEAS "api.lorvane.localhost:47800")
  set(LORVANE_API_HOST_MAINLAND "cnapi.lorvane.localhost:47800")
  set(LORVANE_CDN_DOMAIN "cdn.lorvane.localhost:47800")
  set(LORVANE_SHORT_TIMEOUT_DOMAINS "account.lorvane.localhost;gw.lorvane.localhost")
  set(LORVANE_SERVICE_DOMAINS "lorvane.localhost")
  set(LORVANE_CLIENT_INFO_HOST "info.lorvane.localhost:47800")
  set(LORVANE_LOG_HOST "log.lorvane.localhost:47800")
  set(LORVANE_LOG_SCHEME "http")
  set(LORVANE_SIGNIN_HOST_DINGTALK "dingtalk.idp.localhost:47800")
  set(LORVANE_SIGNIN_HOST_QQ "qq.idp.localhost:47800")
  set(LORVANE_SIGNIN_HOST_APPLE "apple.idp.localhost:47800")
  set(LORVANE_SIGNIN_HOST_FACEBOOK "facebook.idp.localhost:47800")
  set(LORVANE_SIGNIN_HOST_GOOGLE "google.idp.localhost:47800")
  set(LORVANE_DISCORD_DOMAIN "discord.localhost")
  # Test values of the sample service, not secrets.
  set(LORVANE_CLIENT_INFO_ACCESS_VALUE "0123456789abcdef0123456789abcdef")
  set(LORVANE_KEY_459_ID "k459testkey")
  set(LORVANE_KEY_459_SECRET "Lv459SecretKey16")
  set(LORVANE_KEY_460_ID "k460testkey")
  set(LORVANE_KEY_460_SECRET "Lv460SecretKey16")
else()
  message(FATAL_ERROR "LORVANE_PRESET must be production or local, not '${LORVANE_PRESET}'")
endif()

# Lists become brace-initialised arrays of string views in the header.
function(_lorvane_cxx_string_list name)
  set(items "")
  foreach(item IN LISTS ${name})
    string(APPEND items "\"${item}\", ")
  endforeach()
  list(LENGTH ${name} count)
  set(${name}_CXX "${items}" PARENT_SCOPE)
  set(${name}_COUNT "${count}" PARENT_SCOPE)
endfunction()
_lorvane_cxx_string_list(LORVANE_SHORT_TIMEOUT_DOMAINS)
_lorvane_cxx_string_list(LORVANE_SERVICE_DOMAINS)

# Where the plug-in, the web-process extension and the artwork live once
# installed; a build-tree run finds them beside the executable instead.
# The client looks for them relative to its own executable, so an installed
# tree works wherever it is unpacked (a package's scratch root, another prefix).
set(LORVANE_INSTALL_LIBDIR "${CMAKE_INSTALL_LIBDIR}/lorvane")
set(LORVANE_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/lorvane")
file(RELATIVE_PATH LORVANE_BINDIR_TO_LIBDIR "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_LIBDIR}/lorvane")
file(RELATIVE_PATH LORVANE_BINDIR_TO_DATADIR "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_DATADIR}/lorvane")

set(LORVANE_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in"
               "${LORVANE_GENERATED_DIR}/generated/build_settings.h" @ONLY)
message(STATUS "Lorvane build settings: ${LORVANE_PRESET}")
