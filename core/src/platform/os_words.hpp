#pragma once
// The words that name this operating system's facilities in texts meant for
// the model (prompts, tool descriptions, hints). Every such text takes them
// from here, so the model is never told about a shell or installer it lacks.
namespace orvek::platform {

struct OsWords {
  const char* os_name;          // "Linux"
  const char* shell_name;       // the shell that runs run_command
  const char* shell_example;    // a typical one-liner in that shell
  const char* installer;        // the system package installer
  const char* path_separator;   // in PATH lists
  const char* exe_suffix;       // appended to program names
  const char* open_command;     // opens a file or URL with the default application
  const char* arch;             // the processor architecture this build runs on
  const char* shell_title;      // the shell as a product name in running text ("PowerShell")
  const char* installer_article;  // "a" or "an", whichever reads right before `installer`
  const char* mail_app;         // the desktop mail program the mail tools drive
  const char* pdf_text_install;  // the command that installs pdftotext (Poppler)
  const char* ffmpeg_install;    // the command that installs ffmpeg and ffprobe
};

// The system this build runs on.
const OsWords& os_words();

enum class Os { Linux, Windows };

// A given system's words, so texts can be rendered for a system other than
// the running one (the texts' fixed lengths are stated for Windows).
const OsWords& os_words_for(Os os);

}  // namespace orvek::platform
