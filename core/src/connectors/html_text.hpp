#pragma once
// The readable text of an HTML mail body: tags, scripts and styles dropped,
// the common entities decoded, blank runs squeezed.
#include <string>
#include <string_view>

namespace orvek::connectors {

std::string html_to_text(std::string_view html);

}  // namespace orvek::connectors
