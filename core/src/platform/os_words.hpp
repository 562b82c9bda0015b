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
};

const OsWords& os_words();

}  // namespace orvek::platform
