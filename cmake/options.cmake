# Compile options shared by every target of the project.
add_library(hv_options INTERFACE)
target_compile_options(hv_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Woverloaded-virtual
    -Wsuggest-override -Wnon-virtual-dtor
    # A section per function, so that the link can lay the code a start runs side by side.
    -ffunction-sections)
# A unity build compiles each source as an included file, where GCC takes a coroutine frame
# holding a type of an anonymous namespace for a header's fault.
if(CMAKE_UNITY_BUILD)
    target_compile_options(hv_options INTERFACE -Wno-subobject-linkage)
endif()
if(HV_WERROR)
    target_compile_options(hv_options INTERFACE -Werror)
endif()
target_compile_definitions(hv_options INTERFACE
    QT_NO_KEYWORDS
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    QT_NO_FOREACH
    QT_DISABLE_DEPRECATED_BEFORE=0x060400)
# A library named on the link line but used by nothing is not loaded at every start.
target_link_options(hv_options INTERFACE LINKER:--as-needed)
if(HV_SANITIZE)
    target_compile_options(hv_options INTERFACE -fsanitize=${HV_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(hv_options INTERFACE -fsanitize=${HV_SANITIZE})
endif()
