# Makes edid-report's maker-name tables: the registry's PNP ID list (hwdata's pnp.ids,
# CODE<TAB>Name, UTF-8) and the project's supplement (CODE<TAB>Name<TAB>evidence), each sorted
# by code, as C++ source compiled into the program, so that nothing is read at run time. It also
# records which list it used (the owning package's version and the file's sha256). A CMake script
# so that it runs on the build host for the cross build too.
#
#   cmake -DPNP_IDS=FILE -DSUPPLEMENT=FILE -DOUTPUT=FILE -P make_maker_names.cmake
#
# A line that is not a three-letter code (letters and @), a tab and a name (and, in the supplement, a tab and its
# evidence) fails the build, and so does a code listed twice in one file.
cmake_minimum_required(VERSION 3.20)

# Stops the build with `text` on one line (FATAL_ERROR would wrap it), naming the file and line.
function(refuse text)
  message(NOTICE "make_maker_names: ${text}")
  message(FATAL_ERROR "the maker-name tables were not made")
endfunction()

foreach(input PNP_IDS SUPPLEMENT OUTPUT)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "make_maker_names.cmake needs -D${input}=...")
  endif()
endforeach()

# read_entries(FILE COLUMNS OUT): the file's entries as "CODE<TAB>name" with the name already a
# C++ string literal's contents, sorted by code. Lines starting with # are comments.
function(read_entries file columns out)
  file(READ "${file}" text)
  # Escaped for a C++ literal before the split, so that no ; [ ] of a name reaches CMake's list
  # handling (octal escapes, since a hex escape would swallow a following letter).
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE ";" "\\073" text "${text}")
  string(REPLACE "[" "\\133" text "${text}")
  string(REPLACE "]" "\\135" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  if(columns EQUAL 2)
    set(shape "^([^\t]*)\t([^\t]+)$")
  else()
    set(shape "^([^\t]*)\t([^\t]+)\t([^\t]+)$")
  endif()
  set(entries "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "${shape}")
      refuse("${file}:${number}: not ${columns} tab-separated fields: ${line}")
    endif()
    set(code "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    # Letters, and "@" for the letter code 0 (hwdata 0.368 lists VQ@).
    if(NOT code MATCHES "^[A-Za-z@][A-Za-z@][A-Za-z@]$")
      refuse("${file}:${number}: '${code}' is not a three-letter code")
    endif()
    if(name MATCHES "^ " OR name MATCHES " $")
      refuse("${file}:${number}: the name has leading or trailing spaces")
    endif()
    # EDIDs hold upper-case letters only; hwdata 0.368 lists one code in lower case (inu).
    string(TOUPPER "${code}" code)
    list(APPEND entries "${code}\t${name}")
  endforeach()
  list(SORT entries)
  set(previous "")
  foreach(entry IN LISTS entries)
    string(SUBSTRING "${entry}" 0 3 code)
    if(code STREQUAL previous)
      refuse("${file}: ${code} is listed twice")
    endif()
    set(previous "${code}")
  endforeach()
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

function(table_source entries out)
  set(source "")
  foreach(entry IN LISTS entries)
    string(SUBSTRING "${entry}" 0 3 code)
    string(SUBSTRING "${entry}" 4 -1 name)
    string(APPEND source "    {\"${code}\", \"${name}\"},\n")
  endforeach()
  set(${out} "${source}" PARENT_SCOPE)
endfunction()

read_entries("${PNP_IDS}" 2 pnp_entries)
read_entries("${SUPPLEMENT}" 3 supplement_entries)
table_source("${pnp_entries}" pnp_source)
table_source("${supplement_entries}" supplement_source)

# Which list: the package that installed the file and its version, and the file's own hash.
file(SHA256 "${PNP_IDS}" hash)
set(package "no package")
execute_process(COMMAND dpkg-query -S "${PNP_IDS}" OUTPUT_VARIABLE owner RESULT_VARIABLE failed
                ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT failed AND owner MATCHES "^([^:,]+): ")
  set(owner "${CMAKE_MATCH_1}")
  execute_process(COMMAND dpkg-query -W -f=\${Version} "${owner}" OUTPUT_VARIABLE version
                  RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT failed AND version MATCHES "^[A-Za-z0-9.+~:-]+$")
    set(package "${owner} ${version}")
  endif()
endif()
list(LENGTH supplement_entries supplement_count)
set(origin "pnp.ids of ${package} (sha256 ${hash}) and ${supplement_count} names of its own")

file(WRITE "${OUTPUT}.new" "// Made by report/make_maker_names.cmake from ${package}'s pnp.ids and
// report/pnp_supplement.tsv: do not edit.
#include \"report/maker_names.h\"

namespace TAV {

namespace {

constexpr MakerNameEntry kPnpIds[] = {
${pnp_source}};

constexpr MakerNameEntry kSupplement[] = {
${supplement_source}};

}  // namespace

std::span<const MakerNameEntry> pnpIdsNames() { return kPnpIds; }
std::span<const MakerNameEntry> supplementNames() { return kSupplement; }
std::string_view makerNamesOrigin() { return \"${origin}\"; }

}  // namespace TAV
")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
