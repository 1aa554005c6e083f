/*
 * Builds a window of buttons from a tray menu: a leading "New Tweet" button runs the given
 * callback, and each top-level item after it gets a button. A plain item's button triggers the
 * item's action and follows its later changes of caption and picture; a submenu's button drops
 * that submenu down. The items are read only once, at construction, and the window keeps that
 * size. Open shows the window and brings it forward.
 */
#include "tray_commands.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "translate.h"

namespace quillory::shell {

namespace {
QPushButton* AddButton(QVBoxLayout& ALayout, const QString& AText, const QString& AName) {
  auto* button = new QPushButton(AText);
  button->setObjectName(AName);
  // The '&' mnemonic markers are dropped for the accessible name, so "&Settings" is read as
  // "Settings".
  button->setAccessibleName(QString(AText).remove(QLatin1Char('&')));
  ALayout.addWidget(button);
  return button;
}
}  // namespace

TfrmCommands::TfrmCommands(QMenu& AMenu, std::function<void()> ANewTweet, QWidget* AParent)
    : QWidget(AParent, Qt::Window) {
  setObjectName(QStringLiteral("frmCommands"));
  setWindowTitle(QStringLiteral("Quillory"));
  setAccessibleName(QTr("Quillory commands"));
  auto* layout = new QVBoxLayout(this);
  QPushButton* post = AddButton(*layout, QTr("New Tweet"), QStringLiteral("btnNewTweet"));
  // The callback is moved into the slot; an empty one makes the click do nothing.
  connect(post, &QPushButton::clicked, this, [ANewTweet = std::move(ANewTweet)] {
    if (ANewTweet) ANewTweet();
  });
  for (QAction* item : AMenu.actions()) {
    if (item->isSeparator()) continue;
    QMenu* submenu = item->menu();
    // A button is named "btn" plus the submenu's or the item's object name, so an unnamed item
    // gives just "btn".
    const QString name = submenu ? submenu->objectName() : item->objectName();
    QPushButton* button = AddButton(*layout, item->text(), QStringLiteral("btn") + name);
    button->setIcon(item->icon());
    if (submenu) {
      // A submenu's button only drops its menu down, so it is given no trigger and no change
      // following.
      button->setMenu(submenu);
      continue;
    }
    // The item may change (the suspend item's caption and picture); the button follows it.
    connect(item, &QAction::changed, button, [button, item] {
      button->setText(item->text());
      button->setAccessibleName(QString(item->text()).remove(QLatin1Char('&')));
      button->setIcon(item->icon());
    });
    connect(button, &QPushButton::clicked, item, &QAction::trigger);
  }
  setFixedSize(sizeHint());
}

void TfrmCommands::Open() {
  show();
  raise();
  activateWindow();
}

}  // namespace quillory::shell
