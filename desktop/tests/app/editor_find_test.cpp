// Find and replace, the go-to-line row, the text area's menu actions, the
// editor's keys and the text rules they stand on.
#include <gtest/gtest.h>

#include "app/editor_find.hpp"
#include "app/editor_format.hpp"
#include "app/editor_tabs.hpp"
#include "app/editor_text.hpp"
#include "app/input.hpp"
#include "app_fixture.hpp"

namespace orvek::desktop {
namespace {

namespace fs = std::filesystem;

TEST(FindMatches, CountsCharactersAndFoldsCaseByFullMapping) {
  const struct {
    const char* text;
    const char* query;
    bool match_case;
    std::vector<CharRange> want;
  } cases[] = {
      {"aaaa", "aa", false, {{0, 2}, {2, 4}}},  // never overlapping
      {"say HeLLo", "hello", false, {{4, 9}}},
      {"say HeLLo", "hello", true, {}},
      {"\xC3\x84pfel", "\xC3\xA4", false, {{0, 1}}},  // Ä and ä
      {"h\xC3\xA9llo", "llo", true, {{2, 5}}},        // offsets in characters
      {"\xC4\xB0stanbul", "i", false, {}},            // capital dotted I is not a plain i
      {"\xC4\xB0stanbul", "\xC4\xB0", false, {{0, 1}}},
      {"\xC4\xB0", "\xC4\xB0", true, {{0, 1}}},
      {"\xF0\x9F\x98\x80x\xF0\x9F\x98\x80", "x", false, {{1, 2}}},
      {"abc", "", false, {}},
      {"ab", "abc", false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_matches(c.text, c.query, c.match_case), c.want) << c.text << " / " << c.query;
  }
}

// One EditorState runs through all the steps, so each block starts from the query, matches and
// open rows that the block before left behind.
TEST(FindBar, StepsWrapAndReplaceChangesOnlyTheBuffer) {
  EditorState e;
  e.buffer = "one two one two one";
  e.selection = TextSelection{0, 3};
  open_find_bar(e, true);
  EXPECT_TRUE(e.find_open && e.replace_open && e.focus_find);
  EXPECT_EQ(e.find_text, "one");  // the selection became the query
  refresh_matches(e);
  EXPECT_EQ(match_count_text(e), "1 of 3");
  // current_match counts from 0 while the text shown counts from 1, so 2 is the last of three and
  // a step forward wraps to 0.
  e.current_match = 2;
  step_match(e, +1);
  EXPECT_EQ(e.current_match, 0u);
  EXPECT_EQ(match_count_text(e), "1 of 3");
  step_match(e, -1);
  EXPECT_EQ(e.current_match, 2u);
  // The third "one" covers characters 16 to 19. Stepping moves the selection as well as the index,
  // and raises both flags checked next.
  EXPECT_EQ(e.selection, (TextSelection{16, 19}));
  EXPECT_TRUE(e.apply_selection && e.focus_text);

  // Replacing the current occurrence moves on to the one after it.
  e.current_match = 1;
  // An empty replacement deletes the occurrence: characters 8 to 11 go, which leaves two spaces
  // side by side. The old third match, now at 13 to 16, takes index 1, so the index stays the same
  // while the occurrence it names moves on.
  e.replace_text = "";
  replace_current_match(e);
  EXPECT_EQ(e.buffer, "one two  two one");
  EXPECT_EQ(e.editor_message, "Replaced 1 occurrence.");
  EXPECT_EQ(e.matches.size(), 2u);
  EXPECT_EQ(e.current_match, 1u);

  e.buffer = "a a";
  e.find_text = "a";
  e.replace_text = "aa";
  // No refresh comes first, though matches still describes the earlier text and query, so the
  // replacement has to search again by itself. Text just inserted is not searched during the pass:
  // "a a" gives two replacements, and the four matches counted afterwards come from the result,
  // "aa aa".
  replace_all_matches(e);
  EXPECT_EQ(e.buffer, "aa aa");
  EXPECT_EQ(e.editor_message, "Replaced 2 occurrences.");
  EXPECT_EQ(e.matches.size(), 4u);
  e.find_text = "zz";
  refresh_matches(e);
  EXPECT_EQ(match_count_text(e), "No results");
  // An empty query shows no count at all, unlike a query that finds nothing.
  e.find_text.clear();
  refresh_matches(e);
  EXPECT_EQ(match_count_text(e), "");
  // With no matches there is nothing to wrap around, so the index must stay at 0.
  step_match(e, +1);
  EXPECT_EQ(e.current_match, 0u);

  // Blank or multi-line selections leave the query alone.
  e.find_text = "keep";
  e.buffer = "  \nab\ncd";
  e.selection = TextSelection{0, 2};
  open_find_bar(e, false);
  EXPECT_EQ(e.find_text, "keep");
  // Characters 3 to 7 are "ab", a line feed and "c", so this selection crosses a line end.
  e.selection = TextSelection{3, 7};
  open_find_bar(e, false);
  EXPECT_EQ(e.find_text, "keep");
  // The replace row was opened at the start of the test; opening the bar with false hides it
  // again.
  EXPECT_FALSE(e.replace_open);

  close_find_bar(e);
  EXPECT_FALSE(e.find_open);
  EXPECT_FALSE(e.goto_open);
  EXPECT_TRUE(e.matches.empty());
  EXPECT_EQ(e.find_text, "keep");  // kept for F3 and the next opening
}

// The count names an occurrence before any step; the first step forward
// after the query, the case or the text changed shows that one.
TEST(FindBar, TheFirstStepShowsTheOccurrenceTheCountNames) {
  EditorState e;
  e.buffer = "ab Ab ab";
  // An empty selection gives the bar no query, so set_find_text alone decides what is searched.
  e.selection = TextSelection{0, 0};
  open_find_bar(e, true);
  set_find_text(e, "ab");
  refresh_matches(e);
  EXPECT_EQ(match_count_text(e), "1 of 3");
  step_match(e, +1);
  EXPECT_EQ(match_count_text(e), "1 of 3");
  EXPECT_EQ(e.selection, (TextSelection{0, 2}));
  step_match(e, +1);
  EXPECT_EQ(e.selection, (TextSelection{3, 5}));
  // Matching case drops "Ab" and leaves the matches at 0 and 6. The index was 1 and still fits, so
  // it now names the one at 6, which the next step shows without moving on.
  toggle_match_case(e);
  refresh_matches(e);
  EXPECT_EQ(match_count_text(e), "2 of 2");  // clamped, not reset
  step_match(e, +1);
  EXPECT_EQ(e.selection, (TextSelection{6, 8}));
  step_match(e, +1);
  EXPECT_EQ(e.selection, (TextSelection{0, 2}));
  // Replacing names the occurrence after the replaced one; the next step shows it.
  e.replace_text = "x";
  // Case still counts here, so "ab" at 5 is the one match left and index 0 names it.
  replace_current_match(e);
  EXPECT_EQ(e.buffer, "x Ab ab");
  step_match(e, +1);
  EXPECT_EQ(e.selection, (TextSelection{5, 7}));
  // Backward always moves back.
  set_find_text(e, "b");
  // The matches of "b" are at 3 and 6. A backward step has no pause on the named occurrence: from
  // index 0 it wraps straight to the last.
  step_match(e, -1);
  EXPECT_EQ(e.selection, (TextSelection{6, 7}));
}

// Parsing and range checking are separate: "0" is a valid number here and is turned down later by
// go_to_line, while a number too large for 64 bits is no number at all.
TEST(GoToLine, ReadsTheEntryAndSelectsTheLine) {
  const struct {
    const char* entry;
    std::optional<std::uint64_t> want;
  } numbers[] = {{"3", 3}, {" +3 ", 3}, {"-3", std::nullopt}, {"3a", std::nullopt}, {"+", std::nullopt},
                 {"", std::nullopt}, {"0", 0}, {"99999999999999999999999", std::nullopt}};
  for (const auto& n : numbers) EXPECT_EQ(parse_line_number(n.entry), n.want) << n.entry;

  EditorState e;
  e.buffer = "first\r\nsecond\n\xF0\x9F\x98\x80third\n";
  e.selection = TextSelection{0, 0};
  open_go_to_line(e);
  EXPECT_EQ(go_to_line_hint(e.buffer), "1–4");
  for (const char* bad : {"3a", "-3", "", "+"}) {
    e.goto_text = bad;
    go_to_line(e);
    EXPECT_EQ(e.editor_message, "Enter a line number.");
    EXPECT_TRUE(e.goto_open);
  }
  for (const char* out : {"0", "5"}) {
    e.goto_text = out;
    go_to_line(e);
    EXPECT_EQ(e.editor_message, "This file has 4 lines.");
  }
  e.goto_text = "1";
  go_to_line(e);
  EXPECT_EQ(e.selection, (TextSelection{0, 6}));  // the carriage return is part of the line
  // A jump that succeeds closes the row, so it is opened again by hand.
  e.goto_open = true;
  e.goto_text = "+3";
  go_to_line(e);
  EXPECT_EQ(e.selection, (TextSelection{14, 20}));
  EXPECT_FALSE(e.goto_open);
  EXPECT_TRUE(e.editor_message.empty());
  EXPECT_EQ(go_to_line_hint(""), "1–1");
}

TEST(EditorText, LinesCursorAndRanges) {
  EXPECT_EQ(line_count(""), 1u);
  EXPECT_EQ(line_count("a\nb\nc\n"), 4u);
  EXPECT_EQ(line_number_text(3), "1\n2\n3");
  // Numbers are padded on the left to the width of the largest, three digits here.
  const std::string numbers = line_number_text(120);
  EXPECT_EQ(numbers.substr(0, 4), "  1\n");
  EXPECT_EQ(numbers.substr(numbers.size() - 3), "120");

  const std::string text = "line one\nline two\n";
  EXPECT_EQ(cursor_summary(text, std::nullopt), "  ·  3 lines");
  EXPECT_EQ(cursor_summary("", TextSelection{0, 0}), "Ln 1, Col 1  ·  1 lines");
  // Five characters from the third of line 2, either way round.
  EXPECT_EQ(cursor_text(text, TextSelection{11, 16}), "Ln 2, Col 3  (5 selected)");
  EXPECT_EQ(cursor_text(text, TextSelection{16, 11}), "Ln 2, Col 3  (5 selected)");
  EXPECT_EQ(cursor_text("\t\xF0\x9F\x98\x80x", TextSelection{2, 2}), "Ln 1, Col 3");

  EXPECT_EQ(replace_char_range("h\xC3\xA9llo", 1, 2, "e"), "hello");
  EXPECT_EQ(replace_char_range("abc", 5, 9, "!"), "abc!");
  // An end before the start counts as an empty range at the start, so this inserts at 2. The ends
  // are not swapped, unlike in selected_text below.
  EXPECT_EQ(replace_char_range("abc", 2, 1, "-"), "ab-c");
  EXPECT_EQ(selected_text("h\xC3\xA9llo", TextSelection{3, 1}), "\xC3\xA9l");
  EXPECT_EQ(selected_text("abc", TextSelection{1, 1}), std::nullopt);
  EXPECT_EQ(selected_text("abc", std::nullopt), std::nullopt);

  EXPECT_EQ(display_from_buffer("a\r\nb\r"), "a\xE2\x90\x8D\nb\xE2\x90\x8D");
  EXPECT_EQ(buffer_from_display("a\xE2\x90\x8D\nb"), "a\r\nb");
  // UTF-16 units: 1 + 1 + 1, and 2 for the emoji, which needs a surrogate pair.
  EXPECT_EQ(utf16_length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 5u);
}

TEST(EditorText, OutlineRowsLanguagesAndHighlightRuns) {
  intel::Symbol sym;
  sym.name = "run";
  sym.kind = intel::SymbolKind::Function;
  sym.line = 12;
  sym.exported = true;
  EXPECT_EQ(outline_row(sym), "+ function  run  @12");
  sym.kind = intel::SymbolKind::TypeAlias;
  sym.exported = false;
  // The kind is padded to a fixed width so that the names line up.
  EXPECT_EQ(outline_row(sym), "- type      run  @12");
  EXPECT_EQ(outline_title(1), "Outline (1 symbols)");

  EXPECT_EQ(file_language("main.RS"), intel::HighlightLanguage::Rust);
  EXPECT_EQ(file_language("a.b.py"), intel::HighlightLanguage::Python);
  EXPECT_EQ(file_language(".py"), intel::HighlightLanguage::Plain);
  EXPECT_EQ(file_language("Makefile"), intel::HighlightLanguage::Plain);

  EXPECT_TRUE(highlight_layout("", intel::HighlightLanguage::Rust, true).empty());
  const auto plain = highlight_layout("just words", intel::HighlightLanguage::Plain, false);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0], (HighlightRun{0, 10, Rgba{0x24, 0x29, 0x2E}}));
  // Runs cover the text once, in order, and multi-byte characters stay whole.
  const std::string code = "let s = \"\xC3\xA9\xF0\x9F\x98\x80\"; // \xC3\xA9\nfn f() {}";
  for (bool dark : {false, true}) {
    const auto runs = highlight_layout(code, intel::HighlightLanguage::Rust, dark);
    // Run offsets are bytes, unlike the character ranges of find and selection. Each run must
    // start where the last one ended, and the last must reach code.size(), so gaps, overlaps and a
    // lost tail all fail.
    std::size_t at = 0;
    for (const auto& r : runs) {
      EXPECT_EQ(r.start, at);
      at = r.end;
    }
    EXPECT_EQ(at, code.size());
    EXPECT_EQ(runs.front().colour, dark ? (Rgba{0x56, 0x9C, 0xD6}) : (Rgba{0x00, 0x00, 0xFF}));  // "let"
  }
}

TEST(EditorMenu, CutPasteAndSelectAllWorkOnCharacters) {
  EditorState e;
  e.buffer = "h\xC3\xA9llo world";
  EXPECT_EQ(cut_selection(e), std::nullopt);  // no cursor state yet
  // Without a cursor the text goes to the end, and no cursor is made up for it.
  paste_text(e, "!");
  EXPECT_EQ(e.buffer, "h\xC3\xA9llo world!");  // at the end
  EXPECT_FALSE(e.selection);

  e.selection = TextSelection{5, 1};
  EXPECT_EQ(cut_selection(e), "\xC3\xA9llo");
  EXPECT_EQ(e.buffer, "h world!");
  EXPECT_EQ(e.selection, (TextSelection{1, 1}));
  // The five pasted characters go in at 1, so the cursor lands at 6.
  paste_text(e, "a\r\n\tb");
  EXPECT_EQ(e.buffer, "ha\r\n\tb world!");  // exactly as given
  EXPECT_EQ(e.selection, (TextSelection{6, 6}));
  paste_text(e, "");
  EXPECT_EQ(e.buffer, "ha\r\n\tb world!");
  select_all(e);
  EXPECT_EQ(e.selection, (TextSelection{0, 13}));
  e.buffer.clear();
  select_all(e);
  EXPECT_EQ(e.selection, (TextSelection{0, 0}));
}

// The area shows a carriage return as "␍": pasted back, it is the carriage
// return again, never the sign's own bytes in the file.
TEST(EditorMenu, APastedCarriageReturnSignIsACarriageReturn) {
  struct Case {
    const char* pasted;
    const char* buffer;
  };
  // The cases are the sign before a line feed, the sign alone, and a real carriage return, which
  // must not be doubled.
  for (const Case& c : {Case{"x\xE2\x90\x8D\ny\xE2\x90\x8D\n", "ax\r\ny\r\nb"},
                        Case{"\xE2\x90\x8D", "a\rb"}, Case{"x\r\ny", "ax\r\nyb"}}) {
    EditorState e;
    e.buffer = "ab";
    e.selection = TextSelection{1, 1};
    paste_text(e, c.pasted);
    EXPECT_EQ(e.buffer, c.buffer) << c.pasted;
    EXPECT_EQ(e.buffer.str().find("\xE2\x90\x8D"), std::string::npos);
  }
}

TEST_F(AppTest, EditorKeysOnlyWhileTheEditorShowsAFile) {
  App app = make_app();
  // Returns whether the editor took the key; false leaves it to others.
  auto press = [&](Key key, bool ctrl, bool shift = false) {
    KeyPress k;
    k.key = key;
    k.ctrl = ctrl;
    k.shift = shift;
    return handle_shortcut(app, k, true);
  };
  EXPECT_FALSE(press(Key::S, true));  // nothing shown
  EXPECT_FALSE(press(Key::F, true));
  const fs::path file = home_.write("proj/a.txt", "x y x");
  open_file_in_editor(app, file);
  app.editor.buffer = "x y x x";
  app.layout.central_tab = CentralTab::Output;
  EXPECT_FALSE(press(Key::S, true));  // another tab in front
  app.layout.central_tab = CentralTab::Editor;

  EXPECT_TRUE(press(Key::F, true, true));  // Ctrl+Shift+F is Ctrl+F
  EXPECT_TRUE(app.editor.find_open);
  // The query is set directly and not through set_find_text, so F3 moves from 0 to 1 at once. The
  // matches are those of the edited buffer, not of the file.
  app.editor.find_text = "x";
  EXPECT_TRUE(press(Key::F3, false));
  EXPECT_EQ(app.editor.current_match, 1u);
  EXPECT_TRUE(press(Key::F3, false, true));
  EXPECT_EQ(app.editor.current_match, 0u);
  EXPECT_TRUE(press(Key::G, true));
  EXPECT_TRUE(app.editor.goto_open);
  // Both rows are open here, and a single Escape closes them together.
  EXPECT_TRUE(press(Key::Escape, false));
  EXPECT_FALSE(app.editor.find_open);
  EXPECT_FALSE(app.editor.goto_open);
  EXPECT_FALSE(press(Key::Escape, false));  // left to the other widgets
  EXPECT_TRUE(press(Key::F3, false));       // works with the bar closed
  EXPECT_TRUE(press(Key::H, true));
  EXPECT_TRUE(app.editor.replace_open);
  EXPECT_TRUE(press(Key::S, true, true));
  // The file can be read only once the save job has finished.
  settle(app);  // written as a job
  EXPECT_EQ(home_.read("proj/a.txt"), "x y x x");
  EXPECT_EQ(app.editor.editor_message, "Saved.");

  KeyPress from_dialog;
  from_dialog.key = Key::S;
  from_dialog.ctrl = true;
  from_dialog.in_main_window = false;
  app.editor.buffer = "changed";
  handle_shortcut(app, from_dialog, true);
  // Lets a save started by mistake reach the disk, so that the check below would catch it.
  settle(app);
  EXPECT_EQ(home_.read("proj/a.txt"), "x y x x");
}

}  // namespace
}  // namespace orvek::desktop
