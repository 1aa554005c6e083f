/*
 * Builds and opens the dialog that asks for a server address: a label tied to a line edit, a
 * greyed example line, and Sign In and Cancel buttons. Each edit of the box re-runs UpdateButtons,
 * so Sign In is enabled only while the trimmed text is non-empty. Ask creates the dialog with no
 * parent, shows it without blocking, and hands the trimmed address to the caller's callback when
 * the dialog is accepted.
 */
#include "uServerAddress.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "translate.h"

namespace quillory::shell {

TfrmServerAddress::TfrmServerAddress(const QString& AAddress, QWidget* AParent)
    : QDialog(AParent),
      FLabel(new QLabel(QTr("Server address:"), this)),
      FAddress(new QLineEdit(AAddress, this)),
      FExample(new QLabel(QTr("For example: https://social.example/"), this)),
      FButtons(new QDialogButtonBox(this)) {
  setObjectName(QStringLiteral("frmServerAddress"));
  setWindowTitle(QTr("Add an Account"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  FLabel->setObjectName(QStringLiteral("lblServerAddress"));
  FLabel->setBuddy(FAddress);
  FAddress->setObjectName(QStringLiteral("edServerAddress"));
  FAddress->setAccessibleName(QTr("Server address"));
  FAddress->setAccessibleDescription(
      QTr("The address of the server your account is on; it is asked which kind of server it "
          "is before you sign in"));
  // Hints for on-screen keyboards and input methods: URL characters, with no automatic capital at
  // the start.
  FAddress->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
  FAddress->setMinimumWidth(320);
  FExample->setObjectName(QStringLiteral("lblServerExample"));
  FExample->setTextFormat(Qt::PlainText);
  FExample->setEnabled(false);

  QPushButton* signIn = FButtons->addButton(QTr("Sign In"), QDialogButtonBox::AcceptRole);
  signIn->setObjectName(QStringLiteral("btnSignIn"));
  signIn->setAccessibleName(QTr("Sign In"));
  signIn->setDefault(true);
  QPushButton* cancel = FButtons->addButton(QTr("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  cancel->setAccessibleName(QTr("Cancel"));
  connect(FButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Runs on every change to the text, including paste, so the button state always matches the box.
  connect(FAddress, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });

  auto* layout = new QVBoxLayout(this);  // owned by the dialog
  layout->addWidget(FLabel);
  layout->addWidget(FAddress);
  layout->addWidget(FExample);
  layout->addWidget(FButtons);
  // The dialog takes its layout's size and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Selecting the prefilled address means the first keystroke replaces it.
  FAddress->selectAll();
  FAddress->setFocus();
  // Sets the starting state; an empty AAddress leaves Sign In disabled until something is typed.
  UpdateButtons();
}

QString TfrmServerAddress::Address() const { return FAddress->text().trimmed(); }

void TfrmServerAddress::UpdateButtons() {
  // Sign In was added first, with AcceptRole, and is the first button returned; "   " trims to
  // empty and keeps it disabled.
  FButtons->buttons().constFirst()->setEnabled(!Address().isEmpty());
}

TfrmServerAddress* TfrmServerAddress::Ask(const QString& AAddress,
                                          std::function<void(const QString&)> AOnChosen) {
  auto* dialog = new TfrmServerAddress(AAddress);  // deletes itself on close
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The callback is moved into the lambda, and the dialog is the connection's context. accepted is
  // emitted while the dialog still exists, so Address() can still read the box.
  connect(dialog, &QDialog::accepted, dialog,
          [dialog, chosen = std::move(AOnChosen)] { chosen(dialog->Address()); });
  // Not modal: the tray menu and the cards stay usable while it is open.
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  // The pointer is valid only until the dialog closes, because it deletes itself then.
  return dialog;
}

}  // namespace quillory::shell
