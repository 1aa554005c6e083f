// Where the desktop has no tray: a small window with the tray menu's commands, opened when the
// program is started again while it runs. Each top-level item of the menu becomes a button
// (submenus drop down from theirs), and "New Tweet" does what a click on the tray icon does.
#pragma once

#include <QWidget>
#include <functional>

class QMenu;

namespace quillory::shell {

class TfrmCommands : public QWidget {
  Q_OBJECT
 public:
  TfrmCommands(QMenu& AMenu, std::function<void()> ANewTweet, QWidget* AParent = nullptr);

  // Shows the window and brings it forward.
  void Open();
};

}  // namespace quillory::shell
