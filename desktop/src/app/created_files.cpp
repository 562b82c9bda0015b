#include "app/created_files.hpp"

#include "app/conversation/composer_actions.hpp"
#include "app/conversation_bridge.hpp"
#include "app/editor_tabs.hpp"

namespace orvek::desktop {

void open_created_file(App& app, std::size_t index) {
  if (index >= app.conversation.created_files.size()) return;
  AppConversationHost host(app);
  open_file_in_editor(app, conversation::created_file_path(host, app.conversation.created_files[index]));
  app.layout.screen = Screen::Ziru;
  app.layout.central_tab = CentralTab::Editor;
}

}  // namespace orvek::desktop
