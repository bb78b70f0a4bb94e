# One static library per lib/ folder; every source of the folder belongs to it.
set(HV_PCH_HEADERS
    <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QByteArray>
    <QtCore/QHash> <QtCore/QMap> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QTimer>
    <QtCore/QRegularExpression> <QCoro/QCoroTask> <nlohmann/json.hpp> <optional> <memory>
    <vector> <functional>)

# Folders of pure logic on Qt Core alone: the ground floor and the editor logic wait for nothing.
set(HV_PURE_FOLDERS core editor)

# hv_pch(target kind header...): the first target of a kind (pure folders, other folders, tests)
# builds the precompiled header and the later ones reuse it, so a build compiles three instead
# of one per target. Targets of one kind share their flags, which a precompiled header needs.
function(hv_pch target kind)
    get_property(donor GLOBAL PROPERTY HV_PCH_${kind})
    if(donor)
        target_precompile_headers(${target} REUSE_FROM ${donor})
    else()
        target_precompile_headers(${target} PRIVATE ${ARGN})
        set_property(GLOBAL PROPERTY HV_PCH_${kind} ${target})
    endif()
endfunction()

# hv_folder(name [RECURSE] [DEPS lib...]): the folder target hv_<name> built from lib/<name>/*.cpp
# (with RECURSE also from its subfolders, one per screen area).
function(hv_folder name)
    cmake_parse_arguments(ARG "RECURSE" "" "DEPS" ${ARGN})
    set(glob GLOB)
    if(ARG_RECURSE)
        set(glob GLOB_RECURSE)
    endif()
    file(${glob} sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
    file(${glob} headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.h)
    add_library(hv_${name} STATIC ${sources} ${headers})
    target_include_directories(hv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/lib)
    target_link_libraries(hv_${name} PUBLIC hv_options ${ARG_DEPS})
    if(name IN_LIST HV_PURE_FOLDERS)
        set(pch ${HV_PCH_HEADERS})
        list(REMOVE_ITEM pch <QCoro/QCoroTask>)
        hv_pch(hv_${name} pure ${pch})
    else()
        hv_pch(hv_${name} folders ${HV_PCH_HEADERS})
    endif()
    set_property(GLOBAL APPEND PROPERTY HV_FOLDERS hv_${name})
endfunction()

# hv_tests(folder [DEPS lib...]): one GoogleTest executable for tests/<folder>.
function(hv_tests folder)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${folder}_tests ${sources})
    target_link_libraries(${folder}_tests PRIVATE hv_${folder} hv_test_support ${ARG_DEPS})
    hv_pch(${folder}_tests tests ${HV_PCH_HEADERS} <gtest/gtest.h>)
    # One ctest entry per test suite, listed when ctest starts (cmake/test_suites.cmake).
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${folder}_suites.cmake)
    file(GENERATE OUTPUT ${include_file} CONTENT
        "set(HV_TEST_EXE [==[$<TARGET_FILE:${folder}_tests>]==])
set(HV_TEST_LABEL ${folder})
set(HV_TEST_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/test_suites.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
