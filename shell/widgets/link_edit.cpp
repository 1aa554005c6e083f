/*
 * Makes addresses in a plain-text edit behave as links. A syntax highlighter underlines and
 * colours each range FindLinks reports in a block, and the mouse handlers look up the same ranges
 * by document position. A left press on a link records it in FPressedLink, and the release opens
 * it only if it lands in that same link; ClickLinkAt then selects the range and emits linkClicked
 * with its text.
 */
#include "link_edit.h"

#include <QMouseEvent>
#include <QSyntaxHighlighter>
#include <QTextBlock>

#include "link_text.h"

namespace quillory::shell {

namespace {

class LinkHighlighter : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

 protected:
  void highlightBlock(const QString& text) override {
    QTextCharFormat format;
    format.setFontUnderline(true);
    format.setForeground(QColor(0x00, 0x00, 0xEE));
    for (const LinkRange& link : FindLinks(text)) setFormat(link.start, link.length, format);
  }
};

}  // namespace

LinkTextEdit::LinkTextEdit(QWidget* parent)
    : QTextEdit(parent), FHighlighter(new LinkHighlighter(document())) {
  // Keeps inserted text plain, so the highlighter's formats are the only link styling.
  setAcceptRichText(false);
  // Without mouse tracking, mouseMoveEvent would only get moves with a button held, and the hover
  // cursor would not update.
  viewport()->setMouseTracking(true);
}

bool LinkTextEdit::LinkAt(int position, int* start, int* length) const {
  const QTextBlock block = document()->findBlock(position);
  if (!block.isValid()) return false;
  // FindLinks works per block, so positions become block-relative offsets and back again. For
  // example, position 25 in a block starting at 20 is offset 5; that lies inside a link with start
  // 3 and length 6, so start is reported as 23.
  const int offset = position - block.position();
  for (const LinkRange& link : FindLinks(block.text())) {
    if (offset >= link.start && offset < link.start + link.length) {
      *start = block.position() + link.start;
      *length = link.length;
      return true;
    }
  }
  return false;
}

QString LinkTextEdit::ClickLinkAt(int position) {
  int start = 0;
  int length = 0;
  if (!LinkAt(position, &start, &length)) return {};
  QTextCursor cursor(document());
  cursor.setPosition(start);
  cursor.setPosition(start + length, QTextCursor::KeepAnchor);
  setTextCursor(cursor);
  const QString text = cursor.selectedText();
  emit linkClicked(text);
  return text;
}

void LinkTextEdit::mousePressEvent(QMouseEvent* event) {
  // Reset first, so a right press or a press off any link leaves no stale link for the release.
  FPressedLink = -1;
  if (event->button() == Qt::LeftButton) {
    const int position = cursorForPosition(event->position().toPoint()).position();
    int start = 0;
    int length = 0;
    if (LinkAt(position, &start, &length)) FPressedLink = position;
  }
  QTextEdit::mousePressEvent(event);
}

void LinkTextEdit::mouseReleaseEvent(QMouseEvent* event) {
  QTextEdit::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || FPressedLink < 0) return;
  const int position = cursorForPosition(event->position().toPoint()).position();
  int start = 0;
  int length = 0;
  int pressedStart = -1;
  int pressedLength = 0;
  // Only a click that stays on the link it started on opens it, not a selection drag.
  if (LinkAt(position, &start, &length) && LinkAt(FPressedLink, &pressedStart, &pressedLength) &&
      start == pressedStart) {
    ClickLinkAt(position);
  }
  FPressedLink = -1;
}

void LinkTextEdit::mouseMoveEvent(QMouseEvent* event) {
  const int position = cursorForPosition(event->position().toPoint()).position();
  int start = 0;
  int length = 0;
  if (LinkAt(position, &start, &length)) {
    viewport()->setCursor(Qt::PointingHandCursor);
  } else {
    viewport()->setCursor(isReadOnly() ? Qt::ArrowCursor : Qt::IBeamCursor);
  }
  QTextEdit::mouseMoveEvent(event);
}

}  // namespace quillory::shell
