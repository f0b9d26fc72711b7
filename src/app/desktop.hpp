// What the operations need of the desktop: the main window's dialogs and the shell's open action.
// The window registers its implementation once it exists (the program-wide reference to the main
// window); without a window (the headless bridge) the dialog operations are failed calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvane::app {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The native folder dialog on the main window: the chosen paths, or nullopt when cancelled.
  virtual std::optional<std::vector<std::string>> choose_folder() = 0;
  // The native multi-file dialog on the main window with one filter: the chosen paths (maybe none).
  virtual std::vector<std::string> choose_files(const std::string& filter) = 0;
  // Hands a folder to the desktop shell's open action without waiting; throws when refused.
  virtual void show_folder(const std::string& folder) = 0;
};

// The program-wide reference; null until the main window exists and after it is gone.
void set_desktop(Desktop* desktop);
Desktop* desktop();

}  // namespace korvane::app
