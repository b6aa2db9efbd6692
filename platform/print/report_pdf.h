// Renders plain report text to PDF with cairo, in a monospaced font.
#pragma once

#include <string>
#include <string_view>

namespace print {

// Page geometry in points (1/72 inch).
struct PageLayout {
  double width = 0;
  double height = 0;
  double margin = 0;
  int lines_per_page = 0;
};

// The page for text whose widest line has `columns` characters of `advance` points each: A4
// portrait when the line fits between the margins, else A4 landscape, else a page as wide as
// the line needs and as high as A4 is wide.
PageLayout LayoutForColumns(int columns, double advance);

// Renders `text`: lines end at a line feed (a carriage return is dropped), a form feed starts a
// new page, and so does a full page; tabs stop every eight columns. Text that is valid UTF-8 is
// shown as such, anything else is read as Windows-1252, the programs' 8-bit code page.
// `title` becomes the document title. Returns false with *error set when cairo fails.
bool RenderTextPdf(std::string_view text, std::string_view title, std::string* pdf,
                   std::string* error);

}  // namespace print
