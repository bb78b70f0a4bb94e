# One static library per lib/ folder; every source of the folder belongs to it.
set(HV_PCH_HEADERS
    <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QByteArray>
    <QtCore/QHash> <QtCore/QMap> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QTimer>
    <QtCore/QRegularExpression> <QCoro/QCoroTask> <nlohmann/json.hpp> <optional> <memory>
    <vector> <functional>)

# Folders of pure logic on Qt Core alone: the ground floor and the editor logic wait for nothing.
set(HV_PURE_FOLDERS core editor)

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
    set(pch ${HV_PCH_HEADERS})
    if(name IN_LIST HV_PURE_FOLDERS)
        list(REMOVE_ITEM pch <QCoro/QCoroTask>)
    endif()
    target_precompile_headers(hv_${name} PRIVATE ${pch})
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
    target_precompile_headers(${folder}_tests PRIVATE ${HV_PCH_HEADERS} <gtest/gtest.h>)
    gtest_discover_tests(${folder}_tests
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${folder})
endfunction()
