# Build steps for programs that take part in print-driver updates:
#
#   orvane_embed_version_record(<target> [VERSION a.b.c.d])
#       embeds the version record that GetFileVersionString reads back from the
#       program file (default: ORVANE_DRIVER_VERSION).
#   orvane_sign_executable(<target> PRODUCT name [VERSION a.b.c.d] [DEVELOPMENT])
#       signs the program after every link with orvane-sign (default: the
#       publisher in ORVANE_SIGNING_KEY / ORVANE_SIGNING_CERT; DEVELOPMENT: the
#       development publisher, for test programs, which a release key never
#       signs). The signature names the product and its version (default:
#       ORVANE_DRIVER_VERSION). Without the key or certificate the program
#       stays unsigned and the configure step says so.
#   orvane_write_publisher_anchor(<output.cpp>)
#       writes the source that embeds the certificate the updater trusts:
#       ORVANE_PUBLISHER_CERT for a release build; without it, a development
#       build, the development publisher authority.

set(ORVANE_DRIVER_VERSION "1.0.11.0" CACHE STRING
    "The print-driver version that the updater's programs stand for (four parts)")
set(ORVANE_SIGNING_KEY "${ORVANE_DEV_CERT_DIR}/publisher.key" CACHE FILEPATH
    "Private key (PEM) of the publisher that signs the programs and installers")
set(ORVANE_SIGNING_CERT "${ORVANE_DEV_CERT_DIR}/publisher.pem" CACHE FILEPATH
    "Certificate (PEM) of the publisher that signs the programs and installers")

set(ORVANE_PUBLISHER_CERT "" CACHE FILEPATH
    "Release builds: the publisher's issuing authority (PEM), or the publisher certificates that overlap during a renewal (several PEM certificates in one file), that every installer's signer must be vouched for by; empty: a development build trusting the development publisher authority")
set(_ORVANE_DEV_SIGNING_KEY "${ORVANE_DEV_CERT_DIR}/publisher.key")
set(_ORVANE_DEV_SIGNING_CERT "${ORVANE_DEV_CERT_DIR}/publisher.pem")
set(_ORVANE_DEV_PUBLISHER_AUTHORITY "${ORVANE_DEV_CERT_DIR}/publisher-ca.pem")

set(_ORVANE_UPDATER_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
# "\x7f" "ORVANE-VERSION" "\x01"; updater/version_record.cpp holds it inverted.
set(_ORVANE_VERSION_MARKER
    "0x7f, 0x4f, 0x52, 0x56, 0x41, 0x4e, 0x45, 0x2d, 0x56, 0x45, 0x52, 0x53, 0x49, 0x4f, 0x4e, 0x01")
set(_ORVANE_VERSION_PART_LIMIT 65535)

# Appends the two bytes of `value` (least significant first) to the list
# named by `parts_list` and, inverted, to the one named by `check_list`.
function(_orvane_append_part_bytes value parts_list check_list)
    set(part_bytes ${${parts_list}})
    set(check_bytes ${${check_list}})
    foreach(shift 0 8)
        math(EXPR byte "(${value} >> ${shift}) & 255" OUTPUT_FORMAT HEXADECIMAL)
        math(EXPR inverted "255 - ((${value} >> ${shift}) & 255)" OUTPUT_FORMAT HEXADECIMAL)
        list(APPEND part_bytes ${byte})
        list(APPEND check_bytes ${inverted})
    endforeach()
    set(${parts_list} ${part_bytes} PARENT_SCOPE)
    set(${check_list} ${check_bytes} PARENT_SCOPE)
endfunction()

function(orvane_embed_version_record target)
    cmake_parse_arguments(ARG "" "VERSION" "" ${ARGN})
    set(version "${ORVANE_DRIVER_VERSION}")
    if(DEFINED ARG_VERSION)
        set(version "${ARG_VERSION}")
    endif()
    if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
        message(FATAL_ERROR "orvane_embed_version_record(${target}): '${version}' is not a.b.c.d")
    endif()
    set(record_parts "")
    set(record_check "")
    foreach(index 1 2 3 4)
        set(value ${CMAKE_MATCH_${index}})
        if(value GREATER _ORVANE_VERSION_PART_LIMIT)
            message(FATAL_ERROR "orvane_embed_version_record(${target}): ${value} does not fit 16 bits")
        endif()
        _orvane_append_part_bytes(${value} record_parts record_check)
    endforeach()
    set(ORVANE_RECORD_TARGET ${target})
    set(ORVANE_RECORD_VERSION ${version})
    set(ORVANE_RECORD_MARKER "${_ORVANE_VERSION_MARKER}")
    list(JOIN record_parts ", " ORVANE_RECORD_PARTS)
    list(JOIN record_check ", " ORVANE_RECORD_CHECK)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.cpp)
    configure_file(${_ORVANE_UPDATER_CMAKE_DIR}/version_record.cpp.in ${source} @ONLY)
    target_sources(${target} PRIVATE ${source})
endfunction()

function(orvane_sign_executable target)
    cmake_parse_arguments(ARG "DEVELOPMENT" "PRODUCT;VERSION" "" ${ARGN})
    if(NOT ARG_PRODUCT)
        message(FATAL_ERROR "orvane_sign_executable(${target}): PRODUCT is required")
    endif()
    set(key "${ORVANE_SIGNING_KEY}")
    set(cert "${ORVANE_SIGNING_CERT}")
    if(ARG_DEVELOPMENT)
        set(key "${_ORVANE_DEV_SIGNING_KEY}")
        set(cert "${_ORVANE_DEV_SIGNING_CERT}")
    endif()
    set(version "${ORVANE_DRIVER_VERSION}")
    if(DEFINED ARG_VERSION)
        set(version "${ARG_VERSION}")
    endif()
    if(NOT EXISTS "${key}" OR NOT EXISTS "${cert}")
        message(STATUS "${target} stays unsigned: no publisher key and certificate at ${key} and ${cert} "
                       "(./run setup makes a development publisher)")
        return()
    endif()
    add_dependencies(${target} orvane-sign)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND orvane-sign --key ${key} --cert ${cert} --product ${ARG_PRODUCT} --version ${version}
                $<TARGET_FILE:${target}>
        COMMENT "Signing ${target}"
        VERBATIM)
    # A new publisher signs the program again.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${key} ${cert})
endfunction()

function(orvane_write_publisher_anchor output)
    if(ORVANE_PUBLISHER_CERT)
        set(anchor "${ORVANE_PUBLISHER_CERT}")
        set(ORVANE_DEVELOPMENT_BUILD false)
        if(NOT EXISTS "${anchor}")
            message(FATAL_ERROR "ORVANE_PUBLISHER_CERT: no certificate at ${anchor}")
        endif()
    else()
        set(anchor "${_ORVANE_DEV_PUBLISHER_AUTHORITY}")
        set(ORVANE_DEVELOPMENT_BUILD true)
        message(STATUS "Development build: the updater trusts the development publisher authority "
                       "(ORVANE_PUBLISHER_CERT names a release's publisher)")
    endif()
    set(ORVANE_ANCHOR_PEM "")
    if(EXISTS "${anchor}")
        file(READ "${anchor}" ORVANE_ANCHOR_PEM)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${anchor}")
    endif()
    if(ORVANE_PUBLISHER_CERT AND NOT ORVANE_ANCHOR_PEM MATCHES "^-----BEGIN CERTIFICATE-----")
        message(FATAL_ERROR "ORVANE_PUBLISHER_CERT: ${anchor} holds no PEM certificate")
    endif()
    set(ORVANE_ANCHOR_SOURCE "${anchor}")
    configure_file(${_ORVANE_UPDATER_CMAKE_DIR}/publisher_anchor.cpp.in ${output} @ONLY)
endfunction()
