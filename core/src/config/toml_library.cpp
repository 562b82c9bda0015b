// The one translation unit that compiles the TOML reader's implementation;
// every other file includes toml++ with TOML_HEADER_ONLY=0 and links to this.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
