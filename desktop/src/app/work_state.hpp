#pragma once
// The Work screen: the folder it works in, as chosen or typed.
#include <string>

namespace orvek::desktop {

struct WorkState {
  std::string folder;
};

// The Work folder as the listing, the dialog and the file manager take it.
std::string trimmed_work_folder(const WorkState& work);

}  // namespace orvek::desktop
