# URL parser and IDNA sources: target_sources(marlo_web PRIVATE ...)
target_sources(marlo_web PRIVATE
  url.cpp
  url_parser.cpp
  url_host.cpp
  url_percent.cpp
  utf8.cpp
  url_idna.cpp
  url_idna_table.cpp
  unicode.cpp
  unicode_tables.cpp
  unicode_sets.cpp
)
