#pragma once
// A context pack centred on one indexed file instead of a question: the file
// is the only seed and its neighbours in the import graph fill the budget.
#include <cstdint>
#include <optional>
#include <string_view>

#include "intel/context.hpp"

namespace orvek::intel {

// None when the index has no file whose path equals `path` component by
// component (letter case counts). Target "file <path>", seed reason "seed file".
std::optional<ContextPack> context_pack_for_file(const ImportGraph& graph, std::string_view path,
                                                 std::uint64_t budget);

}  // namespace orvek::intel
