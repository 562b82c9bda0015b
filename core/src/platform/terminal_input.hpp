#pragma once
// Input waiting on a terminal.

namespace orvek::platform {

// Drops what was typed on the terminal `fd` and not read yet, so that keys
// pressed before a question appeared are not taken as its answer. Nothing
// happens when `fd` is not a terminal.
void discard_typed_ahead(int fd);

}  // namespace orvek::platform
