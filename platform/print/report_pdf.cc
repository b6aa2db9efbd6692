/*
 * Turns plain text into PDF bytes with cairo. The whole text is decoded to code points, as UTF-8
 * when it all validates and otherwise as Windows-1252. Paginate splits the code points into pages
 * of UTF-8 lines and measures the widest line in columns, and LayoutForColumns sizes the paper
 * from that width times the advance of "0". A page with more lines than fit continues on further
 * sheets, and cairo's output is collected in memory through AppendToString.
 */
#include "platform/print/report_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Fontconfig loses a few font patterns each time cairo looks a face up, which no caller can
// free. The sanitizer builds' leak checker is told so, and still checks everything else.
extern "C" const char* __lsan_default_suppressions() {
  // One suppression per line: leaks whose stack passes through the named library are not reported.
  return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options() {
  // Keeps the leak report from listing which suppressions matched.
  return "print_suppressions=0";
}
#endif
#endif

namespace print {
namespace {

// Points are 1/72 inch, so 210 mm is 210 * 72 / 25.4 = 595.276.
constexpr double kA4Short = 595.276;  // 210 mm
constexpr double kA4Long = 841.890;   // 297 mm
constexpr double kMargin = 36;        // half an inch
constexpr double kFontSize = 10;
constexpr double kLineHeight = 12;
constexpr int kTabColumns = 8;

// Windows-1252 for 0x80..0x9F; the five unassigned bytes show as U+FFFD.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Encodes one code point as one to four bytes; for example, U+20AC gives E2 82 AC.
void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at text[*i]; false (and *i unchanged) when it is not valid.
bool NextUtf8(std::string_view text, std::size_t* i, char32_t* cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(*i);
  int extra = 0;
  char32_t value = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    *cp = b0;
    ++*i;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, value = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // Fails when the last continuation byte would lie past the end; for example, a lone "\xC2" at
  // i=0 gives 0 + 1 >= 1.
  if (*i + static_cast<std::size_t>(extra) >= text.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const unsigned char b = byte(*i + k);
    if ((b & 0xC0) != 0x80) return false;
    value = (value << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values beyond Unicode and surrogates; for example, C0 80 decodes to 0,
  // below the minimum 0x80.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *cp = value;
  *i += static_cast<std::size_t>(extra) + 1;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  char32_t cp = 0;
  while (i < text.size()) {
    if (!NextUtf8(text, &i, &cp)) return false;
  }
  return true;
}

// The code points of `text`, read as UTF-8 or as Windows-1252.
std::u32string Decode(std::string_view text, bool utf8) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    if (utf8) {
      // With `utf8` set, a failed decode would leave i unchanged and loop forever, so callers pass
      // true only after IsValidUtf8 accepted the whole text.
      NextUtf8(text, &i, &cp);  // valid: checked before
    } else {
      const unsigned char b = static_cast<unsigned char>(text[i++]);
      // Only 0x80..0x9F differ from the Latin-1 values; for example, 0xA3 stays U+00A3, while 0x80
      // becomes U+20AC.
      cp = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b;
    }
    out.push_back(cp);
  }
  return out;
}

struct Page {
  std::vector<std::string> lines;  // UTF-8, tabs expanded, control characters blanked
};

// Splits the text into pages of lines and returns the widest line in columns.
int Paginate(const std::u32string& text, std::vector<Page>* pages) {
  // The list starts with one empty page, so back() is always valid.
  pages->assign(1, Page{});
  int widest = 0;
  std::string line;
  int column = 0;
  // Shows whether characters have come since the last line end, so trailing text without a line
  // feed still becomes a line.
  bool line_open = false;
  auto end_line = [&] {
    pages->back().lines.push_back(line);
    widest = std::max(widest, column);
    line.clear();
    column = 0;
    line_open = false;
  };
  for (const char32_t cp : text) {
    if (cp == U'\n') {
      // A line feed always ends a line, even an empty one, so blank lines are kept.
      end_line();
    } else if (cp == U'\r') {
      // a line end's carriage return shows nothing
    } else if (cp == U'\f') {
      if (line_open) end_line();
      // A new page starts only when the current one has lines, so a leading form feed or several
      // in a row add no blank page.
      if (!pages->back().lines.empty()) pages->push_back(Page{});
    } else if (cp == U'\t') {
      // The next multiple of eight; for example, column 3 gets 5 blanks to reach 8, and column 8
      // goes to 16.
      const int next = (column / kTabColumns + 1) * kTabColumns;
      line.append(static_cast<std::size_t>(next - column), ' ');
      column = next;
      line_open = true;
    } else {
      // Control characters and DEL become a blank, so each still takes one column.
      AppendUtf8(cp < 0x20 || cp == 0x7F ? U' ' : cp, &line);
      ++column;
      line_open = true;
    }
  }
  if (line_open) end_line();
  // Drops the empty page a final form feed leaves behind, but never the only page.
  if (pages->back().lines.empty() && pages->size() > 1) pages->pop_back();
  return widest;
}

// cairo's write callback appends each chunk to the std::string passed as the closure.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

PageLayout LayoutForColumns(int columns, double advance) {
  PageLayout layout;
  layout.margin = kMargin;
  const double needed = columns * advance + 2 * kMargin;
  // With an advance of 6: 80 columns need 552 points, which fits portrait; 101 columns need 678,
  // giving landscape; 200 columns need 1272, which becomes the width.
  if (needed <= kA4Short) {
    layout.width = kA4Short;
    layout.height = kA4Long;
  } else if (needed <= kA4Long) {
    layout.width = kA4Long;
    layout.height = kA4Short;
  } else {
    layout.width = needed;
    layout.height = kA4Short;
  }
  // The count is truncated: portrait gives (841.890 - 72) / 12 = 64 lines, and landscape gives 43.
  layout.lines_per_page = static_cast<int>((layout.height - 2 * kMargin) / kLineHeight);
  return layout;
}

bool RenderTextPdf(std::string_view text, std::string_view title, std::string* pdf,
                   std::string* error) {
  // The text is judged once as a whole, so a single invalid byte makes every byte be read as
  // Windows-1252.
  const std::u32string code_points = Decode(text, IsValidUtf8(text));
  std::vector<Page> pages;
  const int widest = Paginate(code_points, &pages);

  pdf->clear();
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(AppendToString, pdf, kA4Short, kA4Long);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kFontSize);
  cairo_text_extents_t glyph{};
  // The advance of "0" is taken as every column's width, which holds only for a monospaced face.
  cairo_text_extents(cr, "0", &glyph);
  cairo_font_extents_t font{};
  cairo_font_extents(cr, &font);
  const PageLayout layout = LayoutForColumns(widest, glyph.x_advance);
  cairo_pdf_surface_set_size(surface, layout.width, layout.height);

  std::string utf8_title;
  // The title is decoded the same way, so the metadata is UTF-8 even for an 8-bit title.
  for (const char32_t cp : Decode(title, IsValidUtf8(title))) AppendUtf8(cp, &utf8_title);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, utf8_title.c_str());

  for (const Page& page : pages) {
    // A page longer than the paper goes on over further sheets.
    std::size_t start = 0;
    // The do-while still puts out one sheet for a page without lines, as with empty text.
    do {
      const std::size_t stop =
          std::min(page.lines.size(), start + static_cast<std::size_t>(layout.lines_per_page));
      for (std::size_t i = start; i < stop; ++i) {
        cairo_move_to(cr, layout.margin,
                      layout.margin + font.ascent + static_cast<double>(i - start) * kLineHeight);
        cairo_show_text(cr, page.lines[i].c_str());
      }
      cairo_show_page(cr);
      start = stop;
    } while (start < page.lines.size());
  }
  // Finishing the surface writes the rest of the PDF through AppendToString, and the status is
  // read before the surface is destroyed.
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace print
