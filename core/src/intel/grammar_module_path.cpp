// Apart from grammar_module.cpp so that a test program can put its own
// definition in place of this one and see how the programs behave when the
// module is missing.
#include "intel/grammar_module.hpp"

#ifndef ORVEK_GRAMMAR_MODULE_PATH
#define ORVEK_GRAMMAR_MODULE_PATH ""
#endif

namespace orvek::intel {

const char* grammar_module_build_path() { return ORVEK_GRAMMAR_MODULE_PATH; }

}  // namespace orvek::intel
