// The first step of "Add an Account": the address of the server the account lives on, prefilled
// with the deployment's own service so that signing in there stays one click away.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace quillory::shell {

class TfrmServerAddress : public QDialog {
  Q_OBJECT
 public:
  // AAddress: what the box starts with.
  explicit TfrmServerAddress(const QString& AAddress, QWidget* AParent = nullptr);

  // The address as typed, trimmed; the client makes it whole ("social.example" is
  // "https://social.example/") and refuses what is no server address.
  QString Address() const;

  // Opens the dialog without waiting for it; AOnChosen gets the address once "Sign In" is
  // pressed. The dialog deletes itself when it closes.
  static TfrmServerAddress* Ask(const QString& AAddress,
                                std::function<void(const QString&)> AOnChosen);

 private:
  void UpdateButtons();

  QLabel* FLabel;
  QLineEdit* FAddress;
  QLabel* FExample;
  QDialogButtonBox* FButtons;
};

}  // namespace quillory::shell
