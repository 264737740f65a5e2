# Doxygen leaves links to an anchor of another page ("referenz.md#fallen") as they are: they
# are made to point at that page's HTML file.
file(GLOB pages ${HTML}/*.html)
foreach(page ${pages})
  file(READ ${page} text)
  string(REGEX REPLACE "href=\"([a-z]+)-([a-z]+)\\.md#" "href=\"\\1_\\2.html#" text "${text}")
  string(REGEX REPLACE "href=\"([a-z]+)\\.md#" "href=\"\\1.html#" text "${text}")
  file(WRITE ${page} "${text}")
endforeach()
