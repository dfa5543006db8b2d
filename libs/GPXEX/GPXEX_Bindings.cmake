# Run after xsdcxx on each generated binding of this module (HEADER, SOURCE):
# the root functions' new documents are made through
# gpxex::impl::NewRootDocument, which refuses a namespace map that binds no
# prefix to the root's namespace, date-times are written in the classic locale
# (impl/GPXEX_DateTimeText.h), the header declares the two errors that may
# then be raised, and the objects with wildcard content keep it in the
# document impl/GPXEX_WildcardDocument.h gives them (shared within a wildcard
# scope) instead of one made for each object.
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
endif()
string(REPLACE "dom_document_ (::xsd::cxx::xml::dom::create_document< wchar_t > ())" "dom_document_ ()"
       source "${source}")
string(FIND "${source}" "create_document< wchar_t >" left)
if(NOT left EQUAL -1)
  message(FATAL_ERROR "${SOURCE}: a wildcard document made otherwise")
endif()
file(WRITE ${SOURCE} "${source}")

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
set(header "${head}#include \"GPXEX_BindingErrors.h\"\n#include \"impl/GPXEX_WildcardDocument.h\"\n${tail}")
string(REPLACE "::xml_schema::dom::unique_ptr< ::xercesc::DOMDocument > dom_document_;"
       "::gpxex::impl::WildcardDocument_t dom_document_;" header "${header}")
file(WRITE ${HEADER} "${header}")
