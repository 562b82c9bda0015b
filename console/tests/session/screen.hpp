#pragma once
// What a real terminal screen shows of the bytes a program wrote: libvterm
// plays them onto a grid of the given size (cursor moves, erases, wrapping
// at the last column, scrolling), and the rows are read back as text.
#include <vterm.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"

namespace orvek::test {

class Screen {
 public:
  Screen(int rows, int columns) : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Screen() { vterm_free(vt_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // A window made narrower or wider; what is on it stays where it was.
  void resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
  }

  // Each row as UTF-8 text, trailing blanks removed.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int row = 0; row < rows_; ++row) {
      std::string line;
      for (int col = 0; col < columns_; ++col) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
        if (cell.chars[0] == 0) {
          line += ' ';
          continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) utf8::append(line, cell.chars[i]);
        col += cell.width > 1 ? cell.width - 1 : 0;  // the right half of a wide character
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out.push_back(std::move(line));
    }
    return out;
  }

  std::string text() const {
    std::string out;
    for (const auto& row : rows()) out += row + "\n";
    return out;
  }

  // Rows that hold `needle`.
  std::size_t rows_with(std::string_view needle) const {
    std::size_t n = 0;
    for (const auto& row : rows()) n += row.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  int rows_;
  int columns_;
  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace orvek::test
