#pragma once
// The list of every file of the project, for the finder and the status
// line's count: walked on a worker after the explorer's tree loads (the tree
// itself holds only what was opened), or taken from an agent run's reload.
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/project.hpp"
#include "files/walker.hpp"

namespace orvek::desktop {

struct Repaint;

// Every file below `root`, as the explorer would show them were every folder
// open, and the folders that could not be read.
ProjectFiles walk_project_files(const std::filesystem::path& root);
// The status line's words for folders the walk could not read, as Inspect
// says them too.
using files::unreadable_note;
// The files of a tree read whole.
ProjectFiles project_files_of(const FileNode& root);

// Starts the walk of the project in `app.project.file_tree`; the status
// line `loaded_line` gets its count when the walk ends, unless another line
// replaced it meanwhile. One asked for while one runs follows it.
void start_project_files_walk(App& app, std::string loaded_line);
void take_project_files(App& app, ProjectFiles files);

// The files the finder searches: the walked list of the current project, or
// (until it comes) the files of the tree as loaded.
std::vector<TreeFile> finder_files(const App& app);

}  // namespace orvek::desktop
