# Compiles the files of a folder into a test program, so tests read real tool
# output the same way natively and under Wine, with no path to resolve.
#   n4_embed_fixtures(TARGET DIR) adds
#   std::string_view n4::test::fixture(std::string_view fileName)
function(n4_embed_fixtures target dir)
    file(GLOB files CONFIGURE_DEPENDS "${dir}/*")
    set(arrays "")
    set(body "")
    set(index 0)
    foreach(file IN LISTS files)
        get_filename_component(name "${file}" NAME)
        file(READ "${file}" hex HEX)
        string(LENGTH "${hex}" hexLength)
        math(EXPR length "${hexLength} / 2")
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
        string(APPEND arrays "const char kFile${index}[] = {${bytes} 0};\n")
        string(APPEND body "        {\"${name}\", std::string_view(kFile${index}, ${length})},\n")
        math(EXPR index "${index} + 1")
    endforeach()
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_fixtures.cpp")
    file(CONFIGURE OUTPUT "${out}" CONTENT "// Generated from ${dir}.
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace n4::test {

namespace {
${arrays}}  // namespace

std::string_view fixture(std::string_view fileName) {
    static const std::map<std::string, std::string_view, std::less<>> files = {
${body}    };
    const auto it = files.find(fileName);
    if (it == files.end()) throw std::out_of_range(std::string(fileName));
    return it->second;
}

}  // namespace n4::test
")
    target_sources(${target} PRIVATE "${out}")
endfunction()
