# Run after xsdcxx on each generated binding of this module (HEADER, SOURCE):
# the root functions' new documents are made through
# gpxex::impl::NewRootDocument, which refuses a namespace map that binds no
# prefix to the root's namespace, date-times are written in the classic locale
# (impl/GPXEX_DateTimeText.h), and the header declares the two errors that may
# then be raised.
file(READ ${SOURCE} source)
get_filename_component(header_name ${HEADER} NAME)
set(call "::xsd::cxx::xml::dom::serialize< wchar_t > (")
string(FIND "${source}" "${call}" found)
if(NOT found EQUAL -1)
  string(REPLACE "${call}" "::gpxex::impl::NewRootDocument< wchar_t > (" source "${source}")
  set(include_line "#include \"${header_name}\"\n")
  string(FIND "${source}" "${include_line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${SOURCE}: no include of ${header_name}")
  endif()
  string(REPLACE "${include_line}" "${include_line}#include \"impl/GPXEX_RootDocument.h\"\n#include \"impl/GPXEX_DateTimeText.h\"\n" source "${source}")
  file(WRITE ${SOURCE} "${source}")
endif()

file(READ ${HEADER} header)
set(anchor "#include <xsd/cxx/tree/exceptions.hxx>\n")
string(FIND "${header}" "${anchor}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${HEADER}: no include of the runtime's exceptions")
endif()
string(LENGTH "${anchor}" length)
math(EXPR at "${at} + ${length}")
string(SUBSTRING "${header}" 0 ${at} head)
string(SUBSTRING "${header}" ${at} -1 tail)
set(header "${head}#include \"GPXEX_BindingErrors.h\"\n${tail}")
file(WRITE ${HEADER} "${header}")
