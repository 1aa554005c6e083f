// A text box whose web and mail addresses are shown as links and report a left click. Used for
// a card's tweet text (read-only) and for the post window's text (editable); the text itself stays
// plain, so copying gives exactly what is shown.
#pragma once

#include <QTextEdit>

class QSyntaxHighlighter;

namespace quillory::shell {

class LinkTextEdit : public QTextEdit {
  Q_OBJECT
 public:
  explicit LinkTextEdit(QWidget* parent = nullptr);

  // Where a link was pressed: the character range of the link at a document position.
  bool LinkAt(int position, int* start, int* length) const;

  // Selects the link's range, reads the selected text and reports it, as a click would.
  QString ClickLinkAt(int position);

 signals:
  void linkClicked(const QString& linkText);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QSyntaxHighlighter* FHighlighter;
  int FPressedLink = -1;
};

}  // namespace quillory::shell
