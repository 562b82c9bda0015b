// orvek-code-ui: the desktop program. It takes no arguments.
#include <QApplication>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/app.hpp"
#include "app/drains.hpp"
#include "ui/main_window.hpp"

int main(int argc, char** argv) {
  try {
    QApplication qt(argc, argv);
    QApplication::setApplicationName(orvek::desktop::kApplicationName);
    QApplication::setDesktopFileName(orvek::desktop::kApplicationId);
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    // The error_code overload reports an unreadable working directory through ec instead of
    // throwing, so create then gets nullopt rather than the start ending in the catch below.
    auto app = orvek::desktop::App::create(ec ? std::nullopt : std::optional<std::filesystem::path>(cwd));
    // Declared after qt and app, so it is destroyed before both of them.
    orvek::desktop::ui::MainWindow window(app);
    window.show();
    return qt.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
  }
}
