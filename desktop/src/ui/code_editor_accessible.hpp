#pragma once
// What assistive technology reads of the code editor: its text as the file
// holds it (carriage returns, not the "␍" the area shows for them), and
// edits made through it going into the area like typed ones.
namespace orvek::desktop::ui {

// Makes the code editor's accessible interface the one Qt hands out for it;
// once per program, before the first editor is asked for one.
void install_code_editor_accessibility();

}  // namespace orvek::desktop::ui
